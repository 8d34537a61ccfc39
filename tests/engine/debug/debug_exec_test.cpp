// The debug executor over scripts compiled by the real compiler: the debug information it reads,
// the position queries, the rows a host is told while a script runs, stepping and pausing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compiler/uPSCompiler.h"
#include "engine/debug/uPSDebugger.h"

namespace brn {
namespace {

// The two outputs of one compilation; the debug data refers to procedures by their number in the
// code, so the two belong together.
struct Compiled {
  std::string code, debug;
};

// Uses EXPECT and not ASSERT because a fatal assertion can only stand in a function returning
// void. After a failed compile the test goes on with whatever the outputs hold, and the printed
// source tells which script it was.
Compiled Compile(const std::string& source) {
  TPSPascalCompiler c;
  Compiled out;
  EXPECT_TRUE(c.Compile(source)) << source;
  EXPECT_TRUE(c.GetOutput(out.code));
  EXPECT_TRUE(c.GetDebugOutput(out.debug));
  return out;
}

// Copies the number as it lies in memory, which gives the least significant byte first on a
// little-endian host.
std::string Le32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// Builds one position record by hand: kind byte 4, the file name closed by byte 1, then five
// 32-bit words. With no file name that makes 1 + 1 + 20 = 22 bytes. The third word is ten times
// the row, so a reader that mixed up the two words would give a wrong row.
std::string PositionRecord(std::uint32_t procNo, std::uint32_t pos, std::uint32_t row, std::string file = "") {
  return "\4" + file + "\1" + Le32(procNo) + Le32(pos) + Le32(row * 10) + Le32(row) + Le32(1);
}

// Rows 1..n as written; every statement on a line of its own.
const char* const kCalls =
    "var s, i: Integer;\n"                  // 1
    "procedure Add(N: Integer);\n"          // 2
    "var T: Integer;\n"                     // 3
    "begin\n"                               // 4
    "  T := N * 2;\n"                       // 5
    "  s := s + T;\n"                       // 6
    "end;\n"                                // 7
    "begin\n"                               // 8
    "  s := 0;\n"                           // 9
    "  Add(1);\n"                           // 10
    "  Add(2);\n"                           // 11
    "  i := s;\n"                           // 12
    "end.\n";                               // 13

// Holds one executor per test. A test may call Load several times on it, and the collected rows
// carry on across those calls.
class DebugExecTest : public ::testing::Test {
 protected:
  // A fatal failure in here leaves Load only, not the test that called it. Passing false for
  // withDebug loads the code alone, so that a test can supply handmade debug data or do without
  // it.
  void Load(const std::string& source, bool withDebug = true) {
    const Compiled c = Compile(source);
    ASSERT_TRUE(exec.LoadCompiled(c.code)) << exec.ErrorText();
    if (withDebug) {
      ASSERT_TRUE(exec.LoadDebugData(c.debug));
    }
  }
  // Globals are numbered from 0 in the order they are declared; in kCalls 0 is s and 1 is i.
  std::int64_t Global(std::uint32_t n) { return exec.Globals().GetInt(n); }
  // Records every row the executor reports while running.
  void RecordRows() {
    exec.OnSourceLine = [this](TPSDebugExec&, const std::string&, std::uint32_t, std::uint32_t row, std::uint32_t) {
      rows.push_back(row);
    };
  }

