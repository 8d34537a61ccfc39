// The choice of typed forms: which typed instruction the dispatch loop switches an instruction to,
// given the base types of the operands it has just run it with. A typed form runs only the fast
// path of its opcode for those types and checks the types of frame variables on every run (a global's
// or a constant's type never changes); any other operand types, and
// every error, go back to the opcode's general form, so choosing a form never changes what an
// instruction does.
#include "engine/runtime/exec_code.h"

namespace brn {
namespace {

XOp AssignForm(BaseType d, BaseType s) {
  if (IsInt32Type(d) && IsInt32Type(s)) return XOp::AssignS32;
  if (d == btU8 && s == btU8) return XOp::AssignU8;
  if (IsFloatType(d) && (IsFloatType(s) || s == btS32)) return XOp::AssignFloat;
  if (d == btString && s == btString) return XOp::AssignString;
  return XOp::opAssign;
}

XOp CalcForm(std::uint8_t op, BaseType d, BaseType s) {
  if (d == btS32 && s == btS32) {
    switch (op) {
      case calcAdd: return XOp::CalcAddS32;
      case calcSub: return XOp::CalcSubS32;
      case calcMul: return XOp::CalcMulS32;
      case calcAnd: return XOp::CalcAndS32;
      case calcOr: return XOp::CalcOrS32;
      case calcXor: return XOp::CalcXorS32;
      case calcDiv:
      case calcMod:
      case calcShl:
      case calcShr: return XOp::CalcS32;
      default: return XOp::opCalc;
    }
  }
  if (IsFloatType(d) && (IsFloatType(s) || s == btS32) && op <= calcDiv) return XOp::CalcFloat;
  if (d == btU8 && s == btU8 && op >= calcAnd && op <= calcXor) return XOp::CalcBoolU8;
  return XOp::opCalc;
}

XOp CompareForm(std::uint8_t op, BaseType d, BaseType l, BaseType r) {
  if (d != btU8 || op > cmpEqual) return XOp::opCompare;
  if (l == btS32 && r == btS32) {
    switch (op) {
      case cmpLess: return XOp::CompareLessS32;
      case cmpLessEqual: return XOp::CompareLessEqualS32;
      case cmpEqual: return XOp::CompareEqualS32;
      default: return XOp::CompareS32;
    }
  }
  if (IsFloatType(l) && (IsFloatType(r) || r == btS32)) return XOp::CompareFloat;
  return XOp::opCompare;
}

}  // namespace

XOp TypedForm(const Instr& instr, BaseType a, BaseType b, BaseType c) {
  // A constant destination is an error the general form raises. Elements keep the general form,
  // whose direct path reaches them with less work than a typed form's checks would add.
  // Typed forms take globals, variables of the frame and constants only: the loop reads a global's
  // or a constant's item without a check.
  if (instr.a.fetch == XFetch::Constant) return instr.op;
  if (instr.a.fetch == XFetch::General || instr.b.fetch == XFetch::General) return instr.op;
  if (instr.op == XOp::opCompare && instr.c.fetch == XFetch::General) return instr.op;
  switch (instr.op) {
    case XOp::opAssign: return AssignForm(a, b);
    case XOp::opCalc: return CalcForm(instr.sub, a, b);
    case XOp::opCompare: return CompareForm(instr.sub, a, b, c);
    default: return instr.op;
  }
}

}  // namespace brn
