/*
 * Checks the script facade TPSScript against a fake engine, above all the order in which it calls
 * the compiler, the executor, plugins and event handlers. The fake parts, the recording plugins
 * and the fixture's handlers append text lines to one log, engine.log, so a single comparison
 * covers the order across them. A test typically sets fields of the fake, such as errors, hints or
 * unitsToUse, then compiles or runs and looks at the log and the messages. Tests of the run phase
 * often clear the log after compiling. The last two tests build their own facade, because they are
 * about who is destroyed first.
 */
#include <gtest/gtest.h>

#include "host/fake_engine.h"
#include "host/uPSComponent.h"

namespace brn {
namespace {

using testing::FakeEngine;
using testing::Log;

// A plugin that logs each step under its name.
std::unique_ptr<TPSCustomPlugin> RecordingPlugin(const std::string& name, Log& log) {
  auto p = std::make_unique<TPSCustomPlugin>(name);
  // The handlers hold the log by reference, so it must outlive their calls, but copy the name.
  // Only the pointer of what is kept, which is enough for string literals. For plugin A,
  // step("CompOnUses") logs "A.CompOnUses".
  auto step = [&log, name](const char* what) { return [&log, name, what](TPSScript&) { log.push_back(name + "." + what); }; };
  // A second maker is needed because the ExecImport events also receive the class importer.
  auto execStep = [&log, name](const char* what) {
    return [&log, name, what](TPSScript&, TPSRuntimeClassImporter&) { log.push_back(name + "." + what); };
  };
  p->OnCompOnUses = step("CompOnUses");
  p->OnExecOnUses = step("ExecOnUses");
  p->OnCompileImport1 = step("CompileImport1");
  p->OnCompileImport2 = step("CompileImport2");
  p->OnExecImport1 = execStep("ExecImport1");
  p->OnExecImport2 = execStep("ExecImport2");
  return p;
}

// Member order matters: script is built from engine.Parts(), so engine comes first and is
// destroyed last. The plugins come after script, so they are destroyed while the facade that lists
// them still exists.
class FacadeSequence : public ::testing::Test {
 protected:
  FacadeSequence() : script(engine.Parts()) {
    a = RecordingPlugin("A", engine.log);
    b = RecordingPlugin("B", engine.log);
    script.Plugins().Add(a.get());
    script.Plugins().Add(nullptr);  // empty items are skipped
    script.Plugins().Add(b.get());
    script.OnExecImport = [this](TPSScript&, ScriptExecutorPort&, TPSRuntimeClassImporter&) { Record("OnExecImport"); };
    script.OnCompImport = [this](TPSScript& s, ScriptCompilerPort&) {
      // Writes the state of the registration gate into the log line, so the expected log also
      // checks that it is open at this moment.
      Record(std::string("OnCompImport open=") + (s.RegistrationOpen() ? "1" : "0"));
    };
    // A test that assigns its own OnCompile replaces this handler, and the "OnCompile" line then
    // disappears from the log unless the test records it itself.
    script.OnCompile = [this](TPSScript&) { Record("OnCompile"); };
    script.OnExecute = [this](TPSScript&) { Record("OnExecute"); };
    script.OnAfterExecute = [this](TPSScript&) { Record("OnAfterExecute"); };
  }
  void Record(std::string line) { engine.log.push_back(std::move(line)); }

