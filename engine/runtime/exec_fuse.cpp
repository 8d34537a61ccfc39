// The pairs of instructions the dispatch loop takes as one step when nobody observes single
// instructions. The compiler brackets expressions and conditions with temporaries: a PUSHTYPE
// that an ASSIGN fills, a COMPARE into a Boolean that a conditional jump or a SETFLAG reads, a POP
// before the FLAGGOTO, a GOTO back to a loop's head behind the last statement. Each fused step
// costs less than the dispatch it saves only when it tests nothing the pair did not test already,
// so the choices are made here, once, and the loop runs them without asking.
#include <array>

#include "engine/runtime/exec_code.h"

namespace brn {
namespace {

// The two kinds of source TypedSource is asked about.
bool Int32(BaseType b) { return IsInt32Type(b); }
bool FloatOrS32(BaseType b) { return IsFloatType(b) || b == btS32; }

// A source the typed PushAssign forms read as the typed forms do: a global or a constant whose
// type (which never changes) is one of `accepts`, or a variable of the frame (whose type the loop
// checks).
bool TypedSource(const XOperand& o, bool (*accepts)(BaseType)) {
  if (o.fetch == XFetch::Stack) return true;
  return (o.fetch == XFetch::Global || o.fetch == XFetch::Constant) && accepts(o.item->FType->baseType());
}

// Whether PushAssign may copy the source into a new item of base type `d` in its plain case, the
// ASSIGN's copy of a scalar of the same type or a 32-bit integer: for a global or a constant the
// type is known here; a temporary that would always fall back to the ASSIGN (a text, an S64 from
// an integer) keeps the pair, whose checks cost less.
bool PlainCopy(BaseType d, const XOperand& src) {
  switch (d) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32: case btS64: case btChar:
    case btWideChar: case btCurrency: case btClass: break;
    default: return false;
  }
  if (src.fetch != XFetch::Global && src.fetch != XFetch::Constant) return true;
  const BaseType s = src.item->FType->baseType();
  return s == d || (IsInt32Type(d) && IsInt32Type(s));
}

}  // namespace

namespace {

constexpr bool RunNextOf(XOp op) {
  switch (op) {
    case XOp::opAssign:
    case XOp::opCalc:
    case XOp::opCompare:
    case XOp::opInc:
    case XOp::opDec:
    case XOp::opPop:
    case XOp::opSetFlag: return true;
    default: return false;
  }
}

constexpr std::array<bool, 256> BuildRunNext() {
  std::array<bool, 256> table{};
  for (std::size_t op = 0; op < table.size(); ++op) table[op] = RunNextOf(static_cast<XOp>(op));
  return table;
}
inline constexpr std::array<bool, 256> kRunNext = BuildRunNext();

}  // namespace

bool HasRunNext(XOp op) { return kRunNext[static_cast<std::uint8_t>(op)]; }

bool SameVariable(const XOperand& a, const XOperand& b) {
  if (a.fetch != b.fetch) return false;
  if (a.fetch == XFetch::Stack) return a.rel == b.rel;
  return a.fetch == XFetch::Global && a.item == b.item;
}

void MarkFusions(std::vector<Instr>& instrs) {
  // Through a plain pointer: the stores into the instructions would otherwise make the compiler
  // read the vector's bounds again for each one.
  Instr* const data = instrs.data();
  const std::size_t count = instrs.size();
  for (std::size_t i = 1; i < count; ++i) {
    Instr& instr = data[i];
    const Instr* next = instr.nextIdx != 0 ? &data[static_cast<std::size_t>(instr.nextIdx)] : nullptr;
    if (kRunNext[static_cast<std::uint8_t>(instr.op)]) {
      instr.runNext = next && next->op == XOp::opGoto ? next->targetIdx : instr.nextIdx;
    }
    // A pair is two instructions one behind the other: the loop finds the second at index + 1.
    if (!next || instr.nextIdx != static_cast<std::int32_t>(i + 1)) continue;
    switch (instr.op) {
      case XOp::opCompare:
        if (!SameVariable(instr.a, next->a)) break;
        if (next->op == XOp::opCondGoto || next->op == XOp::opCondNotGoto) instr.fuse = XFuse::CondJump;
        else if (next->op == XOp::opSetFlag) instr.fuse = XFuse::SetFlag;
        break;
      case XOp::opPushType:
        // The ASSIGN or SETPOINTER behind names a frame variable; the loop checks that it is the
        // new item. A "Pointer" made to refer to a variable (a var parameter):
        if (instr.run == XOp::opPushType && instr.type && instr.type->baseType() == btPointer &&
            next->op == XOp::opSetPointer && next->a.fetch == XFetch::Stack &&
            (next->b.fetch == XFetch::Global || next->b.fetch == XFetch::Stack)) {
          instr.run = XOp::PushSetPointer;
          break;
        }
        // A temporary filled by the ASSIGN behind. A float temporary from another source keeps
        // the pair: the typed float ASSIGN costs less than the checks of the general PushAssign
        // (counted on the workloads).
        if (instr.run != XOp::PushTypeSmall || next->op != XOp::opAssign || next->a.fetch != XFetch::Stack) break;
        if (IsInt32Type(instr.type->baseType()) && TypedSource(next->b, Int32)) instr.run = XOp::PushAssignS32;
        else if (IsFloatType(instr.type->baseType()) && TypedSource(next->b, FloatOrS32)) instr.run = XOp::PushAssignFloat;
        else if (PlainCopy(instr.type->baseType(), next->b)) instr.run = XOp::PushAssign;
        break;
      case XOp::opPop:
        if (next->op == XOp::opFlagGoto) instr.run = XOp::PopFlagGoto;
        else if (next->op == XOp::opSetFlag) instr.run = XOp::PopSetFlag;
        else if (next->op == XOp::opPop) instr.run = XOp::PopPop;
        break;
      default: break;
    }
  }
}

}  // namespace brn
