#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "library/system_functions.h"
#include "platform/rtl/exception.h"
#include "platform/system/user_info.h"
#include "tests/library/test_folder.h"

namespace brn {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

// A program that writes each of its arguments on a line of the file named by its first one.
std::string ArgvRecorder(const TestFolder& dir, const std::string& name) {
  const std::string path = dir.Write(name, "#!/bin/sh\nout=$1\nshift\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out\"\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Waits for a file that a program started without waiting writes.
std::string AwaitFile(const std::string& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string text = TestFolder::Read(file);
  for (int i = 0; i < 50 && (text.empty() || text.back() != '\n'); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = TestFolder::Read(file);
  }
  return text;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(ShellRun, HostileParametersReachTheProgramLiterally) {
  TestFolder dir;
  const std::string helper = ArgvRecorder(dir, "record");
  const std::string out = dir / "argv.txt";
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.Path());
  sys::ShellRun(helper, out + " \"two words\" ; touch x $(touch y) `touch z` && touch w \"a\\\"b\" 'q'", true);
  EXPECT_EQ(TestFolder::Read(out), "two words\n;\ntouch\nx\n$(touch\ny)\n`touch\nz`\n&&\ntouch\nw\na\"b\n'q'\n");
  for (const char* name : {"x", "y", "z", "w", "y)"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
  fs::current_path(cwd);
}

TEST(ShellRun, ReturnsAtOnceAndReportsAProgramThatCannotStart) {
  TestFolder dir;
  const std::string helper = ArgvRecorder(dir, "record");
  sys::ShellRun("\"" + helper + "\"", dir / "later.txt" + " done", false);
  EXPECT_EQ(AwaitFile(dir / "later.txt"), "done\n");

  const std::string missing = dir / "no-such-program";
  try {
    sys::ShellRun(missing, "x", true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Failed to execute " + missing + " : 2");
  }
  dir.Write("plain", "not a program");
  EXPECT_THROW(sys::ShellRun(dir / "plain", "", true), Exception);
  EXPECT_THROW(sys::ShellRun("", "", false), Exception);
}

TEST(ShellVerb, HandsTheDocumentToTheOpenerAsOneArgument) {
  TestFolder dir;
  const std::string out = dir / "opened.txt";
  dir.Write("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + out + "\n");
  ::chmod((dir / "bin/xdg-open").c_str(), 0755);
  ScopedEnv path("PATH", dir / "bin" + ":" + std::getenv("PATH"));

  sys::ShellVerb("open", "-rf my file's \"name\".txt", "");
  EXPECT_EQ(AwaitFile(out), "./-rf my file's \"name\".txt\n");
  fs::remove(out);
  sys::ShellVerb("", "http://example.org/a b?x=1;rm", "");
  EXPECT_EQ(AwaitFile(out), "http://example.org/a b?x=1;rm\n");
  fs::remove(out);
  sys::ShellVerb("OPEN", "dir\\doc.txt", "");
  EXPECT_EQ(AwaitFile(out), "dir/doc.txt\n");
  fs::remove(out);

  // Nothing is started for an empty document or a verb the desktop has no counterpart for.
  sys::ShellVerb("open", "", "");
  sys::ShellVerb("properties", "x.txt", "");
  sys::ShellVerb("open", "last.txt", "");
  EXPECT_EQ(AwaitFile(out), "last.txt\n");

  // With parameters an executable document is started with them, without a shell.
  const std::string helper = ArgvRecorder(dir, "prog");
  sys::ShellVerb("open", helper, dir / "params.txt" + " \"a b\" $(x)");
  EXPECT_EQ(AwaitFile(dir / "params.txt"), "a b\n$(x)\n");
}

TEST(SystemFunctions, NamesAndTemporaryFiles) {
  EXPECT_FALSE(CurrentUserName().empty());
  EXPECT_EQ(CurrentUserName(), std::string(::getpwuid(::geteuid())->pw_name));
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(ComputerName(), host);

  TestFolder dir;
  {
    ScopedEnv tmp("TMPDIR", dir.Path());
    EXPECT_EQ(TempFolder(), dir.Path() + "/");
  }
  {
    ScopedEnv tmp("TMPDIR", dir / "missing");
    EXPECT_EQ(TempFolder(), "/tmp/");
  }

  ScopedEnv tmp("TMPDIR", dir.Path());
  ScopedEnv runtime("XDG_RUNTIME_DIR", "");
  const std::string first = sys::MakeTempFile(".log");
  const std::string second = sys::MakeTempFile(".log");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.substr(name.size() - 4), ".log");
    EXPECT_FALSE(fs::exists(name));
    const std::string created = name.substr(0, name.size() - 4) + ".tmp";
    struct stat info {};
    ASSERT_EQ(::stat(created.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(fs::path(created).filename().string()[0], '~');
    const std::string folder = fs::path(created).parent_path().string();
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::path(folder).parent_path().string(), dir.Path());
  }
  EXPECT_EQ(fs::path(sys::MakeTempFile(".tmp")).extension(), ".tmp");
}

TEST(SystemFunctions, APlantedTempFolderIsNotUsed) {
  TestFolder dir;
  TestFolder elsewhere;
  ScopedEnv tmp("TMPDIR", dir.Path());
  ScopedEnv runtime("XDG_RUNTIME_DIR", "");
  // Someone made the usual folder name a link to a folder of theirs.
  fs::create_directory_symlink(elsewhere.Path(), dir / ("brindle-" + std::to_string(::geteuid())));
  const std::string name = sys::MakeTempFile(".x");
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(fs::path(name).parent_path().parent_path().string(), dir.Path());
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

}  // namespace
}  // namespace brn