  TPSDebugExec exec;
  std::vector<std::uint32_t> rows;
};

TEST_F(DebugExecTest, ReadsTheNamesOfProceduresGlobalsParametersAndLocals) {
  Load("var Count, Total: Integer;\n"
       "function Twice(A: Integer; var B: String): Integer;\n"
       "var Tmp, Other: Integer;\n"
       "begin Result := A * 2; end;\n"
       "begin end.\n");
  // Procedure 0 is the main block, which has an empty name, so Twice is number 1.
  EXPECT_EQ(exec.ProcNames(), (std::vector<std::string>{"", "Twice"}));
  EXPECT_EQ(exec.GlobalVarNames(), (std::vector<std::string>{"Count", "Total"}));
  const TPSProcDebugInfo* info = exec.ProcDebugInfo(1);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Proc, exec.Proc(1));
  // For a function the result comes first, which moves the declared parameters up by one: A is 1
  // and B is 2.
  EXPECT_EQ(info->ParamNames, (std::vector<std::string>{"Result", "A", "B"}));
  EXPECT_EQ(info->VarNames, (std::vector<std::string>{"Tmp", "Other"}));
  EXPECT_EQ(exec.GetProcParamName(1, 2), "B");
  EXPECT_EQ(exec.GetProcVarName(1, 1), "Other");
  // Twice has two locals, numbered 0 and 1, so index 2 is past the end and gives an empty name.
  EXPECT_EQ(exec.GetProcVarName(1, 2), "");
  EXPECT_EQ(exec.GetGlobalVarName(1), "Total");
  // The routine's statement and its block end, on row 4.
  ASSERT_EQ(info->Positions.size(), 2u);
  EXPECT_EQ(info->Positions[0].Row, 4u);
  EXPECT_EQ(info->Positions[0].Col, 7u);
  // Source positions count from 0 while columns count from 1. The first three lines take 27 + 52 +
  // 25 = 104 characters with their line ends, and the statement follows the 6 characters of
  // \"begin \", which gives 110 and column 7.
  EXPECT_EQ(info->Positions[0].SourcePosition, 110u);
  EXPECT_LT(info->Positions[0].Position, info->Positions[1].Position);
}

TEST_F(DebugExecTest, DamagedDebugDataKeepsWhatWasReadBeforeTheDamage) {
  Load("procedure P; begin end; begin end.\n", false);
  // A procedure name list: kind byte 0, then each name closed by byte 1, and a zero byte where the
  // next name would start. The first name is empty and stands for the main block, the second is P.
  const std::string names = std::string("\0", 1) + "\1" + "P\1" + std::string("\0", 1);
  const std::string rec = PositionRecord(1, 0, 3);
  // The expected counts separate three outcomes. Data that is cut short answers false but keeps
  // the complete entries before the cut. An unknown kind answers false and drops everything. A
  // record for procedure 9 is passed over and the one after it still counts.
  struct Case {
    const char* name;
    std::string data;
    bool ok;
    std::size_t procNames, positions;
  } cases[] = {
      {"whole", names + rec + PositionRecord(1, 5, 4), true, 2, 2},
      {"cut inside a position record", names + rec + rec.substr(0, 12), false, 2, 1},
      {"cut inside a name list", names.substr(0, 3), false, 1, 0},
      {"procedure number FFFFFFFF ends the reading", names + rec + "\4\1" + Le32(0xFFFFFFFFu) + rec, true, 2, 1},
      {"unknown kind empties the tables", names + rec + "\7", false, 0, 0},
      {"record for a procedure that does not exist", names + PositionRecord(9, 0, 1) + rec, true, 2, 1},
  };
  // The same executor takes all the cases in turn, so each load must also get rid of what the case
  // before it left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exec.LoadDebugData(c.data), c.ok);
    EXPECT_EQ(exec.ProcNames().size(), c.procNames);
    const TPSProcDebugInfo* info = exec.ProcDebugInfo(1);
    // A procedure without debug information counts as having no positions, which keeps a null
    // pointer from being followed.
    EXPECT_EQ(info ? info->Positions.size() : 0u, c.positions);
  }
  // With no code loaded there are no procedures the data could belong to, so even well-formed data
  // is refused.
  TPSDebugExec empty;
  EXPECT_FALSE(empty.LoadDebugData(names + rec));
  EXPECT_TRUE(empty.ProcNames().empty());
  // Data loaded over data nobody asked about yet replaces it.
  exec.LoadDebugData(names + rec);
  ASSERT_TRUE(exec.LoadDebugData(PositionRecord(1, 7, 8)));
  // The new data has a position but no name list, and the old names are gone: loading replaces the
  // tables and does not merge into them.
  EXPECT_TRUE(exec.ProcNames().empty());
  ASSERT_NE(exec.ProcDebugInfo(1), nullptr);
  ASSERT_EQ(exec.ProcDebugInfo(1)->Positions.size(), 1u);
  EXPECT_EQ(exec.ProcDebugInfo(1)->Positions[0].Row, 8u);
  exec.LoadDebugData(names + rec);
  exec.Clear();
  EXPECT_TRUE(exec.ProcNames().empty());
  EXPECT_EQ(exec.ProcDebugInfo(1), nullptr);
}

