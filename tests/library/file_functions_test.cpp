/*
 * Runs the copy, rename, delete, folder, log and listing functions on real files and checks both
 * what they report and what is on disk afterwards. Each test works in its own TestFolder, so tests
 * share no files. Many calls spell a path with "\" and then look for the result under the "/"
 * spelling, since both must lead to the same file. Most functions report failure as false, while
 * an empty DirForce name and a log that cannot be opened raise Exception.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "library/file_functions.h"
#include "platform/rtl/exception.h"
#include "platform/system/file_ops.h"
#include "platform/system/paths.h"
#include "tests/library/test_folder.h"

namespace brn {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

// stat follows links, so for a link this is the time of its target.
struct timespec ModifiedTime(const std::string& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mtim;
}

TEST(FileCopy, CopiesOrFailsWithoutDamage) {
  TestFolder dir;
  const std::string src = dir.Write("src.txt", "source bytes");
  // Copying src onto this link would overwrite src with itself, so the two must be recognised as
  // one file although their names differ.
  fs::create_symlink(src, dir / "link.txt");
  ::mkdir((dir / "folder").c_str(), 0700);
  struct Case {
    const char* what;
    std::string from, to;
    bool result;
    std::string destinationAfter;  // "" when the destination must not exist
  };
  // The dir.Write calls run while the table is built, so every destination that has to exist is
  // there before the first copy. The cases share one source, so damage done by one shows up in the
  // later ones.
  const Case cases[] = {
      {"normal", src, dir / "copy.txt", true, "source bytes"},
      {"onto an existing file", src, dir.Write("old.txt", "old"), true, "source bytes"},
      {"with the other delimiter", src, dir.Path() + "\\back.txt", true, "source bytes"},
      {"onto itself", src, src, false, "source bytes"},
      {"through a link to itself", src, dir / "link.txt", false, "source bytes"},
      {"missing destination folder", src, dir / "none/copy.txt", false, ""},
      {"missing source", dir / "missing.txt", dir.Write("kept.txt", "kept"), false, "kept"},
      {"folder as source", dir / "folder", dir.Write("kept2.txt", "kept"), false, "kept"},
      {"folder as destination", src, dir / "folder", false, ""},
      {"empty names", "", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CopyFileReplacing(c.from, c.to, false), c.result);
    // An empty expectation skips the reading, as there is no file content to compare. The folder
    // that must not appear is checked after the loop.
    if (!c.destinationAfter.empty()) {
      // The name may be spelled with "\", so it is converted before the plain file reader opens
      // it.
      EXPECT_EQ(TestFolder::Read(ToSystemPath(c.to)), c.destinationAfter);
    }
  }
  EXPECT_EQ(TestFolder::Read(src), "source bytes");
  // The "\" acted as a delimiter: the copy lies inside the folder and is not a file with a
  // backslash in its name.
  EXPECT_EQ(TestFolder::Read(dir / "back.txt"), "source bytes");
  EXPECT_FALSE(fs::exists(dir / "none"));
  // No temporary copies are left behind by the failures.
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST(FileCopy, PreserveTimeKeepsTheSourceTimeAndModeBits) {
  TestFolder dir;
  const std::string src = dir.Write("src.sh", "#!/bin/sh\n");
  ::chmod(src.c_str(), 0751);
  // The pair is access time, then modification time. A moment this far back lets a copy stamped
  // with the current time be told apart by a simple greater-than.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, src.c_str(), old, 0);
  ASSERT_TRUE(CopyFileReplacing(src, dir / "kept", true));
  ASSERT_TRUE(CopyFileReplacing(src, dir / "now", false));
  EXPECT_EQ(ModifiedTime(dir / "kept").tv_sec, 1000000000);
  EXPECT_GT(ModifiedTime(dir / "now").tv_sec, 1000000000);
  struct stat info {};
  ::stat((dir / "now").c_str(), &info);
  // The mask drops the file type bits and keeps the permission bits. The copy made without
  // preserving the time is the one checked, so the mode is carried over regardless of that flag.
  EXPECT_EQ(info.st_mode & 07777, 0751u);
}

TEST(FileRename, NeverReplacesAnExistingFile) {
  TestFolder dir;
  const std::string a = dir.Write("a", "A"), b = dir.Write("b", "B");
  // A refused rename must leave both files as they were, hence both are read back. A plain POSIX
  // rename would have replaced b without an error.
  EXPECT_FALSE(RenameNoReplace(a, b));
  EXPECT_EQ(TestFolder::Read(a), "A");
  EXPECT_EQ(TestFolder::Read(b), "B");
  EXPECT_TRUE(RenameNoReplace(a, dir.Path() + "\\moved"));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(TestFolder::Read(dir / "moved"), "A");
  EXPECT_FALSE(RenameNoReplace(dir / "missing", dir / "c"));
  EXPECT_FALSE(RenameNoReplace("", dir / "c"));
}

TEST(FileFunctions, ExistsDeleteAndFolders) {
  TestFolder dir;
  const std::string file = dir.Write("f.txt", "x");
  fs::create_symlink(file, dir / "link");
  EXPECT_TRUE(files::FileExists(file));
  EXPECT_TRUE(files::FileExists(dir / "link"));
  EXPECT_FALSE(files::FileExists(dir.Path()));  // a folder is no file
  EXPECT_FALSE(files::FileExists(dir / "missing"));
  EXPECT_FALSE(files::FileExists(""));

  EXPECT_FALSE(files::FileDelete(dir.Path()));  // fileDelete never removes a folder
  EXPECT_TRUE(fs::exists(dir.Path()));
  EXPECT_TRUE(files::FileDelete(dir.Path() + "\\link"));
  // Deleting the link removed only the link, not the file it points to.
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(files::FileDelete(dir / "missing"));

  EXPECT_FALSE(files::DirCreate(dir / "a/b"));  // the parent must exist
  EXPECT_TRUE(files::DirCreate(dir / "a"));
  EXPECT_FALSE(files::DirCreate(dir / "a"));
  // Unlike DirCreate, DirForce makes all the missing levels at once and also succeeds when the
  // folder exists.
  EXPECT_TRUE(files::DirForce(dir.Path() + "\\a\\b\\c"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(files::DirForce(dir / "a/b/c/"));  // exists already
  EXPECT_FALSE(files::DirForce(file + "/sub"));  // a file is in the way
  // EXPECT_THROW checks only the type, so the inner catch compares the message first and then
  // rethrows for the outer check.
  EXPECT_THROW(
      try { files::DirForce(""); } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot create empty directory");
        throw;
      },
      Exception);
  EXPECT_FALSE(files::DirRemove(dir / "a"));  // not empty
  // Only the last folder of the path goes; a and a/b stay.
  EXPECT_TRUE(files::DirRemove(dir / "a/b/c"));
  EXPECT_FALSE(files::DirRemove(file));
}

TEST(FileLog, AppendsOneLineAndKeepsEarlierBytes) {
  TestFolder dir;
  const std::string log = dir / "run.log";
  files::FileLog(log, "2026-12-13 20:41:07", "started");
  EXPECT_EQ(TestFolder::Read(log), "2026-12-13 20:41:07 - started\r\n");
  // Earlier bytes, even ones that are no valid text, stay as they were; a missing line break is
  // added before the new line.
  const std::string earlier("old\xff\0line", 9);
  // The length 9 is passed because a C string would end at the zero byte: 3 for "old", 1 for \xff,
  // 1 for the zero and 4 for "line".
  dir.Write("other.log", earlier);
  files::FileLog(dir / "other.log", "T", "next");
  EXPECT_EQ(TestFolder::Read(dir / "other.log"), earlier + "\r\nT - next\r\n");
  // The file now ends in a line break, so no second one is put before this entry.
  files::FileLog(dir.Path() + "\\other.log", "T", "last");
  EXPECT_EQ(TestFolder::Read(dir / "other.log"), earlier + "\r\nT - next\r\nT - last\r\n");

  // A missing parent folder is not created for the log, and the failure is raised, not returned.
  EXPECT_THROW(files::FileLog(dir / "missing/x.log", "T", "e"), Exception);
  EXPECT_THROW(files::FileLog(dir.Path(), "T", "e"), Exception);
}

TEST(FileFunctions, NamesWithLineBreaksAndNonUtf8BytesAreJustBytes) {
  TestFolder dir;
  const std::string odd = "line\nbreak \xff\xfe.txt";
  const std::string file = dir.Write(odd, "odd");
  EXPECT_TRUE(files::FileExists(file));
  EXPECT_TRUE(CopyFileReplacing(file, dir / (odd + ".copy"), false));
  EXPECT_TRUE(RenameNoReplace(dir / (odd + ".copy"), dir / "plain"));
  std::vector<std::string> found;
  // The renamed copy "plain" no longer matches *.txt, so only the odd name is found. The wildcard
  // has to match across the line break and the bytes that are not UTF-8.
  EXPECT_TRUE(files::ListFiles(dir.Path(), "*.txt", false, found));
  EXPECT_EQ(found, (std::vector<std::string>{dir / odd}));
  EXPECT_TRUE(files::FileDelete(file));
  EXPECT_FALSE(files::FileExists(file));
}

// A small tree for the listing tests: "sub.txt" matches *.txt and "sub" does not, which shows
// whether the filter also decides which folders are entered.
class FileList : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("a.txt", "");
    dir.Write("B.TXT", "");
    dir.Write("c.doc", "");
    dir.Write("noext", "");
    dir.Write("sub.txt/d.txt", "");  // a folder whose name matches *.txt
    dir.Write("sub/e.txt", "");
    dir.Write("sub/deeper/f.txt", "");
  }
  // The success flag goes to ok, so a test can compare the list directly and then check ok, which
  // belongs to the latest call.
  std::vector<std::string> List(const std::string& folder, const std::string& filter, bool recurse) {
    std::vector<std::string> found;
    ok = files::ListFiles(folder, filter, recurse, found);
    return found;
  }
  TestFolder dir;
  bool ok = false;
};

TEST_F(FileList, MatchesFilesAndDescendsOnlyIntoMatchingFolders) {
  const std::string p = dir.Path() + "/";
  // Matching ignores case, while the order goes by byte value: "B" (0x42) comes before "a" (0x61).
  EXPECT_EQ(List(dir.Path(), "*.txt", false), (std::vector<std::string>{p + "B.TXT", p + "a.txt"}));
  EXPECT_TRUE(ok);
  // sub/e.txt matches by its own name but is left out, because "sub" does not match *.txt and is
  // never entered.
  EXPECT_EQ(List(dir.Path(), "*.txt", true),
            (std::vector<std::string>{p + "B.TXT", p + "a.txt", p + "sub.txt/d.txt"}));
  // "*.*" also takes names without a dot, such as noext and sub, and the trailing "/" is not
  // doubled. Entries are ordered by name within each folder, files and folders mixed: deeper comes
  // before e.txt, and sub before sub.txt. Sorting whole paths would put sub.txt/ first, since "."
  // is less than "/".
  EXPECT_EQ(List(dir.Path() + "/", "*.*", true),
            (std::vector<std::string>{p + "B.TXT", p + "a.txt", p + "c.doc", p + "noext", p + "sub/deeper/f.txt",
                                      p + "sub/e.txt", p + "sub.txt/d.txt"}));
  // A Windows-style folder name gets "\" between folder and name, as scripts expect.
  const std::string w = dir.Path() + "\\sub";
  EXPECT_EQ(List(w, "*", true), (std::vector<std::string>{w + "\\deeper\\f.txt", w + "\\e.txt"}));
}

TEST_F(FileList, FailsForAnEmptyOrMissingFolderAndEndsOnLinkLoops) {
  EXPECT_TRUE(List("", "*.*", true).empty());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(List(dir / "missing", "*.*", true).empty());
  EXPECT_FALSE(ok);
  // One link leads back to the root and the other from deeper back to sub, so following links
  // blindly would never end.
  fs::create_directory_symlink(dir.Path(), dir / "sub/loop");
  fs::create_directory_symlink(dir / "sub", dir / "sub/deeper/up");
  const auto found = List(dir.Path(), "*", true);
  EXPECT_TRUE(ok);
  // These are the seven files from SetUp, each found once although the links offer further paths
  // to them.
  EXPECT_EQ(found.size(), 7u);
}

TEST(DirCopy, CopiesTheTreeBelowTheLeadingPrefixOnly) {
  TestFolder dir;
  dir.Write("a/x.txt", "x");
  dir.Write("a/banana/a/y.txt", "y");  // "a" again inside the tree must not be replaced
  dir.Write("a/empty-sub/.keep", "k");
  dir.Write("b/x.txt", "old");
  dir.Write("b/other.txt", "other");
  // The copy merges into the existing folder: x.txt is replaced, and other.txt, which the source
  // lacks, stays.
  files::DirCopy(dir / "a", dir / "b");
  EXPECT_EQ(TestFolder::Read(dir / "b/x.txt"), "x");
  EXPECT_EQ(TestFolder::Read(dir / "b/banana/a/y.txt"), "y");
  EXPECT_EQ(TestFolder::Read(dir / "b/empty-sub/.keep"), "k");
  EXPECT_EQ(TestFolder::Read(dir / "b/other.txt"), "other");

  // Windows-style names with trailing delimiters, into a new folder.
  files::DirCopy(dir.Path() + "\\a\\", dir.Path() + "\\c\\");
  EXPECT_EQ(TestFolder::Read(dir / "c/banana/a/y.txt"), "y");
}

TEST(DirCopy, DoesNothingForEmptyNamesOrTheSameFolder) {
  TestFolder dir;
  dir.Write("a/x.txt", "x");
  fs::create_directory(dir / "empty");
  files::DirCopy(dir / "a", dir / "a");
  files::DirCopy(dir / "a", dir.Path() + "/./a/");  // the same folder spelled otherwise
  files::DirCopy(dir / "a", "");
  files::DirCopy("", dir / "a");
  files::DirCopy(dir / "empty", dir / "z");
  EXPECT_EQ(TestFolder::Read(dir / "a/x.txt"), "x");
  // Still one entry: copying the folder onto itself left nothing extra beside x.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(dir / "z"));  // an empty source creates nothing

  // A destination inside the source is filled from what the source held before.
  files::DirCopy(dir / "a", dir / "a/inner");
  EXPECT_EQ(TestFolder::Read(dir / "a/inner/x.txt"), "x");
  // If the source were read again during the copy, the new inner folder would be found and copied
  // into itself.
  EXPECT_FALSE(fs::exists(dir / "a/inner/inner"));
}

}  // namespace
}  // namespace brn
