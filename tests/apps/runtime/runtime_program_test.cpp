// Runs the real brnRuntime binary and checks what it prints and how it exits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
  // Stays -1 when the program could not be started, which no exit status can equal.
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest builds a new fixture for each test, so every test works in its own fresh folder.
// Scripts and captured streams are written there, and the destructor removes them together.
class RuntimeProgram : public ::testing::Test {
 protected:
  RuntimeProgram() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/brn-runtime-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~RuntimeProgram() override { fs::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    // The stream is a temporary that is closed at the end of this statement, so the bytes are on
    // file before the path is handed to the program.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Runs the program; with input, standard input reads those bytes.
  Result Run(std::vector<std::string> args, const std::string* input = nullptr) {
    // The program's path goes in before the pointers are collected, because inserting moves the
    // strings and would leave earlier pointers stale.
    args.insert(args.begin(), BRN_RUNTIME_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Output goes to files, not pipes: the parent reads only after waitpid, and a child filling a
    // pipe would block for ever.
    const std::string out = dir + "/.out", err = dir + "/.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string in = input ? Write(".in", *input) : std::string();
    if (input) posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      // Death by a signal is mapped to 128 plus its number, as shells do: signal 11 gives 139.
      // This keeps crashes apart from the program's own small exit codes.
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = Slurp(out);
    result.err = Slurp(err);
    return result;
  }

  std::string dir;
};

TEST_F(RuntimeProgram, WithoutArgumentsIsSilentAndSucceeds) {
  const Result r = Run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(RuntimeProgram, DialogsTalkOnTheTerminalWithoutADisplay) {
  const std::string script = Write("dialogs.brnScript",
                                   "var u, p: String;\n"
                                   "begin\n"
                                   "  dlgMessage('hello');\n"
                                   "  ShowMessage('same box');\n"
                                   "  dlgMessage(IntToStr(dlgAsk('Save?')));\n"
                                   "  dlgMessage(dlgInput('Cap', 'Title'));\n"
                                   "  u := 'me';\n"
                                   "  dlgUserPass(u, p);\n"
                                   "  dlgMessage(u + '/' + p);\n"
                                   "  dlgMessage(dlgSave('Save', 'Text|*.txt', 'txt'));\n"
                                   "  dlgMessage(IntToStr(dlgColor('Pick')));\n"
                                   "  dlgMessage(IntToStr(dlgAsk('again')));\n"
                                   "  dlgUserPass(u, p);\n"
                                   "  dlgMessage('[' + u + '/' + p + ']');\n"
                                   "end.\n");
  // Five lines serve the first dialogs: "yes" gives 6, "some text" is the input, the empty line
  // keeps the user name "me", "secret" is the password, and "report" gains the extension txt.
  // After that the input is at its end: the second question gives 2, and the second login clears
  // both variables, hence "[/]" and no second password prompt.
  const std::string input = "yes\nsome text\n\nsecret\nreport\n";
  const Result r = Run({script}, &input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hello\nsame box\n6\nsome text\nme/secret\nreport.txt\n16777215\n2\n[/]\n");
  EXPECT_EQ(r.err,
            "Save? [y/n/c]: Cap: Title: Username [me]: Password: Save (Text|*.txt): again [y/n/c]: "
            "Username [me]: ");
}

TEST_F(RuntimeProgram, MissingScriptFileIsReportedWithStatus3) {
  const Result r = Run({dir + "/missing.brnScript", "ignored"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "FATAL ERROR, Missing Script File\n");
}

TEST_F(RuntimeProgram, DirectoryIsAnUnreadableScript) {
  const Result r = Run({dir});
  // Status 3 is shared with the missing file, but here the message names the path and carries the
  // system's reason.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, dir + ": Is a directory\n");
}

TEST_F(RuntimeProgram, RuntimeErrorIsReportedWithItsPositionAndStatus2) {
  const std::string path = Write("fails.brnScript",
                                 "var zero: Integer;\n"
                                 "procedure Divide;\n"
                                 "begin\n"
                                 "  zero := 1 div zero;\n"
                                 "end;\n"
                                 "begin\n"
                                 "  Divide;\n"
                                 "end.\n");
  const Result r = Run({path});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // Row 4, column 3 is the division inside Divide, not the call in row 7, so the error must keep
  // the place where it arose.
  EXPECT_EQ(r.err, path + ":4:3: Runtime error: divide by Zero (in Divide)\n");
}

TEST_F(RuntimeProgram, AwkwardFilesGiveOneClearResultAndNoCrash) {
  // 50 shifted left by 20 is 52,428,800 bytes, one identifier-like run without a line break.
  const std::string big(50u << 20, 'x');
  const std::pair<std::string, std::string> files[] = {
      {"empty.brnScript", ""},
      {"nul.brnScript", std::string("begin\0end.", 10)},
      {"ends.brnScript", "program P;\r\nbegin\rend.\n"},
      {"high.brnScript", "begin \x80\xff end."},
      {"big.brnScript", big},
  };
  // The outcome may be success or a reported error, so only its form is checked. The zero byte in
  // nul.brnScript survives because that string is built with an explicit length of 10.
  for (const auto& [name, bytes] : files) {
    const std::string path = Write(name, bytes);
    const Result r = Run({path, "second"});
    EXPECT_LT(r.status, 4) << name;  // a report, not a signal
    EXPECT_EQ(r.out, "") << name;
    if (r.status != 0) {
      // rfind with start position 0 can match only at the front, which makes this a prefix test.
      EXPECT_EQ(r.err.rfind(path + ":", 0), 0u) << name << ": " << r.err;
      EXPECT_EQ(r.err.back(), '\n') << name;
    }
  }
}

}  // namespace