TEST_F(DebugExecTest, PositionsOfInterleavedProceduresKeepTheirReadingOrderAndFiles) {
  Load("procedure P; begin end; begin end.\n", false);
  // Records of procedures 1 and 0 alternate, and the file name changes between records of the same
  // procedure. Each procedure must collect its own records in reading order, and an empty file
  // name must stay empty instead of taking over \"inc\" from the record before.
  ASSERT_TRUE(exec.LoadDebugData(PositionRecord(1, 0, 2, "inc") + PositionRecord(1, 3, 3) + PositionRecord(0, 0, 5) +
                                 PositionRecord(1, 8, 4, "other") + PositionRecord(0, 2, 6)));
  struct Row {
    std::uint32_t row;
    std::string file;
  };
  // Copies rows and file names out of the executor; a procedure without information gives an empty
  // list, which the size checks then report.
  auto rowsOf = [&](std::uint32_t procNo) {
    std::vector<Row> out;
    if (const TPSProcDebugInfo* info = exec.ProcDebugInfo(procNo))
      for (const TPositionData& p : info->Positions) out.push_back({p.Row, p.FileName});
    return out;
  };
  const std::vector<Row> p1 = rowsOf(1), p0 = rowsOf(0);
  ASSERT_EQ(p1.size(), 3u);
  EXPECT_EQ(p1[0].row, 2u);
  EXPECT_EQ(p1[0].file, "inc");
  EXPECT_EQ(p1[1].row, 3u);
  EXPECT_EQ(p1[1].file, "");
  EXPECT_EQ(p1[2].row, 4u);
  EXPECT_EQ(p1[2].file, "other");
  ASSERT_EQ(p0.size(), 2u);
  EXPECT_EQ(p0[0].row, 5u);
  EXPECT_EQ(p0[1].row, 6u);
  EXPECT_EQ(exec.FindPosition(1, 8)->FileName, "other");
}

