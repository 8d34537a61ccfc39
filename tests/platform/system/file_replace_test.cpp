// Whole-file replacement: the old file survives a failed write, the permission bits of the old file
// are kept, a link stays a link, and nothing is left behind.
#include "platform/system/file_replace.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brn {
namespace {

namespace fs = std::filesystem;

class FileReplace : public ::testing::Test {
 protected:
  // A fresh folder for each test keeps Entries() exact: it counts only what that test and the
  // replacements put there.
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters in place, so the template has to be
    // a writable string and not a literal.
    std::string templ = (fs::temp_directory_path() / "brn_replace_XXXXXX").string();
    folder_ = ::mkdtemp(templ.data());
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The {} is a default-constructed directory_iterator, which serves as the end of the range. A
  // symlink counts as an entry of its own.
  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {})); }

  std::string folder_;
};

TEST_F(FileReplace, KeepsModeAndLinksAndTheOldFileOnFailure) {
  std::string error;
  const std::string path = Path("data.txt");
  ASSERT_TRUE(ReplaceFileContents(path, "old", error)) << error;
  // Narrows the mode between two writes, so that a replacement which merely created a new file
  // with default permissions would normally show up in the check below.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(ReplaceFileContents(path, "new", error)) << error;
  EXPECT_EQ(Contents(path), "new");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // From here the folder holds two names, data.txt and link.txt, which is the count expected at
  // the end.
  fs::create_symlink(path, Path("link.txt"));
  ASSERT_TRUE(ReplaceFileContents(Path("link.txt"), "through the link", error)) << error;
  EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
  EXPECT_EQ(Contents(path), "through the link");

  // Arms a failure for the next replacement, so it must come directly before the call that is
  // meant to fail.
  FailNextFileReplaceForTests();
  EXPECT_FALSE(ReplaceFileContents(path, "lost", error));
  EXPECT_EQ(error, "No space left on device");
  EXPECT_EQ(Contents(path), "through the link");
  EXPECT_EQ(Entries(), 2u);  // no temporary file left

  EXPECT_FALSE(ReplaceFileContents(folder_, "x", error));  // a folder is not replaced
  EXPECT_TRUE(fs::is_directory(folder_));
  // The parent folder "none" was never created, so the write must report failure.
  EXPECT_FALSE(ReplaceFileContents(Path("none/x.txt"), "x", error));
  EXPECT_FALSE(ReplaceFileContents("", "x", error));
}

}  // namespace
}  // namespace brn
