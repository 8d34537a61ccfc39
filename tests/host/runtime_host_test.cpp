/*
 * Checks how a script file becomes compiler input and how its outcome becomes text. The first
 * tests cover splitting bytes into lines and formatting messages. The HostRun tests then send real
 * temporary files through TfrmRuntime over the fake engine and inspect its log, message text and
 * outcome. The report tests map the same outcomes to output lines and an exit status. The fakes
 * have to be set up before the script runs, as they read their settings during the run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/fake_engine.h"
#include "host/runtime_report.h"
#include "host/script_file.h"
#include "host/uRuntime.h"

namespace brn {
namespace {

namespace fs = std::filesystem;
using testing::FakeEngine;

// Write creates no subfolders, so a name must be a plain file name. The folder and its contents go
// away with the object.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/brn-host-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(ScriptLines, LineEndsAndByteOrderMark) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A line break ends a line and does not open another, so "a\nb\n" would give the same two lines
  // as "a\nb". CR LF counts as one break and a lone CR as one too: in "a\r\r\nb" the first CR ends
  // "a" and the following pair ends an empty line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n\n", {"a", "", "b", ""}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"\xEF\xBB\xBF" "begin\n", {"begin"}},
      {"x\xEF\xBB\xBF", {"x\xEF\xBB\xBF"}},          // only a leading mark is skipped
      {std::string("a\0b\xff\n", 5), {std::string("a\0b\xff", 4)}},  // bytes kept as they are
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitScriptLines(c.bytes), c.lines) << c.bytes;
    // The text form ends each line with a line feed, even a last line that had none: "a" becomes
    // "a\n", while empty input stays empty.
    std::string joined;
    for (const auto& line : c.lines) joined += line + '\n';
    EXPECT_EQ(ScriptTextOf(c.bytes), joined) << c.bytes;
  }
}

TEST(MessageText, OneCarriageReturnEndedLinePerMessageInOrder) {
  FakeEngine engine;
  TPSScript script(engine.Parts());
  engine.compiler->hints = {"A"};
  engine.compiler->errors = {"FOO"};
  script.OnCompile = [](TPSScript& s) {
    // This error has to be added from within the fake's uses loop, because Compile clears earlier
    // messages when it starts. That is also why it comes ahead of the canned hint and error.
    auto* m = s.Comp().MakeError("", ecUnknownIdentifier, "BAR");
    // Moves the message from the fake's 1:1 to row 3, column 7. The expected text keeps it first,
    // so the order is that of the list and not of the positions.
    m->SetCustomPos(0, 3, 7);
  };
  EXPECT_FALSE(script.CompileScript());
  EXPECT_EQ(MessageTextOf(script),
            "3|7| Unknown identifier 'BAR' | Error\r"
            "2|3| Variable 'A' never used | Hint\r"
            "4|5| Unknown identifier 'FOO' | Error\r");
}

// A message whose full text carries none of the three kind words.
class PlainMessage : public TPSPascalCompilerMessage {
 public:
  PlainMessage() : TPSPascalCompilerMessage("", "") {}
  // A word the formatter does not recognise: the expected line ends after the short text, with no
  // separator and no "Note".
  std::string KindWord() const override { return "Note"; }
  std::string ShortText() const override { return "plain"; }
};

TEST(MessageText, NoKindWordGivesNoSuffix) {
  // Engine parts whose compiler holds one message of an unknown kind.
  struct OneMessageCompiler : testing::FakeCompiler {
    using FakeCompiler::FakeCompiler;
    // Stored in the compiler itself, so the pointer returned by Message lives as long as the
    // compiler does. The fake's own message list is bypassed.
    PlainMessage plain;
    std::size_t MessageCount() const override { return 1; }
    const TPSPascalCompilerMessage* Message(std::size_t) const override { return &plain; }
  };
  testing::Log log;
  ScriptEngineParts parts = FakeEngine().Parts();
  parts.compiler = std::make_unique<OneMessageCompiler>(log);
  TPSScript script(std::move(parts));
  EXPECT_EQ(MessageTextOf(script), "0|0| plain\r");
}

class HostRun : public ::testing::Test {
 protected:
  // engine must be declared before host: its Parts() call supplies the constructor here, and on
  // destruction the host goes first, while the log its fakes write to still exists.
  HostRun() : host(engine.Parts()) {}
  FakeEngine engine;
  TfrmRuntime host;
  TempDir dir;
};

TEST_F(HostRun, MissingFileNeverReachesTheCompiler) {
  host.RunScriptFile(dir.Path() + "/nothing.brnScript");
  EXPECT_EQ(host.MessageText(), "FATAL ERROR, Missing Script File");
  EXPECT_EQ(host.LastOutcome(), ScriptRunOutcome::MissingFile);
  // The log has been recording since the host was built, so this also shows that construction
  // alone makes no logged engine call.
  EXPECT_TRUE(engine.log.empty());
  EXPECT_TRUE(host.sysScript().Script().empty());
}

TEST_F(HostRun, BackslashesInThePathAreFolderSeparators) {
  dir.Write("s.brnScript", "begin end.");
  // A backslash is an ordinary file name character on POSIX, so without conversion this path would
  // count as a missing file.
  std::string path = dir.Path() + "\\s.brnScript";
  host.RunScriptFile(path);
  EXPECT_EQ(host.LastOutcome(), ScriptRunOutcome::Succeeded);
}

TEST_F(HostRun, FileLinesReachTheCompilerJoinedByLineBreaks) {
  // Mixes a byte order mark with CR LF, CR and LF endings; the compiler should see only line
  // feeds.
  host.RunScriptFile(dir.Write("s.brnScript", "\xEF\xBB\xBFprogram P;\r\nbegin\rend.\n"));
  EXPECT_EQ(engine.compiler->lastText, "program P;\nbegin\nend.\n");
  EXPECT_EQ(host.sysScript().Script(), (std::vector<std::string>{"program P;", "begin", "end."}));
  // Script() gives access to the stored lines themselves, and ScriptText() is expected to follow
  // the change.
  host.sysScript().Script().back() = "end.{x}";
  EXPECT_EQ(host.sysScript().ScriptText(), "program P;\nbegin\nend.{x}\n");
  EXPECT_EQ(host.MessageText(), "");
  EXPECT_EQ(host.LastOutcome(), ScriptRunOutcome::Succeeded);
}

TEST_F(HostRun, HintsOfASuccessfulRunAreNotReported) {
  engine.compiler->hints = {"X"};
  host.RunScriptFile(dir.Write("s.brnScript", "begin end."));
  EXPECT_EQ(host.MessageText(), "");
}

TEST_F(HostRun, HintsAreReportedAfterAFailedRun) {
  engine.compiler->hints = {"X"};
  // Makes the fake's RunMain return false after a successful compilation. The message text then
  // shows the compiler's hint, and the runtime failure appears in the outcome.
  engine.executor->errorAfterRun = 15;
  host.RunScriptFile(dir.Write("s.brnScript", "begin end."));
  EXPECT_EQ(host.MessageText(), "2|3| Variable 'X' never used | Hint\r");
  EXPECT_EQ(host.LastOutcome(), ScriptRunOutcome::RuntimeError);
}

TEST_F(HostRun, FailedCompilationStillCallsTheRunWhichFails) {
  engine.compiler->errors = {"FOO"};
  host.RunScriptFile(dir.Write("s.brnScript", "x"));
  EXPECT_EQ(host.MessageText(), "4|5| Unknown identifier 'FOO' | Error\r");
  // After an error the fake offers no compiled output, and without a load its RunMain returns
  // false. The outcome must still name the compilation, which failed first, and not the run.
  EXPECT_NE(std::find(engine.log.begin(), engine.log.end(), "exec.RunMain"), engine.log.end());
  EXPECT_EQ(host.LastOutcome(), ScriptRunOutcome::CompileFailed);
}

TEST_F(HostRun, HostConfiguresTheFacade) {
  // No script has been run yet, so these values come from constructing the host alone.
  EXPECT_EQ(host.sysScript().CompilerOptions, (TPSCompOptions{icAllowNoBegin, icAllowUnit, icAllowNoEnd}));
  EXPECT_FALSE(host.sysScript().UsePreProcessor);
  EXPECT_TRUE(host.sysScript().UseDebugInfo);
  EXPECT_TRUE(host.sysScript().MainFileName().empty());
}

TEST(RuntimeReport, OutcomesGiveLinesAndExitStatus) {
  TempDir dir;
  const std::string script = dir.Write("s.brnScript", "begin end.");
  struct Case {
    const char* name;
    std::function<void(FakeEngine&)> setup;
    std::string path;
    // Expected exit status: 0 for success, 1 for a failed compilation, a failed load or an
    // exception, 2 for a runtime error, 3 for a file that cannot be read.
    int status;
    std::vector<std::string> lines;
  };
  const std::string missing = dir.Path() + "/none.brnScript";
  const Case cases[] = {
      {"success", [](FakeEngine&) {}, script, 0, {}},
      {"missing", [](FakeEngine&) {}, missing, 3, {"FATAL ERROR, Missing Script File"}},
      {"directory", [](FakeEngine&) {}, dir.Path(), 3, {dir.Path() + ": Is a directory"}},
      {"compile", [](FakeEngine& e) { e.compiler->hints = {"H"}; e.compiler->errors = {"FOO"}; }, script, 1,
       {script + ":2:3: Hint: Variable 'H' never used", script + ":4:5: Error: Unknown identifier 'FOO'"}},
      {"load", [](FakeEngine& e) { e.executor->loadSucceeds = false; e.executor->errorText = "Cannot Import X"; },
       script, 1, {script + ": Error: Cannot Import X"}},
      {"runtime", [](FakeEngine& e) { e.executor->errorAfterRun = 15; e.executor->errorText = "Division by Zero"; },
       script, 2, {script + ": Runtime error: Division by Zero"}},
      {"runtime error in the main block",
       [](FakeEngine& e) {
         e.executor->errorAfterRun = 15;
         e.executor->errorText = "Division by Zero";
         // The empty file name makes the report fall back to the script's path, giving
         // "<script>:7:3:". An error in the main block gets no routine suffix.
         e.executor->errorLocation = TPSErrorLocation{"", 7, 3, true, ""};
       },
       script, 2, {script + ":7:3: Runtime error: Division by Zero"}},
      {"runtime error in a routine of an included file",
       [](FakeEngine& e) {
         e.executor->errorAfterRun = 15;
         e.executor->errorText = "Division by Zero";
         // Here the location's own file name replaces the script's path, and the routine is added
         // as "(in DoIt)".
         e.executor->errorLocation = TPSErrorLocation{"inc.brnScript", 2, 5, false, "DoIt"};
       },
       script, 2, {"inc.brnScript:2:5: Runtime error: Division by Zero (in DoIt)"}},
      {"exception", [](FakeEngine& e) { e.executor->duringRun = [] { throw Exception("boom"); }; }, script, 1,
       {script + ": Internal error: boom"}},
  };
  for (const auto& c : cases) {
    FakeEngine engine;
    TfrmRuntime host(engine.Parts());
    // Runs after the host is built because the compiler and executor pointers are null until
    // Parts() has been called. A new engine for each case keeps one case's settings out of the
    // next.
    c.setup(engine);
    const RuntimeReport report = RunScriptFileReported(host, c.path);
    EXPECT_EQ(report.exitStatus, c.status) << c.name;
    EXPECT_EQ(report.errorLines, c.lines) << c.name;
  }
}

TEST(RuntimeReport, UnreadableFileGivesTheSystemText) {
  // Exists and opens, but every read fails (also for root).
  const std::string path = "/proc/self/mem";
  FakeEngine engine;
  TfrmRuntime host(engine.Parts());
  const RuntimeReport report = RunScriptFileReported(host, path);
  EXPECT_EQ(report.exitStatus, 3);
  // Shares exit status 3 with a missing file, but the line carries the path and the system's error
  // text instead of the fixed message. The empty log below shows that the script was not compiled.
  EXPECT_EQ(report.errorLines, std::vector<std::string>{path + ": Input/output error"});
  EXPECT_TRUE(engine.log.empty());
}

}  // namespace
}  // namespace brn
