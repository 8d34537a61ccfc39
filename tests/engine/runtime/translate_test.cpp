// Translation of code blocks against the container reader's decoder: whatever bytes a block holds,
// the translated instructions are those DecodeInstruction finds on the chains from position 0 and
// from every jump and handler target, with the decoder's error for each position that fails.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "engine/runtime/exec_code.h"
#include "engine/runtime/type_records.h"
#include "engine/util/container_reader.h"
#include "tests/engine/runtime/bytecode_builder.h"

namespace brn {
namespace {

using testing::Asm;
using testing::Const;
using testing::ConstInt;
using testing::ConstText;
using testing::Elem;
using testing::ElemBy;
using testing::Global;
using testing::Local;

// Type numbers of the table below.
enum : std::uint32_t { tU8, tS32, tString, tDouble, tPointer, tVariant };

struct Fixture {
  std::vector<std::unique_ptr<TPSTypeRec>> types;
  std::vector<TypeEntry> entries;
  TPSStack globals;
  Fixture() {
    for (BaseType b : {btU8, btS32, btString, btDouble, btPointer, btVariant}) {
      types.push_back(MakeTypeRec(b));
      types.back()->CalcSize();
      TypeEntry entry;
      entry.base = b;
      entries.push_back(entry);
    }
    for (std::uint32_t t : {tS32, tString, tPointer}) globals.PushType(types[t].get());
  }
};

// Pieces of real code: a random sequence of them, with some bytes changed, gives blocks whose
// jumps land on instructions, inside them and outside the block.
std::vector<std::string> Pieces() {
  return {
      Asm().Assign(Global(0), ConstInt(tS32, 7)).Code(),
      Asm().Assign(Local(1), ConstText(tString, "abc")).Code(),
      Asm().Calc(calcAdd, Elem(Global(1), 2), Const(tDouble, std::string(8, '\1'))).Code(),
      Asm().Compare(cmpLess, Global(2), ElemBy(Local(2), Global(0)), ConstInt(tU8, 1)).Code(),
      Asm().PushType(tS32).Pop().PushType(40).Code(),
      Asm().Assign(Global(9), Const(tPointer, "")).Code(),
      Asm().Assign(Global(0), Const(tVariant, "")).Code(),
      Asm().Inc(Global(2)).Dec(Local(-1)).Ret().Code(),
      std::string(1, '\x06') + testing::Le32(static_cast<std::uint32_t>(-9)),
      std::string(1, '\x07') + testing::Le32(4) + Global(0).bytes,
      std::string(1, '\x13') + testing::Le32(2) + testing::Le32(kNoHandler) + testing::Le32(0) + testing::Le32(30),
      std::string(1, '\x63'),
      std::string("\x00\x04", 2),
  };
}

void CheckAgainstDecoder(const std::string& code, Fixture& f, TranslateScratch& scratch) {
  ProcCode out;
  TranslateProc(code, f.types, f.entries, f.globals, out, scratch);
  const std::int64_t length = static_cast<std::int64_t>(code.size());
  const std::vector<Instr>& instrs = out.instrs;
  ASSERT_GE(instrs.size(), 2u);
  EXPECT_EQ(instrs[0].op, XOp::OutOfRange);
  // The last is another OutOfRange, where an instruction that runs off the end goes on.
  const std::size_t last = instrs.size() - 1;
  EXPECT_EQ(instrs[last].op, XOp::OutOfRange);
  EXPECT_EQ(out.positions[last], static_cast<std::uint32_t>(length));
  std::map<std::int64_t, std::int32_t> index;
  for (std::size_t i = 1; i < last; ++i) {
    if (i > 1) {
      ASSERT_LT(out.positions[i - 1], out.positions[i]);
    }
    index[out.positions[i]] = static_cast<std::int32_t>(i);
  }
  auto indexOf = [&](std::int64_t p) { return p >= 0 && p < length && index.count(p) ? index[p] : 0; };
  if (length > 0) {
    EXPECT_EQ(out.entry, indexOf(0));
  }
  // Every position translated is reached: 0, a target or the end of a decoded instruction.
  std::set<std::int64_t> reached{0};
  for (std::size_t i = 1; i < last; ++i) {
    const Instr& instr = instrs[i];
    const std::uint32_t pos = out.positions[i];
    Instruction d;
    const DecodeResult result = DecodeInstruction(code, pos, f.entries, DecodeMode::Run, d);
    if (result != DecodeResult::Ok) {
      EXPECT_EQ(instr.op, XOp::Fail) << pos;
      EXPECT_EQ(instr.fail, DecodeError(result)) << pos;
      EXPECT_EQ(instr.nextIdx, 0);
      continue;
    }
    ASSERT_NE(instr.op, XOp::Fail) << pos;
    // Behind it: where the instruction at nextIdx starts.
    EXPECT_EQ(out.positions.at(static_cast<std::size_t>(instr.nextIdx)), d.next) << pos;
    if (d.next >= length) {
      // Either OutOfRange: the first stands for every position outside the code.
      EXPECT_TRUE(instr.nextIdx == 0 || instr.nextIdx == static_cast<std::int32_t>(last)) << pos;
    } else {
      EXPECT_EQ(instr.nextIdx, indexOf(d.next)) << pos;
    }
    if (d.next < length) {
      EXPECT_NE(instr.nextIdx, 0) << "the chain goes on at " << d.next;
    }
    reached.insert(d.next);
    std::size_t handler = 0;
    for (std::size_t s = 0; s < d.info->slotCount; ++s) {
      const std::int64_t target = d.Target(s);
      if (d.slots[s].slot == OperandSlot::Jump) {
        EXPECT_EQ(instr.targetIdx, indexOf(target)) << pos;
        if (target >= 0 && target < length) {
          EXPECT_NE(instr.targetIdx, 0) << "target " << target;
        }
        reached.insert(target);
      } else if (d.slots[s].slot == OperandSlot::Handler) {
        const bool absent = d.slots[s].number == kNoHandler;
        EXPECT_EQ(out.handlers.at(instr.number)[handler++], absent ? -1 : std::min<std::int64_t>(target, INT32_MAX));
        if (!absent) reached.insert(target);
        if (!absent && target < length) {
          EXPECT_NE(indexOf(target), 0) << "handler " << target;
        }
      }
    }
  }
  for (std::size_t i = 1; i < last; ++i) EXPECT_TRUE(reached.count(out.positions[i])) << out.positions[i];
}

TEST(Translate, AgreesWithTheDecoderOnDamagedCode) {
  Fixture f;
  const std::vector<std::string> pieces = Pieces();
  std::mt19937 rng(20261217);
  // One scratch for all blocks, as a load uses it for all procedures.
  TranslateScratch scratch;
  for (int round = 0; round < 600; ++round) {
    std::string code;
    const int count = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < count; ++i) code += pieces[rng() % pieces.size()];
    for (unsigned changes = rng() % 3; changes-- > 0;) code[rng() % code.size()] = static_cast<char>(rng() % 24);
    if (rng() % 4 == 0) code.resize(rng() % code.size() + 1);
    SCOPED_TRACE(round);
    CheckAgainstDecoder(code, f, scratch);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A procedure of thousands of instructions keeps the vector it was decoded into; the procedures
// translated after it with the same scratch come out as they would alone, also those of damaged
// code whose positions it had used.
TEST(Translate, ABigProcedureLeavesNothingBehindForTheNext) {
  Fixture f;
  Asm big;
  auto back = big.NewLabel();
  big.Bind(back);
  for (int i = 0; i < 3000; ++i) {
    if (i % 500 == 499) big.CondGoto(back, Global(2));
    big.Inc(Global(2));
  }
  big.Ret();
  TranslateScratch scratch;
  {
    ProcCode out;
    TranslateProc(big.Code(), f.types, f.entries, f.globals, out, scratch);
    ASSERT_GT(out.instrs.size(), 3000u);
  }
  std::mt19937 rng(20261218);
  const std::vector<std::string> pieces = Pieces();
  for (int round = 0; round < 200; ++round) {
    std::string code;
    for (int i = 0, count = 1 + static_cast<int>(rng() % 8); i < count; ++i) code += pieces[rng() % pieces.size()];
    if (rng() % 2 == 0) code[rng() % code.size()] = static_cast<char>(rng() % 24);
    SCOPED_TRACE(round);
    CheckAgainstDecoder(code, f, scratch);
    if (::testing::Test::HasFatalFailure()) return;
    if (round % 50 == 0) CheckAgainstDecoder(big.Code(), f, scratch);
  }
}

}  // namespace
}  // namespace brn
