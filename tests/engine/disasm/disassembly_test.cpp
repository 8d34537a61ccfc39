/*
 * Checks the text that the disassembler produces for a compiled script. Tests fill ContainerTables
 * with types, variables and procedures, and code is assembled byte by byte with Bytes. Show turns
 * the tables into container bytes with WriteContainer and disassembles those, so writer, reader
 * and disassembler all take part. Expected output is compared down to the line ends. The later
 * tests cover code that cannot be shown, limits on the text length, and randomly damaged
 * containers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/disasm/uPSDisassembly.h"
#include "engine/util/container_reader.h"
#include "engine/util/container_writer.h"
#include "tests/engine/util/container_bytes.h"

namespace brn {
namespace {

using test::Bytes;

// The last line gets its CR LF as well, so the result can be compared directly with a whole
// disassembly.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// An empty export name means that the procedure has no export at all.
ProcEntry Internal(std::string code, std::string exportName = "", std::string exportDecl = "") {
  ProcEntry proc;
  proc.codeBlock = std::move(code);
  // This has to be read before the next line moves the name away.
  proc.hasExport = !exportName.empty();
  proc.exportName = std::move(exportName);
  proc.exportDecl = std::move(exportDecl);
  return proc;
}

// Whether a declaration exists is passed separately from its text, since the listing heads the
// line with \"External Decl:\" or \"External:\" accordingly.
ProcEntry External(std::string name, bool hasDecl, std::string decl) {
  ProcEntry proc;
  proc.external = true;
  proc.name = std::move(name);
  proc.hasDecl = hasDecl;
  proc.decl = std::move(decl);
  return proc;
}

// A failed disassembly is recorded without stopping, so the caller's comparison still runs and
// shows the text that came out.
std::string Show(const ContainerTables& tables) {
  std::string text;
  EXPECT_TRUE(Disassemble(WriteContainer(tables), text));
  return text;
}

TEST(Disassemble, AnEmptyScriptShowsItsTypesNoVariablesAndALoneRet) {
  ContainerTables tables;
  tables.mainProcNo = 0;
  // One type entry left at its defaults, which the listing shows as U8.
  tables.types.resize(1);
  tables.procs = {Internal("", "!MAIN", "-1")};
  EXPECT_EQ(Show(tables), Lines({"[TYPES]", "Type [0]: U8", "[VARS]", "[PROCS]", "Proc [0] Export: !MAIN -1", " [0] RET"}));
}

// One type of every stored kind; the numbers are used by the code below.
ContainerTables GoldenTables() {
  ContainerTables t;
  // The place in this list is the type number, so moving an entry would change what the field,
  // element and constant types in the tests refer to.
  const BaseType bases[] = {btU8,      btS8,         btU16,      btS16,  btU32,      btS32,      btSingle,
                            btDouble,  btExtended,   btString,   btRecord, btArray,  btPointer,  btPChar,
                            btVariant, btS64,        btChar,     btWideString, btWideChar, btProcPtr,
                            btStaticArray, btSet,    btCurrency, btClass, btInterface, btUnicodeString};
  for (BaseType base : bases) {
    t.types.push_back(TypeEntry());
    t.types.back().base = base;
  }
  t.types[9].exported = true;
  t.types[9].exportName = "STR";
  // Type 10 is a record of types 0 and 9, and type 11 an array of type 10, so the listing has to
  // spell out a name nested two levels deep.
  t.types[10].fieldTypes = {0, 9};
  t.types[11].elementType = 10;
  t.types[19].paramDecl = std::string("\x01\x00", 2);
  t.types[20].elementType = 0;
  t.types[20].elementCount = 3;
  // Nine bits take two bytes, which is why a constant of type 21 in the code below carries two.
  t.types[21].bitSize = 9;
  t.types[23].className = "TFOO";
  t.types[23].exported = true;
  t.types[23].exportName = "TFOO";
  t.types[24].exported = true;
  t.types[24].exportName = "IDISPATCH";
  t.vars = {{9, true, "S"}, {0, false, ""}};
  return t;
}

// Takes the first 10 bytes of a long double, which are its whole value where the compiler uses the
// 80-bit x87 format.
std::string ExtendedBytes(long double value) {
  std::string bytes(10, '\0');
  std::memcpy(bytes.data(), &value, 10);
  return bytes;
}
std::string FloatBytes(float value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }
std::string DoubleBytes(double value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// Code and its expected lines, assembled side by side; positions come from the assembled bytes.
class Listing {
 public:
  // The offset must be taken before the code is appended: the label is where the instruction
  // starts, not where it ends.
  void Add(const Bytes& instruction, const std::string& text) {
    lines_.push_back(" [" + std::to_string(code_.size()) + "] " + text);
    code_.append(instruction);
  }
  // The offset at which the next instruction will start. The test pins it ahead of jumps whose
  // targets are written out by hand.
  std::size_t Here() const { return code_.size(); }
  std::string Code() const { return code_.str(); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  Bytes code_;
  std::vector<std::string> lines_;
};

// Variable operands share one number range. Small numbers are globals, and numbers around this
// bias are stack slots relative to the frame base: kLocal + 1 shows as Base[1] and kLocal - 1 as
// Base[-1].
constexpr std::uint32_t kLocal = kStackBaseBias;

// Each instruction is added together with its expected line. The number after // is the count of
// pushed values, followed from one instruction to the next, so inserting a push or pop changes the
// expected text of all later ones.
TEST(Disassemble, ShowsEveryOpcodeOperandKindAndConstantType) {
  Listing main;
  auto b = [] { return Bytes(); };
  main.Add(b().u8(opAssign).var(0).konst(0).u8(200), "ASSIGN GlobalVar[0], [200]");
  main.Add(b().u8(opCalc).u8(calcMod).var(kLocal + 1).konst(1).u8(0xFD), "CALC Base[1] MOD [-3]");
  main.Add(b().u8(opPush).konst(2).u16(65535), "PUSH [65535] // 1");
  main.Add(b().u8(opPushVar).var(kLocal - 1), "PUSHVAR Base[-1] // 2");
  main.Add(b().u8(opPop), "POP // 1");
  main.Add(b().u8(opCall).u32(0), "CALL 0");
  main.Add(b().u8(opGoto).u32(0), "GOTO currpos + 0 [50]");
  ASSERT_EQ(main.Here(), 50u);
  // Jump distances count from the end of the instruction and are printed unsigned. This one starts
  // at 50 and is 10 bytes long, so -50 leads to 60 - 50 = 10, while the distance itself shows as
  // 2^32 - 50.
  main.Add(b().u8(opCondGoto).u32(static_cast<std::uint32_t>(-50)).var(1), "COND_GOTO currpos + 4294967246 GlobalVar[1] [10]");
  main.Add(b().u8(opCondNotGoto).u32(3).konst(3).u16(0xFFFE), "COND_NOT_GOTO currpos + 3 [-2] [75]");
  main.Add(b().u8(opRet), "RET");
  main.Add(b().u8(opSetStackType).u32(5).u32(7), "SETSTACKTYPE Base[5] 7");
  main.Add(b().u8(opPushType).u32(11), "PUSHTYPE 11(Array of Record(U8,String)) // 2");
  main.Add(b().u8(opCompare).u8(cmpGreaterEqual).var(1).konst(4).u32(4000000000u).konst(5).u32(static_cast<std::uint32_t>(-7)),
           "COMPARE into GlobalVar[1]: [4000000000] >= [-7]");
  main.Add(b().u8(opCallVar).konst(19).u32(3), "CALLVAR [PROC: 3]");
  main.Add(b().u8(opSetPointer).var(kLocal + 3).elem(0, 1), "SETPOINTER Base[3]: GlobalVar[0].[1]");
  main.Add(b().u8(opBoolNot).elemVar(kLocal + 2, 1), "BNOT Base[2].GlobalVar[1]");
  main.Add(b().u8(opMinus).konst(6).raw(FloatBytes(1.5f)), "MINUS [1.5]");
  main.Add(b().u8(opSetFlag).var(1).u8(0), "SETFLAG GlobalVar[1]");
  // The closing byte decides about the negation: 1 adds NOT, and 0 in the line before leaves it
  // out.
  main.Add(b().u8(opSetFlag).konst(7).raw(DoubleBytes(0.1)).u8(1), "SETFLAG NOT [0.1]");
  ASSERT_EQ(main.Here(), 179u);
  // Starts at 179 and takes 5 bytes, so the target is 184 - 179 = 5.
  main.Add(b().u8(opFlagGoto).u32(static_cast<std::uint32_t>(-179)), "FLAGGOTO currpos + 4294967117 [5]");
  main.Add(b().u8(opPushException).u32(kNoHandler).u32(10).u32(kNoHandler).u32(20),
           "PUSHEXCEPTION 4294967295 10 4294967295 20");
  main.Add(b().u8(opPopException).u8(ebLeave), "POPEXCEPTION 4");
  main.Add(b().u8(opIntNot).konst(8).raw(ExtendedBytes(-2.5L)), "INOT [-2.5]");
  main.Add(b().u8(opSetCopyPointer).var(kLocal + 4).konst(9).text("it's"), "SETCOPYPOINTER Base[4]: ['it''s']");
  main.Add(b().u8(opInc).konst(15).u64(static_cast<std::uint64_t>(-9000000000LL)), "INC [-9000000000]");
  main.Add(b().u8(opDec).konst(16).u8('A'), "DEC [#65]");
  // The wide string stores its length in 16-bit units, here 2, and is shown as UTF-8: E9 becomes
  // C3 A9 and 20AC becomes E2 82 AC.
  main.Add(b().u8(opAssign).konst(13).text("a\nb").konst(17).u32(2).u16(0xE9).u16(0x20AC),
           "ASSIGN ['a'#10'b'], ['\xC3\xA9\xE2\x82\xAC']");
  main.Add(b().u8(opPush).konst(18).u16(0x263A), "PUSH [#9786] // 3");
  // A set constant is shown as its raw bytes in the style of a string: the quote character is
  // doubled, and the byte 1 is written as a number.
  main.Add(b().u8(opPush).konst(21).u8('\'').u8(1), "PUSH [''''#1] // 4");
  // Constants the disassembler does not show: only the type number is read.
  main.Add(b().u8(opPush).konst(25), "PUSH [] // 5");   // UnicodeString
  main.Add(b().u8(opPush).konst(22), "PUSH [] // 6");   // Currency
  main.Add(b().u8(opPush).konst(99), "PUSH [] // 7");   // no such type
  main.Add(b().u8(opPush).konst(24), "PUSH [] // 8");   // Interface
  main.Add(b().u8(opAssign).u8(7).var(1), "ASSIGN , GlobalVar[1]");  // a bad kind is its byte alone
  main.Add(b().u8(opCalc).u8(calcXor).elem(kLocal, 0).var(0), "CALC Base[0].[0] XOR GlobalVar[0]");
  // The two jumps that follow are worked out from 348: the first ends at 353 and leads to 355, the
  // second ends at 358 and leads back to 5.
  ASSERT_EQ(main.Here(), 348u);
  main.Add(b().u8(opPopGoto).u32(2), "POP/GOTO currpos + 2 [355]");
  main.Add(b().u8(opPop2Goto).u32(static_cast<std::uint32_t>(-353)), "POP2/GOTO currpos + 4294966943 [5]");
  // Eight values were pushed and this is the first plain pop since, hence 7; the two popping jumps
  // above leave the shown count alone.
  main.Add(b().u8(opPop), "POP // 7");
  const char* calcTexts[] = {"+", "-", "*", "/", "MOD", "SHL", "SHR", "AND", "OR", "XOR"};
  // The loop index is the operation code in the instruction as well as the index of its text, so
  // the array must stay in the order of the codes.
  for (std::uint8_t op = 0; op < 10; ++op)
    main.Add(b().u8(opCalc).u8(op).var(0).var(1), std::string("CALC GlobalVar[0] ") + calcTexts[op] + " GlobalVar[1]");
  const char* compareTexts[] = {">=", "<=", ">", "<", "<>", "="};
  for (std::uint8_t op = 0; op < 6; ++op)
    main.Add(b().u8(opCompare).u8(op).var(0).var(0).var(1),
             std::string("COMPARE into GlobalVar[0]: GlobalVar[0] ") + compareTexts[op] + " GlobalVar[1]");
  main.Add(b().u8(opRet), "RET");

  ContainerTables tables = GoldenTables();
  tables.mainProcNo = 3;
  // The main code must be entry 3 to agree with mainProcNo. The fifth entry has the unknown opcode
  // 27, after which its RET is not listed, and the last has no code and still shows a RET. The
  // count of pushed values starts afresh in each procedure: the push in the fifth shows 1.
  tables.procs = {
      External("WRITELN", true, std::string("\x01\x00\x01", 3)),
      External("", true, "class:T\\B\x80\xC8"),
      External("NOPE", false, ""),
      Internal(main.Code(), "!MAIN", "-1"),
      Internal(Bytes().u8(opPush).var(0).u8(27).u8(opRet).str()),
      Internal("", "F", "6 @10 !6"),
  };

  std::vector<std::string> expected = {
      "[TYPES]",
      "Type [0]: U8",
      "Type [1]: S8",
      "Type [2]: U16",
      "Type [3]: S16",
      "Type [4]: U32",
      "Type [5]: S32",
      "Type [6]: Single",
      "Type [7]: Double",
      "Type [8]: Extended",
      "Type [9]: String Export: STR",
      "Type [10]: Record(U8,String)",
      "Type [11]: Array of Record(U8,String)",
      "Type [12]: Pointer",
      "Type [13]: PChar",
      "Type [14]: Variant",
      "Type [15]: S64",
      "Type [16]: Char",
      "Type [17]: WideString",
      "Type [18]: WideChar",
      "Type [19]: ProcPtr",
      "Type [20]: StaticArray[3] of U8",
      "Type [21]: Set",
      "Type [22]: Currency",
      "Type [23]: Class Export: TFOO",
      "Type [24]: Interface Export: IDISPATCH",
      "Type [25]: UnicodeString",
      "[VARS]",
      "Var [0]: 9 String STR",  // the type's export name, not the variable's
      "Var [1]: 0 U8 ",
      "[PROCS]",
      "Proc [0]: External Decl: \\01\\00\\01 WRITELN",
      "Proc [1]: External Decl: class:T\\\\B\x80\\C8 ",
      "Proc [2]: External: NOPE",
      "Proc [3] Export: !MAIN -1",
  };
  expected.insert(expected.end(), main.Lines().begin(), main.Lines().end());
  const std::vector<std::string> rest = {"Proc [4]", " [0] PUSH GlobalVar[0] // 1", " Disasm Error",
                                         "Proc [5] Export: F 6 @10 !6", " [0] RET"};
  expected.insert(expected.end(), rest.begin(), rest.end());

  const std::string text = Show(tables);
  // Line by line first, for a readable failure.
  std::vector<std::string> got;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    got.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i)
    EXPECT_EQ(i < got.size() ? got[i] : "<none>", i < expected.size() ? expected[i] : "<none>") << "line " << i;
  EXPECT_EQ(text, Lines(expected));
}

TEST(Disassemble, StopsAProcedureAtWhatItCannotShow) {
  // An unknown opcode adds an error line, while a bad operation code or an operand that cannot be
  // read ends the procedure without one. Either way the broken instruction is not listed. In the
  // first case the POP on an empty count wraps round to 2^32 - 1.
  struct Case {
    std::string what;
    Bytes code;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"unknown opcode", Bytes().u8(opPop).u8(27).u8(opRet), {" [0] POP // 4294967295", " Disasm Error"}},
      {"the no-op 255", Bytes().u8(255).u8(opRet), {" Disasm Error"}},
      {"CALC code 10", Bytes().u8(opInc).var(0).u8(opCalc).u8(10).var(0).var(1).u8(opRet), {" [0] INC GlobalVar[0]"}},
      {"membership test", Bytes().u8(opCompare).u8(cmpIn).var(0).var(1).var(2).u8(opRet), {}},
      {"class test", Bytes().u8(opCompare).u8(cmpIs).var(0).var(1).var(2).u8(opRet), {}},
      {"COMPARE code 200", Bytes().u8(opCompare).u8(200).var(0).var(1).var(2).u8(opRet), {}},
      {"code ends in an operand", Bytes().u8(opRet).u8(opAssign).var(0).u8(OperandVariable).u16(1), {" [0] RET"}},
      {"string constant runs past the end", Bytes().u8(opPush).konst(0).u32(10).raw("abc"), {}},
  };
  for (const Case& c : cases) {
    ContainerTables tables;
    tables.types.resize(1);
    // Makes type 0 a string, which the last case needs: its constant announces 10 characters and
    // only 3 follow.
    tables.types[0].base = btString;
    tables.procs = {Internal(c.code.str()), Internal(Bytes().u8(opRet).str())};
    std::vector<std::string> expected = {"[TYPES]", "Type [0]: String", "[VARS]", "[PROCS]", "Proc [0]"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.insert(expected.end(), {"Proc [1]", " [0] RET"});  // the next procedure is shown again
    EXPECT_EQ(Show(tables), Lines(expected)) << c.what;
  }
}

TEST(Disassemble, QuotesTextsAndEscapesDeclarations) {
  // Views with an explicit length are used where the text holds a zero byte, since a plain literal
  // would end there.
  struct Case {
    std::string_view in, out;
  };
  // Control characters leave the quotes and become # with their decimal code, and empty pieces
  // between them are dropped: CR LF gives #13#10 with no quotes. The bytes 7F and FF count as
  // ordinary characters.
  const Case quoted[] = {
      {"", "''"},
      {"it's", "'it''s'"},
      {"a\nb", "'a'#10'b'"},
      {"\r\n", "#13#10"},
      {std::string_view("\0x", 2), "#0'x'"},
      {"'", "''''"},
      {"\x7F\xFF", "'\x7F\xFF'"},
  };
  for (const Case& c : quoted) EXPECT_EQ(QuotedText(c.in), c.out) << c.out;
  // Bytes below 20 and above 80 hexadecimal become a backslash and two digits; 80 itself stays as
  // it is. The backslash is doubled so that it cannot be taken for the start of such an escape.
  const Case escaped[] = {
      {std::string_view("\x01\x00\x01", 3), "\\01\\00\\01"},
      {"a\\b", "a\\\\b"},
      {" ~\x7F\x80", " ~\x7F\x80"},
      {"\x1F\x81\xFF", "\\1F\\81\\FF"},
  };
  for (const Case& c : escaped) EXPECT_EQ(EscapedDecl(c.in), c.out) << c.out;
}

TEST(Disassemble, FloatConstantsUseTheShortestTextAndNaNaForUnformattableExtendeds) {
  ContainerTables tables;
  tables.types.resize(3);
  tables.types[0].base = btSingle;
  tables.types[1].base = btDouble;
  tables.types[2].base = btExtended;
  Bytes unnormal;  // exponent set, integer bit clear: no value
  // The low 64 bits are the significand, whose top bit is the integer bit. Left clear beside a
  // nonzero exponent, it gives a pattern the x87 treats as invalid.
  unnormal.u64(0x4000000000000000ull).u16(0x3FFF);
  Bytes code;
  code.u8(opPush).konst(0).raw(FloatBytes(0.1f)).u8(opPush).konst(1).raw(DoubleBytes(1e300))
      .u8(opPush).konst(2).raw(ExtendedBytes(1.0L / 3)).u8(opPush).konst(2).append(unnormal)
      .u8(opPush).konst(1).raw(DoubleBytes(-0.0));
  tables.procs = {Internal(code.str())};
  const std::string text = Show(tables);
  // The single is shown with the digits it needs in its own precision; widened to double first, it
  // would print as 0.10000000149011612.
  EXPECT_NE(text.find(" [0] PUSH [0.1] // 1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("PUSH [1e+300] // 2\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("PUSH [0.33333333333333333334] // 3\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("PUSH [NaNa] // 4\r\n"), std::string::npos) << text;
  // Negative zero keeps its sign, which a comparison of values could not show because -0 equals 0.
  EXPECT_NE(text.find("PUSH [-0] // 5\r\n"), std::string::npos) << text;
}

TEST(Disassemble, AnswersFalseWithNoTextWhenTheContainerOrTheTextCannotBeMade) {
  ContainerTables tables;
  tables.types.resize(1);
  tables.procs = {Internal("", "!MAIN", "-1")};
  const std::string good = WriteContainer(tables);
  // Starting with some text shows that a failed call clears the output instead of leaving the old
  // content in place.
  std::string text = "old";
  EXPECT_FALSE(Disassemble(good.substr(0, good.size() - 1), text));
  EXPECT_EQ(text, "");
  text = "old";
  // The full listing is 77 characters long with its line ends, so a limit of 40 refuses it and the
  // limit of 100 below lets it through.
  EXPECT_FALSE(Disassemble(good, text, DisassemblyLimits{.maxTextLength = 40}));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(Disassemble(good, text, DisassemblyLimits{.maxTextLength = 100}));

  // Each record names the one before twice: a few bytes of table, a name of 2^40 characters.
  ContainerTables nested;
  nested.types.resize(1);
  // A record's name holds both field names plus 9 characters for \"Record(\", the comma and the
  // bracket. From the 2 characters of U8 the length is 11 * 2^n - 9 at level n, so it must be
  // limited while the text is built.
  for (std::uint32_t i = 1; i <= 40; ++i) {
    nested.types.push_back(TypeEntry());
    nested.types.back().base = btRecord;
    nested.types.back().fieldTypes = {i - 1, i - 1};
  }
  text = "old";
  EXPECT_FALSE(Disassemble(WriteContainer(nested), text));
  EXPECT_EQ(text, "");
  // Leaves levels 0 to 11; the longest name then has 11 * 2048 - 9 = 22519 characters.
  nested.types.resize(12);  // names of about 22 KiB are fine
  EXPECT_TRUE(Disassemble(WriteContainer(nested), text));
}

// Mutated containers: whatever the reader accepts, the disassembler shows, and what it read
// survives writing and reading again. Run under the sanitizers this also checks that no mutation
// makes either read outside the bytes.
TEST(Disassemble, MutatedContainersAreReadShownAndRewrittenConsistently) {
  ContainerTables tables = GoldenTables();
  tables.procs = {External("WRITELN", true, std::string("\x01\x00", 2)),
                  Internal(Bytes().u8(opPush).konst(9).text("x").u8(opCalc).u8(calcAdd).var(0).konst(21).u16(3)
                               .u8(opCompare).u8(cmpLess).var(1).elem(0, 1).elemVar(kLocal + 1, 0).u8(opPop)
                               .u8(opRet).str(),
                           "!MAIN", "-1")};
  // Gives the class type an attribute with a string value and a byte value, so the damage can also
  // strike that part of the container.
  tables.types[23].attributes = {{"A", {{9, "text"}, {0, "\x05"}}}};
  tables.mainProcNo = 1;
  const std::string base = WriteContainer(tables);
  const std::uint32_t words[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x40000000u, 0x60000000u};
  // The seed is fixed and the generator's output is laid down by the C++ standard, so the round
  // number in a failure message leads back to the same damaged bytes.
  std::mt19937 rng(20240611);
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = base;
    const int edits = 1 + static_cast<int>(rng() % 3);
    // A cut can leave nothing but the header. The size check then ends the edits, as the remainder
    // in the next line would otherwise be taken by zero.
    for (int e = 0; e < edits && bytes.size() > kHeaderSize; ++e) {
      // The edits stay behind the header, so the rounds are spent on the tables and the code.
      const std::size_t at = kHeaderSize + rng() % (bytes.size() - kHeaderSize);
      switch (rng() % 4) {
        case 0: bytes[at] = static_cast<char>(rng()); break;
        case 1: bytes[at] = static_cast<char>(rng() % 32); break;
        case 2:
          // A whole word is written only where four bytes are left; near the end this edit does
          // nothing.
          if (at + 4 <= bytes.size()) {
            const std::uint32_t w = words[rng() % std::size(words)];
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(w >> (8 * i));
          }
          break;
        case 3: bytes.resize(at); break;
      }
    }
    ContainerTables read;
    const ReadStatus status = ReadContainer(bytes, read);
    std::string text;
    // Only a container that the reader refuses may make the disassembler fail. Broken code inside
    // a readable container just shortens the listing of its procedure.
    ASSERT_EQ(Disassemble(bytes, text), status.ok) << "round " << round;
    if (!status.ok) continue;
    ++loaded;
    ContainerTables again;
    const std::string rewritten = WriteContainer(read);
    ASSERT_TRUE(ReadContainer(rewritten, again).ok) << "round " << round;
    // The tables are compared and not the bytes, since the writer need not reproduce the damaged
    // input byte for byte.
    EXPECT_TRUE(again == read) << "round " << round;
    std::string textAgain;
    ASSERT_TRUE(Disassemble(rewritten, textAgain));
    EXPECT_EQ(textAgain, text) << "round " << round;
  }
  // Had the reader refused every round, the checks above would never have run and the test would
  // still pass.
  EXPECT_GT(loaded, 100);  // the property was exercised on containers that load
}

}  // namespace
}  // namespace brn