  FakeEngine engine;
  TPSScript script;
  std::unique_ptr<TPSCustomPlugin> a, b;
};

TEST_F(FacadeSequence, CompileScriptRunsEveryStepInOrder) {
  // The two options show up as the two ones in "SetFlags 1010". icAllowUnit also explains "unit=1"
  // in the compile line; the preprocessor test sets no options and sees "0000" and a bare
  // "comp.Compile".
  script.CompilerOptions = {icAllowNoBegin, icAllowUnit};
  script.Script() = {"begin", "end."};
  ASSERT_TRUE(script.CompileScript());
  // The executor is cleared and gets its importer before the compiler starts, and code is loaded
  // only after all compile hooks. Import phases go round by phase, not by plugin: A1, B1, the
  // owner's event, A2, B2.
  const Log expected = {
      "exec.Clear", "exec.ResetError", "exec.ClearSpecialImports", "exec.ResetNatives",
      "new ClassImporter",
      "A.ExecImport1", "B.ExecImport1", "OnExecImport", "A.ExecImport2", "B.ExecImport2",
      "exec.RegisterClassImporter",
      "A.ExecOnUses", "B.ExecOnUses",
      "comp.SetFlags 1010",
      "comp.SetLineMap off",
      "comp.Compile unit=1",
      "A.CompOnUses", "B.CompOnUses", "A.CompileImport1", "B.CompileImport1",
      "OnCompImport open=1",
      "A.CompileImport2", "B.CompileImport2", "OnCompile",
      "exec.LoadCompiled CODE", "exec.LoadDebugData DEBUG",
  };
  EXPECT_EQ(engine.log, expected);
  // The facade ends every line with a line feed, the last one included.
  EXPECT_EQ(engine.compiler->lastText, "begin\nend.\n");
  EXPECT_FALSE(script.RegistrationOpen());
}

TEST_F(FacadeSequence, SecondCompilationAsksEveryoneAgainWithAFreshImporter) {
  ASSERT_TRUE(script.CompileScript());
  TPSRuntimeClassImporter* first = script.CurrentClassImporter();
  const Log firstLog = engine.log;
  engine.log.clear();
  ASSERT_TRUE(script.CompileScript());
  EXPECT_EQ(engine.log, firstLog);
  EXPECT_EQ(engine.importersMade, 2);
  // Comparing the two pointers would prove nothing, because the allocator may give the new
  // importer the old address.
  EXPECT_NE(script.CurrentClassImporter(), nullptr);
  (void)first;  // the first importer is gone; only the count can tell
}

TEST_F(FacadeSequence, WithoutDebugInfoNoDebugDataIsLoaded) {
  // The switch has two effects checked here: the debug data is not loaded after compiling, and the
  // run starts with SetDebugEnabled 0 instead of 1.
  script.UseDebugInfo = false;
  ASSERT_TRUE(script.CompileScript());
  for (const auto& line : engine.log) EXPECT_EQ(line.find("exec.LoadDebugData"), std::string::npos);
  engine.log.clear();
  engine.executor->runSucceeds = true;
  EXPECT_TRUE(script.RunCompiled());
  EXPECT_EQ(engine.log, (Log{"OnExecute", "exec.SetDebugEnabled 0", "exec.RunMain", "OnAfterExecute"}));
}

TEST_F(FacadeSequence, FailedCompilationLoadsNothingAndKeepsRegistrationOpen) {
  engine.compiler->errors = {"FOO"};
  EXPECT_FALSE(script.CompileScript());
  EXPECT_TRUE(script.CompileFailed());
  EXPECT_TRUE(script.RegistrationOpen());
  // The shared prefix covers both LoadCompiled and LoadDebugData.
  for (const auto& line : engine.log) EXPECT_EQ(line.find("exec.Load"), std::string::npos);
  ASSERT_EQ(script.MessageCount(), 1u);
  EXPECT_EQ(script.MessageAt(0)->ShortText(), "Unknown identifier 'FOO'");
}

TEST_F(FacadeSequence, AnErrorMadeDuringSystemUnitFailsTheUsesHook) {
  // The handler returns normally, so the failure must come from the facade noticing the new error
  // message, not from an exception.
  script.OnCompile = [](TPSScript& s) { s.Comp().MakeError("", ecCustomError, "refused"); };
  EXPECT_FALSE(script.CompileScript());
  // Hints do not count as errors.
  script.OnCompile = nullptr;
  engine.compiler->hints = {"X"};
  EXPECT_TRUE(script.CompileScript());
  // One message means that the hint is there and the "refused" error of the previous compilation
  // is gone.
  EXPECT_EQ(script.MessageCount(), 1u);
}

TEST_F(FacadeSequence, RunCompiledFiresEventsAroundTheRun) {
  ASSERT_TRUE(script.CompileScript());
  engine.log.clear();
  EXPECT_TRUE(script.RunCompiled());
  // The log was cleared after compiling, so this is the complete trace of a run. Debugging is
  // enabled because UseDebugInfo was left at its default.
  EXPECT_EQ(engine.log, (Log{"OnExecute", "exec.SetDebugEnabled 1", "exec.RunMain", "OnAfterExecute"}));
}

TEST_F(FacadeSequence, RunAfterFailedCompilationFailsButStillFiresBothEvents) {
  engine.compiler->errors = {"FOO"};
  EXPECT_FALSE(script.CompileScript());
  engine.log.clear();
  EXPECT_FALSE(script.RunCompiled());
  // RunCompiled does not stop early on a failed compilation: the executor is still asked to run,
  // its refusal becomes the result, and the closing event fires all the same.
  EXPECT_EQ(engine.log, (Log{"OnExecute", "exec.SetDebugEnabled 1", "exec.RunMain", "OnAfterExecute"}));
}

TEST_F(FacadeSequence, RunFailsWhenTheExecutorHoldsAnError) {
  ASSERT_TRUE(script.CompileScript());
  engine.executor->errorAfterRun = 15;  // the run answered, but an error is left
  engine.executor->runSucceeds = true;
  // The facade must look at the error left in the executor as well as at the answer of the run;
  // runSucceeds alone would give true.
  EXPECT_FALSE(script.RunCompiled());
  EXPECT_EQ(engine.executor->Status(), TPSExecStatus::Paused);
}

TEST_F(FacadeSequence, NestedRunAndStopWhenIdleRaiseFixedTexts) {
  ASSERT_TRUE(script.CompileScript());
  std::string nested;
  // Called while the outer run is active. The exception is caught in here, so the outer run can
  // finish and still return true below.
  engine.executor->duringRun = [&] {
    EXPECT_TRUE(script.IsRunning());
    try {
      script.RunCompiled();
    } catch (const Exception& e) {
      nested = e.what();
    }
  };
  EXPECT_TRUE(script.RunCompiled());
  EXPECT_EQ(nested, "Script engine already running");
  EXPECT_FALSE(script.IsRunning());
  try {
    script.StopRunning();
    FAIL() << "StopRunning while loaded must raise";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not running");
  }
}

TEST_F(FacadeSequence, StopRunningStopsARunningOrPausedExecutor) {
  // The status is set directly, so no script needs to be compiled or run to reach the Paused and
  // Running cases.
  engine.executor->status = TPSExecStatus::Paused;
  script.StopRunning();
  EXPECT_EQ(engine.log.back(), "exec.Stop");
  engine.executor->status = TPSExecStatus::Running;
  script.StopRunning();
  EXPECT_EQ(engine.executor->Status(), TPSExecStatus::Loaded);
}

TEST_F(FacadeSequence, OnLineFiresOncePerStepOnlyWhenAssigned) {
  ASSERT_TRUE(script.CompileScript());
  engine.executor->stepsPerRun = 3;
  EXPECT_TRUE(script.RunCompiled());
  EXPECT_FALSE(engine.executor->HasStepHook());  // nobody listens: no per-instruction call
  int lines = 0;
  // Assigned between two runs without a new compilation, so the facade must decide about the step
  // hook at each run. The counter sees the three steps of the second run only.
  script.OnLine = [&](TPSScript&) { ++lines; };
  EXPECT_TRUE(script.RunCompiled());
  EXPECT_EQ(lines, 3);
}

TEST_F(FacadeSequence, ReadCompiledCodeNeedsTheLastCompilationToHaveSucceeded) {
  ASSERT_TRUE(script.CompileScript());
  std::string data;
  script.ReadCompiledCode(data);
  EXPECT_EQ(data, "CODE");
  engine.compiler->errors = {"FOO"};
  EXPECT_FALSE(script.CompileScript());
  try {
    // The first compilation left "CODE" behind; a later failure must make it unavailable rather
    // than hand out the older code.
    script.ReadCompiledCode(data);
    FAIL() << "must raise";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Script is not compiled");
  }
}

TEST_F(FacadeSequence, RegistrationOnlyWhileTheGateIsOpen) {
  script.OnCompile = [](TPSScript& s) {
    EXPECT_TRUE(s.RegisterNativeFunction([](TPSExec&, TPSStack&) { return true; }, "function F: Integer;"));
    EXPECT_TRUE(s.DeclareHostVariable("Self", "TForm"));
  };
  ASSERT_TRUE(script.CompileScript());
  const Log& log = engine.log;
  // Answers the position of a line, or the log's size when it is absent. A missing second line
  // would therefore still pass a comparison with the first, which is why the checks against
  // log.size() are needed.
  auto at = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
  EXPECT_LT(at("comp.AddDelphiFunction function F: Integer;"), at("exec.RegisterNativeCall F"));
  EXPECT_LT(at("exec.RegisterNativeCall F"), static_cast<long>(log.size()));
  EXPECT_LT(at("comp.AddExportedVariable Self:TForm"), static_cast<long>(log.size()));

  engine.log.clear();
  // The successful compilation closed the gate, so both calls answer false and, as the empty log
  // shows, reach neither compiler nor executor.
  EXPECT_FALSE(script.RegisterNativeFunction([](TPSExec&, TPSStack&) { return true; }, "function G: Integer;"));
  EXPECT_FALSE(script.DeclareHostVariable("Application", "TApplication"));
  EXPECT_TRUE(engine.log.empty());
}

TEST_F(FacadeSequence, ARefusedRegistrationBecomesACompilationError) {
  // The compiler turns exceptions of OnUses handlers into custom errors; the facade adds nothing.
  script.OnCompile = [](TPSScript&) { throw EPSCompilerException("Unable to register function x"); };
  // The exception must not leave CompileScript; the caller sees false and one message with the
  // same text.
  EXPECT_FALSE(script.CompileScript());
  ASSERT_EQ(script.MessageCount(), 1u);
  EXPECT_EQ(script.MessageAt(0)->ShortText(), "Unable to register function x");
}

TEST_F(FacadeSequence, UnknownUnitWithoutHandlerIsAnUnknownIdentifier) {
  engine.compiler->unitsToUse = {"SYSTEM", "MYUNIT"};
  EXPECT_FALSE(script.CompileScript());
  ASSERT_EQ(script.MessageCount(), 1u);
  // No main file name was set, so the text has no module name before the position. SYSTEM raises
  // no complaint.
  EXPECT_EQ(script.MessageAt(0)->FullText(), "[Error] (1:1): Unknown identifier 'MYUNIT'");
}

TEST_F(FacadeSequence, UnknownUnitFromHandlerCompilesWithUnitsAllowed) {
  engine.compiler->unitsToUse = {"SYSTEM", "MYUNIT"};
  std::string asked;
  script.OnFindUnknownFile = [&](TPSScript&, const std::string& origin, std::string& fileName, std::string& output) {
    // The origin is empty because the script has no main file name here.
    EXPECT_TRUE(origin.empty());
    asked = fileName;
    output = "unit MyUnit;";
    return true;
  };
  EXPECT_TRUE(script.CompileScript());
  EXPECT_EQ(asked, "MYUNIT");
  // The unit's text is compiled while the main text is being compiled, so it is the last text the
  // fake received.
  EXPECT_EQ(engine.compiler->lastText, "unit MyUnit;");
  // Units are allowed for the nested compilation although the script's options do not ask for it;
  // the check below shows that the flag is put back.
  EXPECT_NE(std::find(engine.log.begin(), engine.log.end(), "comp.Compile unit=1"), engine.log.end());
  EXPECT_FALSE(engine.compiler->Flags().allowUnit);  // restored afterwards
}

TEST_F(FacadeSequence, VerifyExportAsksTheHandler) {
  EXPECT_TRUE(script.CompileScript());
  script.OnVerifyProc = [](TPSScript&, TPSInternalProcedure*, std::string_view decl, bool& error) {
    // The handler refuses through its reference parameter. The first compilation succeeded without
    // a handler, so the failure below comes from this one declaration, passed on as text.
    error = decl == "procedure P;";
  };
  EXPECT_FALSE(script.CompileScript());
}

TEST_F(FacadeSequence, BindingNeedsALoadedVariable) {
  engine.executor->globals = {"SELF"};
  // No object stands behind this address. It is there to be compared, so nothing on the way may
  // follow the pointer.
  auto* object = reinterpret_cast<TObject*>(0x1000);
  // The name is already among the executor's globals, so this false is due to the missing loaded
  // script and not to an unknown name.
  EXPECT_FALSE(script.BindHostVariable("SELF", object));  // nothing loaded yet
  ASSERT_TRUE(script.CompileScript());
  EXPECT_TRUE(script.BindHostVariable("SELF", object));
  EXPECT_EQ(engine.executor->bound, object);
  EXPECT_FALSE(script.BindHostVariable("APPLICATION", object));
}

TEST_F(FacadeSequence, NotificationVariantsNeedHandlers) {
  // Raw aligned bytes stand in for a Variant; the handlers below look at the name and leave the
  // value alone.
  alignas(16) unsigned char storage[16] = {};
  auto& v = reinterpret_cast<Variant&>(storage);
  try {
    // Goes through the hook in the executor. Without an owner's handler the access must raise
    // instead of leaving the value silently unread.
    engine.executor->readVariant("x", v);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unable to read variant");
  }
  try {
    engine.executor->writeVariant("x", v);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unable to write variant");
  }
  std::string read, written;
  script.OnGetNotificationVariant = [&](TPSScript&, std::string_view n, Variant&) { read = n; };
  script.OnSetNotificationVariant = [&](TPSScript&, std::string_view n, const Variant&) { written = n; };
  engine.executor->readVariant("r", v);
  engine.executor->writeVariant("w", v);
  EXPECT_EQ(read, "r");
  EXPECT_EQ(written, "w");
}

TEST_F(FacadeSequence, PreprocessorPathRunsBeforeTheCompilerAndMovesMessagesIntoTheirFiles) {
  script.UsePreProcessor = true;
  script.SetMainFileName("main");
  script.Defines = {"Y"};
  // Directives are replaced by blanks of equal length: 10 for the IFDEF, then the included text,
  // then 8 + 8 for the include directive and the ENDIF. This gives the runs of 10 and 16 blanks in
  // expectedText.
  script.Script() = {"{$IFDEF Y}{$I inc}{$ENDIF}", "end."};
  script.OnNeedFile = [this](TPSScript&, const std::string& origin, std::string& fileName, std::string& output) {
    Record("OnNeedFile " + origin + ">" + fileName);
    output = "a\nbc";
    // The changed name is the one that messages use, so the hint below names resolved.inc and not
    // inc.
    fileName = "resolved.inc";
    return true;
  };
  script.OnProcessDirective = [this](TPSPreProcessor&, TPSPascalPreProcessorParser&, bool active,
                                     const std::string& name, const std::string& param, bool&) {
    Record("OnProcessDirective " + name + " " + param + (active ? " +" : " -"));
  };
  // The compiler's messages stand at "c" of the included text.
  const std::string expectedText = std::string(10, ' ') + "a\nbc" + std::string(16, ' ') + "\nend.\n";
  // The position is 13 in the joined text: 10 blanks, then "a", a line feed and "b". In the
  // included text the same "c" has offset 3, row 2, column 2, as the last two checks expect.
  engine.compiler->messagePos = static_cast<std::int32_t>(expectedText.find('c'));
  engine.compiler->hints = {"X"};
  // While the text compiles, the compiler's line map reads the same line information.
  std::string file;
  // Goes in as 31, the place of "end" in the joined text, and comes back as 27 in the main file:
  // 26 characters of the first line and a line feed, hence row 2, column 1.
  std::uint32_t pos = static_cast<std::uint32_t>(expectedText.find("end")), row = 0, col = 0;
  script.OnCompile = [&](TPSScript&) {
    Record("OnCompile");
    ASSERT_TRUE(engine.compiler->lineMap);
    engine.compiler->lineMap(file, pos, row, col);
  };
  ASSERT_TRUE(script.CompileScript());
  EXPECT_EQ(file, "main");
  EXPECT_EQ(pos, 27u);
  EXPECT_EQ(row, 2u);
  EXPECT_EQ(col, 1u);
  // Preprocessing takes place after the executor is prepared and before the compiler starts. ENDIF
  // has an empty parameter, which leaves two blanks before the plus sign.
  const Log expected = {
      "exec.Clear", "exec.ResetError", "exec.ClearSpecialImports", "exec.ResetNatives",
      "new ClassImporter",
      "A.ExecImport1", "B.ExecImport1", "OnExecImport", "A.ExecImport2", "B.ExecImport2",
      "exec.RegisterClassImporter",
      "A.ExecOnUses", "B.ExecOnUses",
      "comp.SetFlags 0000",
      "comp.ClearResults",
      "comp.SetLineMap on",
      "OnProcessDirective IFDEF Y +",
      "OnProcessDirective I inc +",
      "OnNeedFile main>inc",
      "OnProcessDirective ENDIF  +",
      "comp.Compile",
      "A.CompOnUses", "B.CompOnUses", "A.CompileImport1", "B.CompileImport1",
      "OnCompImport open=1",
      "A.CompileImport2", "B.CompileImport2", "OnCompile",
      "exec.LoadCompiled CODE", "exec.LoadDebugData DEBUG",
  };
  EXPECT_EQ(engine.log, expected);
  EXPECT_EQ(engine.compiler->lastText, expectedText);
  ASSERT_EQ(script.MessageCount(), 1u);
  EXPECT_EQ(script.MessageAt(0)->FullText(), "[Hint] resolved.inc(2:2): Variable 'X' never used");
  EXPECT_EQ(script.MessageAt(0)->Pos(), 3);
}

TEST_F(FacadeSequence, PreprocessorFailureIsOneErrorAtTheDirectiveAndNoException) {
  engine.compiler->hints = {"OLD"};
  ASSERT_TRUE(script.CompileScript());  // leaves a message and an output behind
  script.UsePreProcessor = true;
  script.SetMainFileName("m.brnScript");
  script.Script() = {"begin", "  {$I missing.inc}", "end."};
  engine.log.clear();
  EXPECT_FALSE(script.CompileScript());
  // With a start position of 0, rfind finds a match only at the beginning, so no log line may
  // begin with "comp.Compile".
  for (const auto& line : engine.log) EXPECT_NE(line.rfind("comp.Compile", 0), 0u) << line;
  // The "OLD" hint of the first compilation must be gone, although the compiler never ran to
  // replace it.
  ASSERT_EQ(script.MessageCount(), 1u);
  const auto* error = dynamic_cast<const TPSPascalCompilerError*>(script.MessageAt(0));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Code(), ecCustomError);
  EXPECT_EQ(error->FullText(),
            "[Error] m.brnScript(2:3): Unable to find file 'missing.inc' used from 'm.brnScript'");
  // "begin" and its line feed take 6 characters and two blanks follow, so the directive starts at
  // offset 8, which is row 2, column 3.
  EXPECT_EQ(error->Pos(), 8);
  std::string data;
  EXPECT_THROW(script.ReadCompiledCode(data), Exception);  // nothing of the earlier compilation stays

