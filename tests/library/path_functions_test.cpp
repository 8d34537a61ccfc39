/*
 * Checks the file-name functions against tables of names and expected parts, for Windows-style,
 * Linux-style and mixed spellings. They work on the text alone, so the names need not exist,
 * except for ShortPathName, which answers only for a path that is on disk. The functions that add
 * a delimiter differ in how they choose it, and both are pinned down here.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "library/path_functions.h"

namespace brn {
namespace {

// Every file-name function on Windows-style and Linux-style names.
TEST(PathFunctions, TakeNamesApartWithEitherDelimiter) {
  // path keeps the delimiter before the file name and dir normally drops it, so path followed by
  // file gives the name back.
  struct Case {
    const char* name;
    const char* path;
    const char* dir;
    const char* file;
    const char* ext;
    const char* drive;
  };
  // The extension starts at the last dot of the last part, unless that dot is its first character:
  // ".profile" has none, ".bashrc.bak" has ".bak", and the dot in "dir.x" does not count. dir
  // keeps the delimiter where it marks a root, as in "C:\". The drive of a network name covers
  // server and share.
  const Case cases[] = {
      {"C:\\dir\\file.txt", "C:\\dir\\", "C:\\dir", "file.txt", ".txt", "C:"},
      {"/home/u/file.txt", "/home/u/", "/home/u", "file.txt", ".txt", ""},
      {"C:\\b.txt", "C:\\", "C:\\", "b.txt", ".txt", "C:"},
      {"/b.txt", "/", "/", "b.txt", ".txt", ""},
      {"C:b.txt", "C:", "C:", "b.txt", ".txt", "C:"},
      {"C:\\dir.x\\file", "C:\\dir.x\\", "C:\\dir.x", "file", "", "C:"},
      {"/opt/dir.x/file", "/opt/dir.x/", "/opt/dir.x", "file", "", ""},
      {".profile", "", "", ".profile", "", ""},
      {"/home/u/.profile", "/home/u/", "/home/u", ".profile", "", ""},
      {"C:\\u\\.bashrc.bak", "C:\\u\\", "C:\\u", ".bashrc.bak", ".bak", "C:"},
      {"file", "", "", "file", "", ""},
      {"a.b.c", "", "", "a.b.c", ".c", ""},
      {"dir/", "dir/", "dir", "", "", ""},
      {"dir\\sub/x.y", "dir\\sub/", "dir\\sub", "x.y", ".y", ""},
      {"a//b", "a//", "a//", "b", "", ""},  // a doubled delimiter stays
      {"\\\\server\\share\\f.txt", "\\\\server\\share\\", "\\\\server\\share", "f.txt", ".txt", "\\\\server\\share"},
      {"//server/share/dir/f", "//server/share/dir/", "//server/share/dir", "f", "", "//server/share"},
      {"\\\\server", "\\\\", "\\\\", "server", "", "\\\\server"},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::ExtractFilePath(c.name), c.path);
    EXPECT_EQ(paths::ExtractFileDir(c.name), c.dir);
    EXPECT_EQ(paths::ExtractFileName(c.name), c.file);
    EXPECT_EQ(paths::ExtractFileExt(c.name), c.ext);
    EXPECT_EQ(paths::ExtractFileDrive(c.name), c.drive);
  }
}

TEST(PathFunctions, ChangeFileExtAndBackslash) {
  // Only the last extension is replaced, so "a.tar.gz" with an empty one becomes "a.tar". Where
  // there is none, as in ".profile", the new one is appended.
  const std::pair<std::pair<const char*, const char*>, const char*> changes[] = {
      {{"a.txt", ".bak"}, "a.bak"},
      {{"a", ".bak"}, "a.bak"},
      {{"C:\\dir.x\\file", ".bak"}, "C:\\dir.x\\file.bak"},
      {{"/u/.profile", ".bak"}, "/u/.profile.bak"},
      {{"x/a.tar.gz", ""}, "x/a.tar"},
      {{"a.txt", "log"}, "alog"},  // the extension is used as given
  };
  for (const auto& [in, out] : changes) EXPECT_EQ(paths::ChangeFileExt(in.first, in.second), out) << in.first;

  // Backslash keeps "\" also after "/", so both spellings stay usable by the file functions.
  EXPECT_EQ(paths::Backslash(""), "");
  EXPECT_EQ(paths::Backslash("C:\\dir"), "C:\\dir\\");
  EXPECT_EQ(paths::Backslash("C:\\dir\\"), "C:\\dir\\");
  EXPECT_EQ(paths::Backslash("/tmp/"), "/tmp/\\");
  EXPECT_EQ(paths::Backslash("/tmp"), "/tmp\\");

  // The delimiter follows the style of the name: "/" if the name uses it, otherwise "\", also for
  // a bare "data". A name that already ends in either one is left alone.
  EXPECT_EQ(paths::WithDelimiter("C:\\data"), "C:\\data\\");
  EXPECT_EQ(paths::WithDelimiter("/tmp/data"), "/tmp/data/");
  EXPECT_EQ(paths::WithDelimiter("data"), "data\\");
  EXPECT_EQ(paths::WithDelimiter("/tmp\\"), "/tmp\\");
}

TEST(PathFunctions, ShortNameIsTheExistingPathItself) {
  const std::string here = std::filesystem::temp_directory_path().string();
  EXPECT_EQ(paths::ShortPathName(here), here);
  EXPECT_EQ(paths::ShortPathName(here + "\\"), here + "\\");  // either delimiter
  EXPECT_EQ(paths::ShortPathName(here + "/no such file"), "");
  EXPECT_EQ(paths::ShortPathName(""), "");
  // The length 6 covers "/tmp", a zero byte and "x". Cut off at the zero byte it would name an
  // existing folder, so the whole string has to be refused.
  EXPECT_EQ(paths::ShortPathName(std::string("/tmp\0x", 6)), "");
}

}  // namespace
}  // namespace brn