TEST_F(DebugExecTest, PositionLookupsPickTheRightRecordAmongSharedPositions) {
  Load("procedure P; begin end; begin end.\n", false);
  // Rows 3 and 4 share position 4 (a statement without code before one with code); row 9 was
  // written out of order.
  exec.LoadDebugData(PositionRecord(1, 0, 2) + PositionRecord(1, 4, 3) + PositionRecord(1, 4, 4) +
                     PositionRecord(1, 20, 6) + PositionRecord(1, 10, 9));
  // At a shared position the two lookups choose differently: for 4 the exact one takes the first
  // record, row 3, and the other takes the last, row 4. Position 15 finds row 9 at position 10,
  // although that record was read after the one at 20.
  struct Case {
    std::int64_t position;
    std::uint32_t exactRow, atOrBeforeRow;  // 0: none
  } cases[] = {{0, 2, 2}, {3, 0, 2}, {4, 3, 4}, {9, 0, 4}, {10, 9, 9}, {15, 0, 9}, {20, 6, 6}, {500, 0, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const TPositionData* exact = exec.FindPosition(1, static_cast<std::uint32_t>(c.position));
    EXPECT_EQ(exact ? exact->Row : 0u, c.exactRow);
    const TPositionData* before = exec.PositionAtOrBefore(1, c.position);
    EXPECT_EQ(before ? before->Row : 0u, c.atOrBeforeRow);
  }
  // The parameter is signed and wider than a position, so a caller can pass -1 for a place before
  // the first instruction and get no record.
  EXPECT_EQ(exec.PositionAtOrBefore(1, -1), nullptr);
  EXPECT_EQ(exec.PositionAtOrBefore(0, 4), nullptr);  // no records for the main block
}

TEST_F(DebugExecTest, TellsTheHostEveryStatementAsItRuns) {
  Load(kCalls);
  RecordRows();
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  // Row 10 calls Add(1), which passes rows 5, 6 and 7, and row 11 does the same for Add(2). Rows 7
  // and 13 are the block ends, which are reported like statements; the begin lines are not.
  EXPECT_EQ(rows, (std::vector<std::uint32_t>{9, 10, 5, 6, 7, 11, 5, 6, 7, 12, 13}));
  // Add doubles its argument, so s becomes 2 and then 2 + 4 = 6, which row 12 copies to i.
  EXPECT_EQ(Global(1), 6);
  EXPECT_EQ(exec.CurrentRow(), 13u);
}

TEST_F(DebugExecTest, TracksNothingWhenDisabledOrUnobserved) {
  Load(kCalls);
  RecordRows();
  exec.DebugEnabled = false;
  exec.StepInto();  // stepping needs debug information switched on too
  ASSERT_TRUE(exec.RunMain());
  EXPECT_TRUE(rows.empty());
  // Row 0 stands for no known row, since real rows start at 1.
  EXPECT_EQ(exec.CurrentRow(), 0u);
  // The requested step did not hold up the run: it went to its end, and the executor is back in
  // the state of a loaded script.
  EXPECT_EQ(exec.Status(), ExecStatus::Loaded);

  Load(kCalls);  // no observer: no tracking
  ASSERT_TRUE(exec.RunMain());
  EXPECT_EQ(exec.CurrentRow(), 0u);
  EXPECT_EQ(Global(1), 6);
}

// A host that steps with OnIdle: at every pause it records the row and issues the next command.
struct SteppingHost {
  std::vector<char> commands;  // 'i' step into, 'o' step over, 'c' continue, 's' stop
  std::vector<std::uint32_t> pausedAt;

  // The handler keeps a pointer to this host, so the host must stay alive and in place for as long
  // as the executor can still call OnIdle.
  void Attach(TPSDebugExec& exec) {
    exec.OnIdle = [this](TPSDebugExec& e) {
      pausedAt.push_back(e.CurrentRow());
      // The row has already been added, so the size is the number of this pause counted from 1 and
      // the matching command lies one lower.
      const char c = pausedAt.size() <= commands.size() ? commands[pausedAt.size() - 1] : 'c';
      switch (c) {
        case 'i': e.StepInto(); break;
        case 'o': e.StepOver(); break;
        case 's': e.Stop(); break;
        default: e.ContinueRun(); break;
      }
    };
  }
};

TEST_F(DebugExecTest, StepIntoEntersRoutinesAndStepOverRunsThemWhole) {
  // In the third case the steps over rows 5 and 6 stay inside Add, and the step over its end on
  // row 7 has nothing left there, so it pauses at row 11 in the main block.
  struct Case {
    const char* name;
    std::vector<char> commands;
    std::vector<std::uint32_t> pausedAt;
  } cases[] = {
      {"into", {'i', 'i', 'i', 'i', 'i', 'c'}, {9, 10, 5, 6, 7, 11}},
      {"over", {'o', 'o', 'o', 'o', 'c'}, {9, 10, 11, 12, 13}},
      {"over from inside a routine returns to the caller", {'i', 'i', 'o', 'o', 'o', 'c'}, {9, 10, 5, 6, 7, 11}},
      {"stop while paused", {'i', 's'}, {9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading again gives each case a script at its start, whatever the previous one did to the
    // globals and the run.
    Load(kCalls);
    SteppingHost host{c.commands, {}};
    host.Attach(exec);
    // Asked for before the run begins, the step makes row 9 the first pause; without it the script
    // would run through and OnIdle would have nothing to record.
    exec.StepInto();  // pause at the first statement
    exec.RunMain();
    EXPECT_EQ(host.pausedAt, c.pausedAt);
    // Holds for the stopped case too: a stop ordered by the host ends the run without counting as
    // a script error.
    EXPECT_EQ(exec.ErrorCode(), ErNoError);
    EXPECT_EQ(exec.Status(), ExecStatus::Loaded);
  }
}

TEST_F(DebugExecTest, StepOverInARecursiveRoutineStaysInItsOwnFrame) {
  // Row 6 changes no value; it gives the step over the recursive call on row 5 a statement to land
  // on in the same frame.
  Load("var r: Integer;\n"                                  // 1
       "function F(N: Integer): Integer;\n"                 // 2
       "begin\n"                                            // 3
       "  if N = 0 then begin Result := 0; exit; end;\n"    // 4
       "  Result := F(N - 1) + 1;\n"                        // 5
       "  Result := Result * 1;\n"                          // 6
       "end;\n"                                             // 7
       "begin\n"                                            // 8
       "  r := F(2);\n"                                     // 9
       "end.\n");                                           // 10
  // Into F(2) at row 4, over row 4 to row 5, then over row 5: the nested F(1) and F(0) run whole
  // even though they pass the same rows in the same routine.
  SteppingHost host{{'i', 'o', 'o', 'o', 'c'}, {}};
  host.Attach(exec);
  exec.StepInto();
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  // A step that compared only the routine would pause at row 4 again, inside F(1). The pause at
  // row 6 shows that the depth of the call counts.
  EXPECT_EQ(host.pausedAt, (std::vector<std::uint32_t>{9, 4, 5, 6, 7}));
  // F(0) gives 0 and each level adds 1, so F(2) is 2.
  EXPECT_EQ(exec.Globals().GetInt(0), 2);
}

TEST_F(DebugExecTest, PauseReturnsToTheHostAndRunMainResumes) {
  Load(kCalls);
  // Pause when row 6 is reached the first time: before its statement runs.
  exec.OnSourceLine = [&](TPSDebugExec& e, const std::string&, std::uint32_t, std::uint32_t row, std::uint32_t) {
    rows.push_back(row);
    // At the first visit to row 6 the list holds 9, 10, 5, 6, so its size is 4. At the second
    // visit it is 8, and the limit keeps the script from pausing there again.
    if (row == 6 && rows.size() < 5) e.Pause();
  };
  // A pause is no failure: RunMain answers true, and only the status tells a paused run from a
  // finished one.
  ASSERT_TRUE(exec.RunMain());
  ASSERT_EQ(exec.Status(), ExecStatus::Paused);
  EXPECT_EQ(exec.DebugMode(), dmPaused);
  EXPECT_EQ(Global(0), 0);  // s := s + T has not run
  TPSSourcePosition where;
  ASSERT_TRUE(exec.CurrentSourcePosition(where));
  EXPECT_EQ(where.Row, 6u);
  EXPECT_EQ(exec.GetProcName(exec.CurrentProc()->ProcNo), "Add");

  // Stepping from the host between runs: each RunMain stops at the next line.
  exec.StepOver();
  ASSERT_TRUE(exec.RunMain());
  EXPECT_EQ(exec.Status(), ExecStatus::Paused);
  EXPECT_EQ(exec.CurrentRow(), 7u);
  // The step ran row 6 and halted before row 7, so s now holds the doubled argument of Add(1).
  EXPECT_EQ(Global(0), 2);

  exec.ContinueRun();
  ASSERT_TRUE(exec.RunMain());
  EXPECT_EQ(exec.Status(), ExecStatus::Loaded);
  EXPECT_EQ(Global(1), 6);
  // Every row was reported once: the paused one is not repeated on resuming.
  EXPECT_EQ(rows, (std::vector<std::uint32_t>{9, 10, 5, 6, 7, 11, 5, 6, 7, 12, 13}));
}

TEST_F(DebugExecTest, PositionsOfErrorsAndOfAPausedRunAreFoundWithoutTracking) {
  Load("var zero, n: Integer;\n"     // 1
       "procedure P;\n"              // 2
       "begin\n"                     // 3
       "  n := 1;\n"                 // 4
       "  n := n div zero;\n"        // 5
       "end;\n"                      // 6
       "begin\n"                     // 7
       "  P;\n"                      // 8
       "end.\n");                    // 9
  // Nothing assigns zero, so it keeps its initial value 0 and the division on row 5 fails.
  EXPECT_FALSE(exec.RunMain());
  // No observer was set, so no row was tracked during the run. The error's row is worked out
  // afterwards from the procedure and position where it happened.
  EXPECT_EQ(exec.CurrentRow(), 0u);
  TPSSourcePosition where;
  ASSERT_TRUE(exec.ErrorSourcePosition(where));
  EXPECT_EQ(where.Row, 5u);
  EXPECT_EQ(where.Col, 3u);
  EXPECT_EQ(exec.GetProcName(static_cast<std::uint32_t>(exec.ErrorProcNo())), "P");

  // Without debug information nothing is known.
  Load("var zero, n: Integer; begin n := n div zero; end.", false);
  EXPECT_FALSE(exec.RunMain());
  // Loading the second script also discarded the debug tables of the first; otherwise a row of the
  // old script could be given here.
  EXPECT_FALSE(exec.ErrorSourcePosition(where));
}

}  // namespace
}  // namespace brn