  // An owner's include handler that throws is reported the same way.
  script.OnNeedFile = [](TPSScript&, const std::string&, std::string&, std::string&) -> bool {
    throw Exception("handler failed");
  };
  EXPECT_FALSE(script.CompileScript());
  ASSERT_EQ(script.MessageCount(), 1u);
  EXPECT_EQ(script.MessageAt(0)->ShortText(), "handler failed");
}

TEST_F(FacadeSequence, UnknownUnitGoesThroughThePreprocessorUnderItsOwnName) {
  script.UsePreProcessor = true;
  script.SetMainFileName("main");
  script.Defines = {"UNITS"};
  script.Script() = {"begin end."};
  engine.compiler->unitsToUse = {"SYSTEM", "MYUNIT"};
  engine.compiler->hints = {"X"};
  engine.compiler->messagePos = 1;
  script.OnFindUnknownFile = [](TPSScript&, const std::string&, std::string& fileName, std::string& output) {
    // The name set here belongs to the unit's text; the hint of the main text must still be
    // reported under "main".
    fileName = "myunit.brnInc";
    output = "{$IFDEF UNITS}unit MyUnit;{$ENDIF}";
    return true;
  };
  EXPECT_TRUE(script.CompileScript());
  // The defines of the script also apply to the unit, so its text survives. The IFDEF directive
  // leaves 14 blanks and the ENDIF 8.
  EXPECT_EQ(engine.compiler->lastText, std::string(14, ' ') + "unit MyUnit;" + std::string(8, ' '));
  // The main text's messages are still mapped through the main text's line information.
  ASSERT_EQ(script.MessageCount(), 1u);
  EXPECT_EQ(script.MessageAt(0)->ModuleName(), "main");

  script.OnFindUnknownFile = [](TPSScript&, const std::string&, std::string&, std::string& output) {
    // A lone ENDIF makes the unit's own preprocessing fail. The file name is left alone this time,
    // so the error carries the requested name MYUNIT.
    output = "{$ENDIF}";
    return true;
  };
  EXPECT_FALSE(script.CompileScript());
  // Further messages may follow the first, so only a minimum is demanded.
  ASSERT_GE(script.MessageCount(), 1u);
  EXPECT_EQ(script.MessageAt(0)->FullText(), "[Error] MYUNIT(1:1): No IFDEF for ENDIF at 1:1");
}

TEST(FacadePlugins, DestroyedPluginLeavesEveryItemThatHeldIt) {
  FakeEngine engine;
  TPSScript script(engine.Parts());
  auto keep = std::make_unique<TPSCustomPlugin>("Keep");
  auto gone = std::make_unique<TPSCustomPlugin>("Gone");
  script.Plugins().Add(gone.get());
  script.Plugins().Add(keep.get());
  script.Plugins().Add(gone.get());
  script.Plugins().Add(nullptr);
  // Of the items Gone, Keep, Gone and the empty one, both that held the plugin must go. Keep moves
  // to index 0, and the empty item stays and shows as "<nil>".
  gone.reset();
  ASSERT_EQ(script.Plugins().Count(), 2u);
  EXPECT_EQ(script.Plugins().Item(0).DisplayName(), "Keep");
  EXPECT_EQ(script.Plugins().Item(1).DisplayName(), "<nil>");

  TPSPluginItem& copy = script.Plugins().Add();
  // Assign makes both items refer to the same plugin; the test keeps ownership of it.
  copy.Assign(script.Plugins().Item(0));
  EXPECT_EQ(copy.Plugin(), keep.get());
}

TEST(FacadePlugins, PluginOutlivingItsFacadeDoesNotCallBack) {
  auto plugin = std::make_unique<TPSCustomPlugin>("P");
  {
    FakeEngine engine;
    TPSScript script(engine.Parts());
    // The end of this block destroys the facade before the plugin, the reverse of the fixture's
    // order, so the facade has to remove itself from the plugin's knowledge.
    script.Plugins().Add(plugin.get());
  }
  plugin.reset();  // must not touch the destroyed facade (AddressSanitizer would tell)
  SUCCEED();
}

}  // namespace
}  // namespace brn
