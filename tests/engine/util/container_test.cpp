/*
 * Pins the container format from both sides: the writer's output is compared with hand-assembled
 * bytes and read back, and damaged containers must fail with a definite error code. SampleTables
 * and SampleBytes describe one container as structures and as bytes, so a change to either needs
 * the matching change in the other. The malformed cases are lists of byte strings with expected
 * codes, which ExpectOutcomes runs through ReadContainer. The opcode and type tables, the error
 * texts and DecodeInstruction have tests of their own, the decoder in both its Run and Show modes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/util/container_reader.h"
#include "engine/util/container_writer.h"
#include "engine/util/exec_errors.h"
#include "engine/util/opcodes.h"
#include "tests/engine/util/container_bytes.h"

namespace brn {
namespace {

using test::Bytes;

// ---- The tables ----

TEST(OpcodeTable, EveryRowsSlotsFitItsLineShapeAndFlow) {
  using S = OperandSlot;
  // Collects the mnemonics seen so far, so that a second row with the same one is caught when its
  // insert fails.
  std::set<std::string_view> mnemonics;
  int known = 0;
  for (int byte = 0; byte < 256; ++byte) {
    const OpcodeInfo& info = kOpcodeTable[byte];
    // An unknown row must also be invisible through FindOpcode, which reports it as a null
    // pointer.
    if (!info.known) {
      EXPECT_EQ(FindOpcode(static_cast<std::uint8_t>(byte)), nullptr);
      continue;
    }
    ++known;
    SCOPED_TRACE(byte);
    EXPECT_EQ(info.code, byte);
    const std::vector<S> slots(info.slots.begin(), info.slots.begin() + info.slotCount);
    // Slots past slotCount have to be None and those before it must not be, so slotCount and the
    // slot array cannot disagree.
    for (std::size_t i = info.slotCount; i < kMaxSlots; ++i) EXPECT_EQ(info.slots[i], S::None);
    for (S slot : slots) EXPECT_NE(slot, S::None);

    const bool jumps = info.flow == OpcodeFlow::Goto || info.flow == OpcodeFlow::CondGoto;
    EXPECT_EQ(info.form == DisasmForm::Jump, jumps);
    // The net stack change of a row: a push row gives 1 - 0 = 1, a pop row 0 - 1 = -1.
    const int counted = int{info.pushes} - int{info.pops};
    switch (info.form) {
      case DisasmForm::Assign:
      case DisasmForm::Pointer: EXPECT_EQ(slots, (std::vector<S>{S::Value, S::Value})); break;
      case DisasmForm::Calc: EXPECT_EQ(slots, (std::vector<S>{S::CalcOp, S::Value, S::Value})); break;
      case DisasmForm::Compare:
        EXPECT_EQ(slots, (std::vector<S>{S::CompareOp, S::Value, S::Value, S::Value}));
        break;
      case DisasmForm::Push:
        EXPECT_EQ(slots, (std::vector<S>{S::Value}));
        EXPECT_EQ(counted, 1);
        break;
      case DisasmForm::PushType:
        EXPECT_EQ(slots, (std::vector<S>{S::TypeNo}));
        EXPECT_EQ(counted, 1);
        break;
      case DisasmForm::Pop:
        EXPECT_TRUE(slots.empty());
        EXPECT_EQ(counted, -1);
        break;
      case DisasmForm::SetStackType: EXPECT_EQ(slots, (std::vector<S>{S::Word, S::Word})); break;
      case DisasmForm::SetFlag: EXPECT_EQ(slots, (std::vector<S>{S::Value, S::Negate})); break;
      case DisasmForm::Jump:
        // This check is fatal because the next line reads slots[0], which an empty list does not
        // have.
        ASSERT_FALSE(slots.empty());
        EXPECT_EQ(slots[0], S::Jump);
        EXPECT_TRUE(slots.size() == 1 || (slots.size() == 2 && slots[1] == S::Value));
        break;
      case DisasmForm::Words:
        // A jump distance in a Words row would be shown as a plain number, so rows with a Jump
        // slot must use the Jump form.
        for (S slot : slots) EXPECT_NE(slot, S::Jump);
        break;
    }
    // Only the lines that show the push count, and jumps that pop, change the stack.
    if (info.form != DisasmForm::Push && info.form != DisasmForm::PushType && info.form != DisasmForm::Pop) {
      EXPECT_EQ(info.pushes, 0);
      // An unconditional jump may pop entries on its way, so its pop count is left open here; a
      // CondGoto row has to pop nothing.
      if (info.flow != OpcodeFlow::Goto) {
        EXPECT_EQ(info.pops, 0);
      }
    }
    // Opcodes that run but are not shown have no mnemonic. The rest need one that is unique, so a
    // shown line identifies its opcode.
    if (info.use == OpcodeUse::RunOnly) {
      EXPECT_TRUE(info.mnemonic.empty());
    } else {
      EXPECT_FALSE(info.mnemonic.empty());
      EXPECT_TRUE(mnemonics.insert(info.mnemonic).second) << info.mnemonic;
    }
  }
  EXPECT_EQ(known, 28);  // 0 to 26 and 255
}

TEST(TypeFormats, ContainersHoldExactlyTheStoredCodesAndEveryShownConstantIsReadable) {
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const TypeFormat& format = TypeFormatOf(static_cast<std::uint8_t>(code));
    // Codes 1 to 28 without 15 and 27 make 26 stored codes. TypeCases feeds some of the excluded
    // ones to the reader, with and without the 0x80 bit, and expects erInvalidType.
    const bool stored = (code >= 1 && code <= 28 && code != 15 && code != 27);
    EXPECT_EQ(format.entry == TypeEntryUse::Stored, stored);
    // The rule runs one way: a constant that is shown must have an encoding to read it by, while a
    // readable one need not be shown. DecodeInstruction's unicode string cases are an example of
    // the latter.
    if (format.shown != ConstantText::None) {
      EXPECT_NE(format.constant, ValueEncoding::None);
    }
    if (!stored) {
      EXPECT_EQ(format.payload, TypePayload::None);
    }
  }
}

TEST(ErrorToText, PutsTheParameterWhereEachCodeWantsIt) {
  struct Case {
    TKVException code;
    std::string_view param;
    std::string_view text;
  };
  // Parameters with control characters are cut in front of them, so "class:TFOO" ends before its
  // CR and a parameter starting with \x01 leaves nothing. The explicit lengths keep the NUL bytes
  // in the views. A custom error is its parameter verbatim, hence "50%s done" must survive without
  // being treated as a format.
  const Case cases[] = {
      {ErNoError, "x", "No Error"},
      {erCannotImport, "WRITELN", "Cannot Import WRITELN"},
      {erCannotImport, std::string_view("class:TFOO\r\n|X\0", 16), "Cannot Import class:TFOO"},
      {erCannotImport, std::string_view("\x01\x00", 2), "Cannot Import "},
      {erCouldNotCallProc, "", "Could not call proc"},
      {erCouldNotCallProc, "WRITE", "Could not call proc (WRITE)"},
      {erException, "boom", "Exception: boom"},
      {erCustomError, "50%s done", "50%s done"},
      {erCustomError, "", ""},
      {ErOutOfRange, "ignored", "Out Of Range"},
      {erNoMainProc, "", "no Main Proc"},
      {erUnexpectedEof, "", "Unexpected End Of File"},
      {static_cast<TKVException>(25), "p", "Unknown error"},
      {static_cast<TKVException>(255), "", "Unknown error"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorToText(c.code, c.param), c.text) << int{c.code};
  EXPECT_EQ(ErrorName(erInterfaceNotSupported), "erInterfaceNotSupported");
  // An unknown code has an empty name, whereas ErrorToText gives "Unknown error" for one.
  EXPECT_EQ(ErrorName(static_cast<TKVException>(30)), "");
}

// ---- Writing and reading ----

std::array<std::uint8_t, 16> SampleGuid() {
  std::array<std::uint8_t, 16> guid{};
  // Sixteen different bytes, 0xA0 to 0xAF, so a swapped or shifted byte shows up in a comparison.
  for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<std::uint8_t>(0xA0 + i);
  return guid;
}

// Eight bytes: the push opcode with a five-byte variable operand, then one byte each for pop and
// return. SampleBytes writes that 8 as the block length.
std::string MainCode() { return Bytes().u8(opPush).var(0).u8(opPop).u8(opRet).str(); }

// A container with every payload kind, every procedure form and both variable forms.
ContainerTables SampleTables() {
  ContainerTables t;
  // An index into procs, so main has to stay second in the list assigned further down.
  t.mainProcNo = 1;
  // The returned reference points into t.types and may dangle after the next push_back, so each
  // one is used up before type is called again.
  auto type = [&](BaseType base, std::uint32_t size) -> TypeEntry& {
    t.types.push_back(TypeEntry());
    t.types.back().base = base;
    t.types.back().realSize = size;
    return t.types.back();
  };
  // The second argument is the size the reader has to work out, as the container bytes do not hold
  // it. The record takes 1 + 4 + 1 = 6 bytes, the static array 3 * 6 = 18, and a set of 9 bits
  // rounds up to 2.
  type(btU8, 1);
  type(btString, 4);
  type(btRecord, 6).fieldTypes = {0, 1, 0};
  type(btArray, 4).elementType = 1;
  TypeEntry& fixed = type(btStaticArray, 18);
  fixed.elementType = 2;
  fixed.elementCount = 3;
  // A negative start offset shows that the field is signed; in the bytes it becomes 0xFFFFFFFF.
  fixed.startOffset = -1;
  type(btSet, 2).bitSize = 9;
  // The length is spelled out because a string built from the bare literal would stop at its first
  // NUL byte.
  type(btProcPtr, 12).paramDecl = std::string("\x01\x00\x01", 3);
  TypeEntry& cls = type(btClass, 4);
  cls.className = "TFOO";
  cls.exported = true;
  cls.exportName = "TFOO";
  // One value of type 0, a raw byte, and one of type 1, a string. The writer has to choose the
  // encoding from the type each value names.
  cls.attributes = {{"ATTR", {{0, "\x07"}, {1, "hi"}}}};
  type(btInterface, 4).guid = SampleGuid();
  TypeEntry& wide = type(btWideString, 4);
  wide.attributes = {{"W", {{9, std::string("a\0b\0", 4)}}}};  // names its own type
  // The largest set the reader takes: 256 bits fill 32 bytes. The empty static array after it
  // covers the other end, a size of 0.
  type(btSet, 32).bitSize = 256;
  type(btStaticArray, 0).elementCount = 0;

  ProcEntry writeln;
  writeln.external = true;
  writeln.name = "WRITELN";
  writeln.hasDecl = true;
  writeln.decl = std::string("\x00\x01", 2);
  // Type 5 is the set of 9 bits, so its value is exactly two bytes with no length in front.
  writeln.attributes = {{"EXT", {{5, "\x03\x01"}}}};
  writeln.hasAttributes = true;
  ProcEntry main;
  main.codeBlock = MainCode();
  main.hasExport = true;
  main.exportName = "!MAIN";
  main.exportDecl = "-1";
  ProcEntry special;
  special.external = true;
  special.hasDecl = true;
  special.decl = "class:TFOO|BAR";
  ProcEntry empty;  // empty body, attribute flag without attributes
  empty.hasAttributes = true;
  ProcEntry plain;
  plain.external = true;
  plain.name = "NOPE";
  // Order matters: mainProcNo points at index 1, and SampleAsRead replaces the code of index 3.
  t.procs = {writeln, main, special, empty, plain};

  // Variable 0 has type 1 and an export name, variable 1 has type 4 and none, so its entry ends
  // after the flag byte.
  t.vars = {{1, true, "S"}, {4, false, ""}};
  return t;
}

// Half-open byte range: begin is the first byte of an attribute list and end the first byte behind
// it.
struct Span {
  std::size_t begin, end;
};

// SampleTables as bytes, assembled by hand. `attributeSpans` receives where the attribute lists
// of the types and of the external procedure lie.
std::string SampleBytes(std::vector<Span>* attributeSpans = nullptr) {
  Bytes b;
  b.header(23, 12, 5, 2, 1);
  auto noAttributes = [&] {
    // An empty list is still four bytes long, its zero count, and can be cut in the middle.
    if (attributeSpans) attributeSpans->push_back({b.here(), b.here() + 4});
    b.u32(0);
  };
  b.u8(btU8);
  noAttributes();
  b.u8(btString);
  noAttributes();
  b.u8(btRecord).u32(3).u32(0).u32(1).u32(0);
  noAttributes();
  b.u8(btArray).u32(1);
  noAttributes();
  b.u8(btStaticArray).u32(2).u32(3).u32(0xFFFFFFFF);
  noAttributes();
  b.u8(btSet).u32(9);
  noAttributes();
  b.u8(btProcPtr).text(std::string("\x01\x00\x01", 3));
  noAttributes();
  // Bit 0x80 of the type byte announces an export name. A class has a name of its own as well,
  // hence the two texts.
  b.u8(btClass | 0x80).text("TFOO").text("TFOO");
  std::size_t begin = b.here();
  // One attribute with two values. Each starts with its type number; the U8 follows as a bare
  // byte, the string with a length in front.
  b.u32(1).text("ATTR").u32(2).u32(0).u8(7).u32(1).text("hi");
  if (attributeSpans) attributeSpans->push_back({begin, b.here()});
  b.u8(btInterface);
  for (std::uint8_t byte : SampleGuid()) b.u8(byte);
  noAttributes();
  b.u8(btWideString);
  begin = b.here();
  // The length of a wide string counts 16-bit units, so 2 stands before four bytes.
  b.u32(1).text("W").u32(1).u32(9).u32(2).raw(std::string("a\0b\0", 4));
  if (attributeSpans) attributeSpans->push_back({begin, b.here()});
  b.u8(btSet).u32(256);
  noAttributes();
  b.u8(btStaticArray).u32(0).u32(0).u32(0);
  noAttributes();

  // Flag byte 7 is 1 for external, 2 for a declaration and 4 for attributes. The name of an
  // external procedure has a one-byte length, unlike the four-byte lengths elsewhere.
  b.u8(7).u8(7).raw("WRITELN").text(std::string("\x00\x01", 2));
  begin = b.here();
  b.u32(1).text("EXT").u32(1).u32(5).raw("\x03\x01");
  if (attributeSpans) attributeSpans->push_back({begin, b.here()});
  b.u8(2);
  // The code blocks come after all tables, so their offsets are not known yet. A zero holds the
  // place until patch32 fills it in.
  const std::size_t mainPlaceholder = b.here();
  b.u32(0).u32(8).text("!MAIN").text("-1");
  // Flag 2 depends on flag 1: for an external procedure it adds a declaration, for an internal
  // one, as in main above, an export name and declaration.
  b.u8(3).u8(0).text("class:TFOO|BAR");
  b.u8(4);
  const std::size_t emptyPlaceholder = b.here();
  // Offset placeholder, length 1, then an attribute count of 0. This list gets no span: main's
  // code block lies behind the tables, so a cut here has already removed it and erUnexpectedEof is
  // expected.
  b.u32(0).u32(1).u32(0);
  b.u8(1).u8(4).raw("NOPE");

  b.u32(1).u8(1).text("S");
  b.u32(4).u8(0);

  // The offset counts from the start of the container and must be taken before the block is
  // appended, as here() moves with it.
  b.patch32(mainPlaceholder, static_cast<std::uint32_t>(b.here()));
  b.raw(MainCode());
  b.patch32(emptyPlaceholder, static_cast<std::uint32_t>(b.here()));
  b.u8(opRet);
  return b.str();
}

// What SampleTables looks like after a round trip. The body of procedure 3 is the one difference,
// since a code block may not have length 0.
ContainerTables SampleAsRead() {
  ContainerTables t = SampleTables();
  t.procs[3].codeBlock = "\x09";  // the empty body is written as RET
  return t;
}

TEST(ContainerWriter, WritesTheTablesByteForByte) {
  const std::string written = WriteContainer(SampleTables());
  const std::string expected = SampleBytes();
  // Sizes first and fatally, so the loop below cannot index past the shorter string. The loop then
  // stops at the first differing byte and gives its offset.
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(written[i], expected[i]) << "at byte " << i;
}

// Records what the reader tells its hooks.
class RecordingHooks : public ContainerReadHooks {
 public:
  // Returning true accepts the procedure, so reading goes on. The number is recorded too because
  // an external procedure may have no name.
  bool BindExternal(std::uint32_t procNo, ProcEntry& proc) override {
    externals.push_back(std::to_string(procNo) + ":" + proc.name);
    return true;
  }
  bool BindAttribute(const Attribute& attribute, TKVException&) override {
    attributes.push_back(attribute.name);
    return true;
  }
  std::vector<std::string> externals, attributes;
};

TEST(ContainerReader, ReadsWhatTheWriterWroteAndComputesSizes) {
  ContainerTables read;
  RecordingHooks hooks;
  const ReadStatus status = ReadContainer(WriteContainer(SampleTables()), read, &hooks);
  ASSERT_TRUE(status.ok) << ErrorToText(status.code, status.param);
  EXPECT_TRUE(read == SampleAsRead());
  // Internal procedures 1 and 3 are not offered for binding. Number 2 is offered with an empty
  // name, as it has just a declaration.
  EXPECT_EQ(hooks.externals, (std::vector<std::string>{"0:WRITELN", "2:", "4:NOPE"}));
  // Attributes arrive in container order: the lists of types 7 and 9 first, then that of procedure
  // 0.
  EXPECT_EQ(hooks.attributes, (std::vector<std::string>{"ATTR", "W", "EXT"}));
}

TEST(ContainerReader, VersionsBefore21HaveAttributesOnlyAfterFlaggedProcedures) {
  ContainerTables t = SampleTables();
  t.formatVersion = 20;
  ContainerTables expected = SampleAsRead();
  expected.formatVersion = 20;
  // In version 20 the type entries have no attribute list at all, so those attributes are lost in
  // the round trip. Procedure lists depend on flag 4 and survive.
  for (TypeEntry& type : expected.types) type.attributes.clear();
  ContainerTables read;
  ASSERT_TRUE(ReadContainer(WriteContainer(t), read).ok);
  EXPECT_TRUE(read == expected);
  EXPECT_EQ(read.procs[0].attributes.size(), 1u);
}

TEST(ContainerReader, TakesOnlyVersions12To23WithTheMagic) {
  struct Case {
    std::uint32_t version;
    bool ok;
  };
  // Both edges of the accepted range with their rejected neighbours. The container is a bare
  // header with all counts 0, so nothing but the version can make it fail.
  for (const Case c : {Case{11, false}, Case{12, true}, Case{20, true}, Case{23, true}, Case{24, false},
                       Case{0xFFFFFFFF, false}}) {
    ContainerTables read;
    const ReadStatus status = ReadContainer(Bytes().header(c.version, 0, 0, 0, kNoMainProc).str(), read);
    EXPECT_EQ(status.ok, c.ok) << c.version;
    EXPECT_EQ(status.code, c.ok ? ErNoError : erInvalidHeader) << c.version;
  }
  std::string wrongMagic = Bytes().header(23, 0, 0, 0, kNoMainProc).str();
  // Changes one byte of the magic and leaves the version valid.
  wrongMagic[3] = 'S';
  ContainerTables read;
  EXPECT_EQ(ReadContainer(wrongMagic, read).code, erInvalidHeader);
  ContainerHeader header;
  const std::string exact = Bytes().header(23, 1, 2, 3, 4).str();
  ASSERT_TRUE(ReadContainerHeader(exact, header).ok);
  // The fields were written as 1, 2, 3 and 4, which add up to 10.
  EXPECT_EQ(header.typeCount + header.procCount + header.varCount + header.mainProcNo, 10u);
  // The header has seven 32-bit fields, 28 bytes, so 27 is the longest prefix that is too short.
  EXPECT_EQ(ReadContainerHeader(exact.substr(0, 27), header).code, erInvalidHeader);
}

TEST(ContainerReader, ATruncatedContainerFailsAtEveryLengthWithTheCodeOfTheCutPart) {
  std::vector<Span> attributeSpans;
  const std::string full = SampleBytes(&attributeSpans);
  // The full length is left out, since the uncut container loads.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    TKVException expected = cut < kHeaderSize ? erInvalidHeader : erUnexpectedEof;
    // A cut at span.begin leaves no byte of the list and still counts as a broken list. At
    // span.end the list is complete and whatever follows is what is cut.
    for (const Span& span : attributeSpans)
      if (cut >= span.begin && cut < span.end) expected = ErOutOfRange;
    ContainerTables read;
    const ReadStatus status = ReadContainer(std::string_view(full).substr(0, cut), read);
    ASSERT_FALSE(status.ok) << "cut at " << cut;
    EXPECT_EQ(status.code, expected) << "cut at " << cut;
    // A failed read must not leave half-filled tables behind, however far it got.
    EXPECT_TRUE(read == ContainerTables()) << "cut at " << cut;
  }
}

// ---- Malformed fields ----

constexpr std::uint32_t kHuge[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};

struct BadCase {
  std::string what;
  std::string bytes;
  TKVException expected;  // ErNoError: the container loads
};

// A container head of version 23, so each type entry appended to it must end with an attribute
// list, even if that is just a zero count.
Bytes Head(std::uint32_t types, std::uint32_t procs = 0, std::uint32_t vars = 0,
           std::uint32_t mainProc = kNoMainProc) {
  return Bytes().header(23, types, procs, vars, mainProc);
}
// Type 0 of most cases: U8 with an empty attribute list.
Bytes U8Type() { return Bytes().u8(btU8).u32(0); }

std::vector<BadCase> TypeCases() {
  std::vector<BadCase> cases;
  auto add = [&](std::string what, const Bytes& bytes, TKVException expected) {
    cases.push_back({std::move(what), bytes.str(), expected});
  };
  // The largest signed value, the smallest negative one and all ones, to catch counts and lengths
  // that turn negative or wrap in 32-bit arithmetic.
  for (std::uint32_t n : kHuge) {
    const std::string v = std::to_string(n);
    add("TypeCount " + v, Head(n), erUnexpectedEof);
    add("ProcCount " + v, Head(0, n), erUnexpectedEof);
    add("VarCount " + v, Head(0, 0, n), erUnexpectedEof);
    add("record of " + v + " fields", Head(2).append(U8Type()).u8(btRecord).u32(n).u32(0), erUnexpectedEof);
    // The same unusable type number gives ErOutOfRange in a record but ErTypeMismatch as an array
    // element, so the code depends on the type that refers to it.
    add("record field type " + v, Head(2).append(U8Type()).u8(btRecord).u32(1).u32(n).u32(0), ErOutOfRange);
    add("array element type " + v, Head(2).append(U8Type()).u8(btArray).u32(n).u32(0), ErTypeMismatch);
    add("static array element type " + v, Head(2).append(U8Type()).u8(btStaticArray).u32(n).u32(1).u32(0).u32(0),
        ErTypeMismatch);
    // The fields of a static array are element type, count and start offset; the last zero is the
    // attribute count.
    add("static array count " + v, Head(2).append(U8Type()).u8(btStaticArray).u32(0).u32(n).u32(0).u32(0),
        erUnexpectedEof);
    add("set of " + v + " bits", Head(1).u8(btSet).u32(n).u32(0), ErTypeMismatch);
    add("ProcPtr declaration length " + v, Head(1).u8(btProcPtr).u32(n).raw("ab").u32(0), erUnexpectedEof);
    add("class name length " + v, Head(1).u8(btClass).u32(n).raw("ab").u32(0), erUnexpectedEof);
    add("export name length " + v, Head(1).u8(btU8 | 0x80).u32(n).raw("ab").u32(0), erInvalidType);
  }
  for (std::uint8_t code : {0, 15, 27, 29, 100, 127, 0x80, 0x8F, 0x9B})
    add("type code " + std::to_string(code), Head(1).u8(code).u32(0), erInvalidType);
  add("U8 base with export name", Head(1).u8(btU8 | 0x80).text("B").u32(0), ErNoError);
  // Byte 129 is 0x80 + 1, so the reader sees the export flag and code 1 and does not treat it as a
  // base type of its own.
  add("base 129 is U8 with an export name", Head(1).u8(btEnum).text("E").u32(0), ErNoError);
  add("record without fields", Head(1).u8(btRecord).u32(0).u32(0), erUnexpectedEof);
  // A field may refer to earlier types only. The record is type 1 here, so 1 is already too high.
  add("record naming itself", Head(2).append(U8Type()).u8(btRecord).u32(1).u32(1).u32(0), ErOutOfRange);
  add("record of an earlier type", Head(2).append(U8Type()).u8(btRecord).u32(1).u32(0).u32(0), ErNoError);
  add("array of itself", Head(1).u8(btArray).u32(0).u32(0), ErTypeMismatch);
  // This count fails as a read error, while the smaller one of 257 MiB below gets erOutOfMemory.
  // With U8 elements the count equals the size in bytes.
  add("static array count 0x20000000", Head(2).append(U8Type()).u8(btStaticArray).u32(0).u32(0x20000000).u32(0).u32(0),
      erUnexpectedEof);
  add("static array of 0 elements", Head(2).append(U8Type()).u8(btStaticArray).u32(0).u32(0).u32(5).u32(0), ErNoError);
  add("static array of 257 MiB", Head(2).append(U8Type()).u8(btStaticArray).u32(0).u32(257u << 20).u32(0).u32(0),
      erOutOfMemory);
  // Checks that field sizes are added up: each array takes 200 MiB, and the record of both 400
  // MiB.
  add("record of two 200 MiB arrays",
      Head(3).append(U8Type()).u8(btStaticArray).u32(0).u32(200u << 20).u32(0).u32(0)
          .u8(btRecord).u32(2).u32(1).u32(1).u32(0),
      erOutOfMemory);
  add("set of 256 bits", Head(1).u8(btSet).u32(256).u32(0), ErNoError);
  add("set of 257 bits", Head(1).u8(btSet).u32(257).u32(0), ErTypeMismatch);
  // All 256 bytes are present, so the failure comes from the limit of 255 on a declaration and not
  // from running out of data.
  add("ProcPtr declaration of 256 bytes", Head(1).u8(btProcPtr).u32(256).raw(std::string(256, '\0')).u32(0),
      erUnexpectedEof);
  add("ProcPtr declaration of 255 bytes", Head(1).u8(btProcPtr).u32(255).raw(std::string(255, '\1')).u32(0),
      ErNoError);
  add("ProcPtr declaration past the end", Head(1).u8(btProcPtr).u32(255).raw("ab"), erUnexpectedEof);
  add("interface GUID cut short", Head(1).u8(btInterface).raw(std::string(15, 'g')), erUnexpectedEof);
  // An export name longer than 0x40000000 bytes is refused for its length, before the data is
  // found to be too short. One byte less gives the ordinary end-of-file code.
  add("export name of 0x40000001 bytes", Head(1).u8(btU8 | 0x80).u32(0x40000001).raw("ab"), erInvalidType);
  add("export name of 0x40000000 bytes", Head(1).u8(btU8 | 0x80).u32(0x40000000).raw("ab"), erUnexpectedEof);
  return cases;
}

// Attribute lists of type 0 (version 23), and after a procedure.
std::vector<BadCase> AttributeCases() {
  std::vector<BadCase> cases;
  // Type 0 is a U8 whose attribute list is the given bytes, so a value of type 0 is one byte.
  auto onU8 = [](const Bytes& list) { return Head(1).u8(btU8).append(list); };
  auto add = [&](std::string what, const Bytes& bytes, TKVException expected) {
    cases.push_back({std::move(what), bytes.str(), expected});
  };
  for (std::uint32_t n : kHuge) {
    const std::string v = std::to_string(n);
    add("attribute count " + v, onU8(Bytes().u32(n)), ErOutOfRange);
    add("attribute name length " + v, onU8(Bytes().u32(1).u32(n).raw("A")), ErOutOfRange);
    add("attribute value count " + v, onU8(Bytes().u32(1).text("A").u32(n).u32(0).u8(1)), ErOutOfRange);
    add("attribute value type " + v, onU8(Bytes().u32(1).text("A").u32(1).u32(n).u8(1)), ErOutOfRange);
    // The string type has to come first so that the U8's attribute can name it as type 0.
    add("attribute text length " + v,
        Head(2).u8(btString).u32(0).u8(btU8).u32(1).text("A").u32(1).u32(0).u32(n).raw("xy"), ErOutOfRange);
    add("attribute wide text length " + v,
        Head(2).u8(btWideString).u32(0).u8(btU8).u32(1).text("A").u32(1).u32(0).u32(n).raw("xy"), ErOutOfRange);
  }
  // A type may be named by its own attributes, unlike by its own fields or elements: its entry is
  // already in place when the list is read.
  add("value of the type itself", onU8(Bytes().u32(1).text("A").u32(1).u32(0).u8(9)), ErNoError);
  add("value of a later type", onU8(Bytes().u32(1).text("A").u32(1).u32(1).u8(9)), ErOutOfRange);
  add("value cut short", onU8(Bytes().u32(1).text("A").u32(1).u32(0)), ErOutOfRange);
  // Currency is readable as an attribute value, eight bytes, although DecodeInstruction refuses it
  // as a constant when running.
  add("currency value", Head(2).u8(btCurrency).u32(0).u8(btU8).u32(1).text("C").u32(1).u32(0).u64(50000),
      ErNoError);
  // Nine bits need two bytes, and the value has no length in front.
  add("set value of the set's byte size",
      Head(1).u8(btSet).u32(9).u32(1).text("S").u32(1).u32(0).u16(0x0102), ErNoError);
  // The record type exists, but a record cannot be an attribute value, so this is erInvalidType
  // and not the ErOutOfRange of a bad type number. Variants behave the same.
  add("record value", Head(3).append(U8Type()).u8(btRecord).u32(1).u32(0).u32(0).u8(btU8).u32(1).text("R").u32(1)
                          .u32(1).u8(0),
      erInvalidType);
  add("variant value", Head(2).u8(btVariant).u32(0).u8(btU8).u32(1).text("V").u32(1).u32(0).u8(0), erInvalidType);
  add("procedure attribute list cut short", Head(0, 1).u8(5).u8(1).raw("F").u32(1).text("A"), ErOutOfRange);
  // There is one type, so number 1 is out of range.
  add("procedure attribute of a missing type",
      Head(1, 1).append(U8Type()).u8(5).u8(1).raw("F").u32(1).text("A").u32(1).u32(1).u8(0), ErOutOfRange);
  return cases;
}

// An internal procedure "!MAIN" whose code block is a lone RET at offset 52.
Bytes InternalProc(std::uint32_t offset, std::uint32_t length, std::uint32_t nameLength = 5,
                   std::uint32_t declLength = 2) {
  // The 52 is 28 bytes of header, 1 of flags, 4 each for offset and length, 4 + 5 for the name and
  // 4 + 2 for the declaration. The length parameters change the length fields alone; the text
  // bytes stay as they are.
  return Head(0, 1, 0, 0).u8(kProcHasExport).u32(offset).u32(length).u32(nameLength).raw("!MAIN")
      .u32(declLength).raw("-1").u8(opRet);
}

std::vector<BadCase> ProcAndVarCases() {
  std::vector<BadCase> cases;
  auto add = [&](std::string what, const Bytes& bytes, TKVException expected) {
    cases.push_back({std::move(what), bytes.str(), expected});
  };
  add("a well-formed internal procedure", InternalProc(52, 1), ErNoError);
  for (std::uint32_t n : kHuge) {
    const std::string v = std::to_string(n);
    add("code offset " + v, InternalProc(n, 1), erUnexpectedEof);
    add("code length " + v, InternalProc(52, n), erUnexpectedEof);
    add("export name length " + v, InternalProc(52, 1, n), erUnexpectedEof);
    add("export declaration length " + v, InternalProc(52, 1, 5, n), erUnexpectedEof);
    add("external declaration length " + v, Head(0, 1).u8(3).u8(1).raw("F").u32(n).raw("ab"), erUnexpectedEof);
    add("variable type " + v, Head(1, 0, 1).append(U8Type()).u32(n).u8(0), erInvalidType);
    add("variable name length " + v, Head(1, 0, 1).append(U8Type()).u32(0).u8(1).u32(n).raw("V"), erUnexpectedEof);
    // Offset 20 is the main procedure field of the header. kNoMainProc is skipped because it
    // validly says there is none, as the case after the loop shows.
    if (n != kNoMainProc) add("main procedure " + v, InternalProc(52, 1).patch32(20, n), erNoMainProc);
  }
  Bytes noMain = InternalProc(52, 1);
  noMain.patch32(20, kNoMainProc);
  add("no main procedure", noMain, ErNoError);
  // The container is 53 bytes long, so 53 is the first offset behind it.
  add("code offset at the end", InternalProc(53, 1), erUnexpectedEof);
  add("code block one byte too long", InternalProc(52, 2), erUnexpectedEof);
  add("code length 0", InternalProc(52, 0), erUnexpectedEof);
  // 16 + 0xFFFFFFF8 is 2^32 + 8, which would shrink to 8 in 32 bits and look like a valid end. The
  // range check has to be done without that wrap.
  add("offset plus length wrapping in 32 bits", InternalProc(16, 0xFFFFFFF8u), erUnexpectedEof);
  // A block need not lie behind the tables: 0 to 53 covers the whole container and still loads.
  add("code block over the header", InternalProc(0, 53), ErNoError);
  add("export name of 0x40000001 bytes", InternalProc(52, 1, 0x40000001), erUnexpectedEof);
  add("external name cut short", Head(0, 1).u8(1).u8(255).raw("ABC"), erUnexpectedEof);
  add("external without name or declaration", Head(0, 1).u8(1).u8(0), ErNoError);
  // Procedure numbers start at 0, so with one procedure 1 is the first bad number.
  add("main procedure equal to the count", InternalProc(52, 1).patch32(20, 1), erNoMainProc);
  add("variable of the type count", Head(1, 0, 1).append(U8Type()).u32(1).u8(0), erInvalidType);
  add("variable flags missing", Head(1, 0, 1).append(U8Type()).u32(0), erUnexpectedEof);
  return cases;
}

// Uses non-fatal checks so one failing case does not hide those after it. A rejected container
// must also leave the tables in their default state.
void ExpectOutcomes(const std::vector<BadCase>& cases) {
  for (const BadCase& c : cases) {
    ContainerTables read;
    const ReadStatus status = ReadContainer(c.bytes, read);
    if (c.expected == ErNoError) {
      EXPECT_TRUE(status.ok) << c.what << ": " << ErrorToText(status.code, status.param);
    } else {
      EXPECT_FALSE(status.ok) << c.what;
      EXPECT_EQ(status.code, c.expected) << c.what << ": " << ErrorToText(status.code, status.param);
      EXPECT_TRUE(read == ContainerTables()) << c.what;
    }
  }
}

TEST(ContainerReader, RejectsBadTypeEntriesWithTheirCodes) { ExpectOutcomes(TypeCases()); }
TEST(ContainerReader, RejectsBadAttributeListsWithTheirCodes) { ExpectOutcomes(AttributeCases()); }
TEST(ContainerReader, RejectsBadProceduresAndVariablesWithTheirCodes) { ExpectOutcomes(ProcAndVarCases()); }

// ---- Binding ----

class RefusingHooks : public ContainerReadHooks {
 public:
  bool BindExternal(std::uint32_t, ProcEntry& proc) override {
    // Changes the entry before refusing it, to show that the reader takes the error parameter
    // after the hook has run.
    if (!rename.empty()) proc.name = rename;
    return false;
  }
  std::string rename;
};

TEST(ContainerReader, AnUnboundExternalNamesItselfOrItsDeclaration) {
  struct Case {
    Bytes bytes;
    std::string rename;
    std::string param;
  };
  // The parameter is the name if there is one, otherwise the declaration, otherwise empty. A
  // literal passed to text ends at its first NUL, so "\x00" is an empty declaration.
  const Case cases[] = {
      {Head(0, 1).u8(3).u8(5).raw("FOO12").text("\x01\x00"), "", "FOO12"},
      {Head(0, 1).u8(3).u8(0).text("class:TFOO|BAR"), "", "class:TFOO|BAR"},
      {Head(0, 1).u8(1).u8(0), "", ""},
      {Head(0, 1).u8(3).u8(0).text("class:TFOO|BAR"), "BAR", "BAR"},  // the binder's member name
      // Binding comes before the attribute list, so a broken list behind it is not reached.
      {Head(0, 1).u8(7).u8(1).raw("F").text("\x00").u32(9), "", "F"},
  };
  for (const Case& c : cases) {
    RefusingHooks hooks;
    hooks.rename = c.rename;
    ContainerTables read;
    const ReadStatus status = ReadContainer(c.bytes.str(), read, &hooks);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.code, erCannotImport);
    EXPECT_EQ(status.param, c.param);
  }
}

TEST(ContainerReader, ARefusedAttributeFailsWithTheCodeItsHandlerSet) {
  class Hooks : public ContainerReadHooks {
   public:
    bool BindAttribute(const Attribute& attribute, TKVException& code) override {
      if (attribute.name == "BAD") code = erCustomError;
      // "BAD" is refused with a code set, "SILENT" without touching the code.
      return attribute.name != "BAD" && attribute.name != "SILENT";
    }
  } hooks;
  auto container = [](std::string_view name) {
    return Head(1).u8(btU8).u32(2).text("GOOD").u32(0).text(name).u32(0).str();
  };
  ContainerTables read;
  EXPECT_TRUE(ReadContainer(container("FINE"), read, &hooks).ok);
  EXPECT_EQ(read.types[0].attributes.size(), 2u);
  ReadStatus status = ReadContainer(container("BAD"), read, &hooks);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.code, erCustomError);
  status = ReadContainer(container("SILENT"), read, &hooks);
  EXPECT_FALSE(status.ok);
  // The read fails although the code still says no error, so callers must test status.ok and not
  // the code.
  EXPECT_EQ(status.code, ErNoError);
}

// ---- Instructions ----

std::vector<TypeEntry> DecodeTypes() {
  std::vector<TypeEntry> types(9);
  const BaseType bases[] = {btU8, btString, btWideString, btUnicodeString, btCurrency, btRecord, btSet, btExtended,
                            btS64};
  // The position in this list is the type number that the konst operands below use, for example 1
  // for a string and 6 for the set. Reordering it changes the meaning of those tests.
  for (std::size_t i = 0; i < types.size(); ++i) types[i].base = bases[i];
  // Makes a set constant two bytes long.
  types[6].bitSize = 9;
  return types;
}

TEST(DecodeInstruction, EachModeDecidesWhatItAcceptsAndHowMuchItReads) {
  struct Case {
    std::string what;
    Bytes code;
    DecodeMode mode;
    DecodeResult result;
    std::uint32_t next;  // when Ok
  };
  const DecodeMode run = DecodeMode::Run, show = DecodeMode::Show;
  // Two 16-bit units in four bytes, which is why the cases write a length of 2 in front.
  const std::string_view kAB("a\0b\0", 4);
  // Running rejects what it cannot execute, while showing skips it: operand kind 4 takes one byte,
  // giving 1 + 1 + 5 = 7, and a constant that is not shown ends after its type number at 1 + 1 + 4
  // = 6. A unicode string runs with 4 + 4 more bytes, 14. A wide length of 0x80000000 is 2^32
  // bytes, which would wrap to 0 in 32 bits.
  const Case cases[] = {
      {"SETSTACKTYPE runs nowhere", Bytes().u8(opSetStackType).u32(1).u32(2), run, DecodeResult::InvalidOpcode, 0},
      {"SETSTACKTYPE is shown", Bytes().u8(opSetStackType).u32(1).u32(2), show, DecodeResult::Ok, 9},
      {"255 runs", Bytes().u8(255), run, DecodeResult::Ok, 1},
      {"255 is not shown", Bytes().u8(255), show, DecodeResult::InvalidOpcode, 0},
      {"27 is no opcode", Bytes().u8(27), run, DecodeResult::InvalidOpcode, 0},
      {"kind 4 fails a run", Bytes().u8(opAssign).u8(4).var(3), run, DecodeResult::InvalidOperandKind, 0},
      {"kind 4 is its byte alone", Bytes().u8(opAssign).u8(4).var(3), show, DecodeResult::Ok, 7},
      {"constant of a missing type", Bytes().u8(opPush).konst(99).u8(1), run, DecodeResult::InvalidConstantType, 0},
      {"shown constant of a missing type", Bytes().u8(opPush).konst(99).u8(1), show, DecodeResult::Ok, 6},
      {"currency constant", Bytes().u8(opPush).konst(4).u64(1), run, DecodeResult::InvalidConstantType, 0},
      {"record constant", Bytes().u8(opPush).konst(5).u8(0), run, DecodeResult::InvalidConstantType, 0},
      {"shown currency constant", Bytes().u8(opPush).konst(4).u64(1), show, DecodeResult::Ok, 6},
      {"unicode string constant", Bytes().u8(opPush).konst(3).u32(2).raw(kAB), run, DecodeResult::Ok, 14},
      {"shown unicode string constant", Bytes().u8(opPush).konst(3).u32(2).raw(kAB), show, DecodeResult::Ok, 6},
      {"wide string constant", Bytes().u8(opPush).konst(2).u32(2).raw(kAB), show, DecodeResult::Ok, 14},
      {"wide length past 4 GiB of bytes", Bytes().u8(opPush).konst(2).u32(0x80000000u).raw("ab"), run,
       DecodeResult::Truncated, 0},
      {"set constant", Bytes().u8(opPush).konst(6).u16(3), run, DecodeResult::Ok, 8},
      {"extended constant", Bytes().u8(opPush).konst(7).u64(0).u16(0), show, DecodeResult::Ok, 16},
      {"string length past the end", Bytes().u8(opPush).konst(1).u32(0xFFFFFFFFu).raw("ab"), show,
       DecodeResult::Truncated, 0},
      {"POPEXCEPTION leave", Bytes().u8(opPopException).u8(ebLeave), run, DecodeResult::Ok, 2},
  };
  const std::vector<TypeEntry> types = DecodeTypes();
  for (const Case& c : cases) {
    Instruction in;
    EXPECT_EQ(DecodeInstruction(c.code.str(), 0, types, c.mode, in), c.result) << c.what;
    // The next position has a meaning for decoded instructions alone; the zeros in the failing
    // rows are fillers.
    if (c.result == DecodeResult::Ok) {
      EXPECT_EQ(in.next, c.next) << c.what;
    }
  }
}

TEST(DecodeInstruction, ReadsOperandFieldsAndJumpTargets) {
  const std::vector<TypeEntry> types = DecodeTypes();
  Bytes code;
  // Ten filler bytes put the instruction at position 10, which shows that position and next count
  // from the start of the code and not from the instruction.
  code.raw(std::string(10, '\xFF')).u8(opCompare).u8(cmpEqual).elem(0x60000001u, 2).elemVar(3, 0x5FFFFFFFu).konst(1)
      .text("it's");
  Instruction in;
  ASSERT_EQ(DecodeInstruction(code.str(), 10, types, DecodeMode::Run, in), DecodeResult::Ok);
  EXPECT_EQ(in.op(), opCompare);
  EXPECT_EQ(in.position, 10u);
  EXPECT_EQ(in.next, code.size());
  EXPECT_EQ(in.slots[0].number, cmpEqual);
  EXPECT_EQ(in.slots[1].operand.kind, OperandElement);
  // The decoder hands on variable and index numbers as they stand, even very large ones; it does
  // not check them against anything.
  EXPECT_EQ(in.slots[1].operand.var, 0x60000001u);
  EXPECT_EQ(in.slots[1].operand.index, 2u);
  EXPECT_EQ(in.slots[2].operand.index, 0x5FFFFFFFu);
  EXPECT_EQ(in.slots[3].operand.value, "it's");

  Bytes jumps;
  // A distance counts from the end of its instruction. The goto takes 5 bytes, so -5 leads back to
  // 0; the second instruction takes 1 + 4 * 4 = 17 bytes and ends at 22.
  jumps.u8(opGoto).u32(static_cast<std::uint32_t>(-5)).u8(opPushException).u32(0).u32(kNoHandler).u32(1).u32(2);
  ASSERT_EQ(DecodeInstruction(jumps.str(), 0, types, DecodeMode::Run, in), DecodeResult::Ok);
  EXPECT_EQ(in.Target(0), 0);  // 5 - 5
  ASSERT_EQ(DecodeInstruction(jumps.str(), 5, types, DecodeMode::Run, in), DecodeResult::Ok);
  EXPECT_EQ(in.Target(0), 22);
  // kNoHandler is added like an ordinary distance, in 64 bits, so Target does not single it out.
  EXPECT_EQ(in.Target(1), 22 + std::int64_t{kNoHandler});
  // Position 22 is the end of the code, and decoding there is truncation too.
  EXPECT_EQ(DecodeInstruction(jumps.str(), 22, types, DecodeMode::Run, in), DecodeResult::Truncated);
}

TEST(DecodeInstruction, AnInstructionCutAnywhereIsTruncatedInBothModes) {
  const std::vector<TypeEntry> types = DecodeTypes();
  // Constants are limited to types that both modes read in full. One that is shown as its type
  // number alone would end early in Show mode and break the check on next.
  const Bytes instructions[] = {
      Bytes().u8(opCompare).u8(cmpLess).var(1).konst(1).text("abc").konst(8).u64(7),
      Bytes().u8(opCalc).u8(calcAdd).elemVar(1, 2).konst(2).u32(1).raw(std::string_view("x\0", 2)),
      Bytes().u8(opPushException).u32(1).u32(2).u32(3).u32(4),
      Bytes().u8(opSetFlag).elem(1, 2).u8(1),
      Bytes().u8(opCondGoto).u32(4).konst(0).u8(1),
  };
  for (const Bytes& instruction : instructions) {
    const std::string& code = instruction.str();
    for (DecodeMode mode : {DecodeMode::Run, DecodeMode::Show}) {
      Instruction in;
      ASSERT_EQ(DecodeInstruction(code, 0, types, mode, in), DecodeResult::Ok);
      EXPECT_EQ(in.next, code.size());
      // Starts at 0, so empty code counts as truncated as well. The uncut instruction was decoded
      // just above, which proves that the cut alone causes the failure.
      for (std::size_t cut = 0; cut < code.size(); ++cut)
        EXPECT_EQ(DecodeInstruction(std::string_view(code).substr(0, cut), 0, types, mode, in), DecodeResult::Truncated)
            << "opcode " << int{code[0]} << " cut at " << cut;
    }
  }
  // Decoding failures are reported to callers as the same exception codes the container reader
  // uses.
  EXPECT_EQ(DecodeError(DecodeResult::Truncated), erUnexpectedEof);
  EXPECT_EQ(DecodeError(DecodeResult::InvalidOperandKind), erInvalidOpcodeParameter);
}

}  // namespace
}  // namespace brn
