// Checked frames. A procedure's frame holds its locals and the temporaries the compiler brackets
// expressions with; in code the compiler wrote, the number and the types of those items are the
// same at an instruction whichever way the run reaches it. This pass proves that for a translated
// procedure, walking every path from its entry. When it holds, every frame variable Base[k] an
// instruction names (1 <= k <= the items on the frame there) has a type and a place known here:
// whoever enters the procedure makes room for its largest frame in one chunk of the stack (see
// ProcCode::frameItems), so the items lie one behind the other from the frame pointer on.
//
// The checked-frame forms chosen here read such operands at the frame pointer plus an offset, and
// globals and constants through their items, with the types fixed at load: no range or type test
// at run time. They are what the typed forms of exec_typed_forms.cpp would become for those types,
// so they do what the general forms do. Procedures with exception frames keep their forms: an
// exception may enter their handlers with other items on the frame.
//
// Three kinds of operand go further than the frame's own items:
// - elements of dynamic arrays held by a global or a frame variable, by an "S32" index there
//   (VAssignE, VCompareES32), which run the general form for a nil array or an index out of range;
// - parameters passed by value, at the places the procedure's declaration gives them
//   (ProcCode::params), behind a VGuard that runs the general form in a frame whose caller put
//   other items there;
// - none of the frame's items at all: temporaries that only forms which call nothing and read no
//   item through the table live across are kept off the stack's table (ProcCode::lazyTop).
#include <array>
#include <span>
#include <vector>

#include "engine/runtime/exec_code.h"
#include "engine/runtime/uPSRuntime.h"

namespace brn {
namespace {

constexpr std::uint32_t kMaxFrameItems = 4096;
constexpr std::uint32_t kMaxFrameBytes = 1u << 20;
constexpr std::size_t kMaxChainSteps = 8;  // CALCs in one VCalcChainF80

using Shape = FrameShape;

// A property of run forms, looked up in a table made from its function at compile time: the
// passes below ask about every instruction, several times.
template <typename T, T (*Of)(XOp)>
constexpr std::array<T, 256> XOpTable() {
  std::array<T, 256> table{};
  for (std::size_t op = 0; op < table.size(); ++op) table[op] = Of(static_cast<XOp>(op));
  return table;
}

// What an operand of a checked-frame form is.
struct VOperand {
  bool ok = false;    // a global, a constant or a frame variable of a known, non-"Pointer" type
  bool slot = false;  // a frame variable: its value at the frame pointer plus `offset`
  bool param = false;  // a parameter (ProcCode::params): `offset` is negative
  // A var parameter or a function's result, not `ok`: the "Pointer" item at `offset` holds the
  // place of a value of `type` (whose type the form checks).
  bool through = false;
  std::uint32_t offset = 0;
  const TPSTypeRec* type = nullptr;
};

std::uint8_t VBaseCode(BaseType b) {
  switch (b) {
    case btSingle: return 1;
    case btDouble: return 2;
    case btExtended: return 3;
    default: return 0;  // btS32
  }
}

XOp CheckedForm(XOp typed) {
  switch (typed) {
    case XOp::AssignS32: return XOp::VAssign32;
    case XOp::AssignU8: return XOp::VAssign8;
    case XOp::AssignFloat: return XOp::VAssignFloat;
    case XOp::AssignString: return XOp::VAssignString;
    case XOp::CalcAddS32: return XOp::VCalcAddS32;
    case XOp::CalcSubS32: return XOp::VCalcSubS32;
    case XOp::CalcMulS32: return XOp::VCalcMulS32;
    case XOp::CalcAndS32: return XOp::VCalcAndS32;
    case XOp::CalcOrS32: return XOp::VCalcOrS32;
    case XOp::CalcXorS32: return XOp::VCalcXorS32;
    case XOp::CalcS32: return XOp::VCalcS32;
    case XOp::CalcFloat: return XOp::VCalcFloat;
    case XOp::CalcBoolU8: return XOp::VCalcBoolU8;
    case XOp::CompareLessS32: return XOp::VCompareLessS32;
    case XOp::CompareLessEqualS32: return XOp::VCompareLessEqualS32;
    case XOp::CompareEqualS32: return XOp::VCompareEqualS32;
    case XOp::CompareS32: return XOp::VCompareS32;
    case XOp::CompareFloat: return XOp::VCompareFloat;
    default: return typed;
  }
}

// The forms for the commonest cases: floats of Double with Double and of an Extended destination,
// and integer division by a constant (`divisor`; 0 when the source is not a constant).
XOp RefinedForm(XOp form, std::uint8_t sub, BaseType a, BaseType b, BaseType c, std::int64_t divisor) {
  static constexpr XOp kF64[] = {XOp::VAddF64, XOp::VSubF64, XOp::VMulF64, XOp::VDivF64};
  static constexpr XOp kF80[] = {XOp::VAddF80, XOp::VSubF80, XOp::VMulF80, XOp::VDivF80};
  static constexpr XOp kF80D[] = {XOp::VAddF80D, XOp::VSubF80D, XOp::VMulF80D, XOp::VDivF80D};
  switch (form) {
    case XOp::VAssignFloat: return a == btDouble && b == btDouble ? XOp::VAssign64 : form;
    case XOp::VCompareFloat:
      if (b == btDouble && c == btDouble) return XOp::VCompareF64;
      if (b == btDouble && c == btExtended) return XOp::VCompareF64F80;
      if (b == btExtended && c == btDouble) return XOp::VCompareF80F64;
      return form;
    case XOp::VCalcFloat:
      if (sub > calcDiv) return form;
      if (a == btDouble && b == btDouble) return kF64[sub];
      if (a == btExtended) return b == btDouble ? kF80D[sub] : kF80[sub];
      return form;
    case XOp::VCalcS32: {
      // A divisor known at load that cannot fail.
      if ((sub != calcDiv && sub != calcMod) || divisor == 0 || divisor == -1) return form;
      return sub == calcDiv ? XOp::VDivS32 : XOp::VModS32;
    }
    default: return form;
  }
}

// The checked-frame compares of variables and constants, which cannot fail.
constexpr bool CheckedCompareOf(XOp form) {
  switch (form) {
    case XOp::VCompareLessS32:
    case XOp::VCompareLessEqualS32:
    case XOp::VCompareEqualS32:
    case XOp::VCompareS32:
    case XOp::VCompareFloat:
    case XOp::VCompareF64:
    case XOp::VCompareF64F80:
    case XOp::VCompareF80F64:
    case XOp::VCompareLessS32J:
    case XOp::VCompareLessEqualS32J:
    case XOp::VCompareEqualS32J:
    case XOp::VCompareS32J:
    case XOp::VCompareLessS32F:
    case XOp::VCompareLessEqualS32F:
    case XOp::VCompareEqualS32F:
    case XOp::VCompareS32F: return true;
    default: return false;
  }
}

inline constexpr std::array<bool, 256> kCheckedCompares = XOpTable<bool, CheckedCompareOf>();
bool IsCheckedCompare(XOp form) { return kCheckedCompares[static_cast<std::uint8_t>(form)]; }

// The S32 compare form for its fusion, once that is final.
XOp FusedCompare(XOp form, XFuse fuse) {
  if (fuse != XFuse::CondJump && fuse != XFuse::FlagJump) return form;
  const bool jump = fuse == XFuse::CondJump;
  switch (form) {
    case XOp::VCompareLessS32: return jump ? XOp::VCompareLessS32J : XOp::VCompareLessS32F;
    case XOp::VCompareLessEqualS32: return jump ? XOp::VCompareLessEqualS32J : XOp::VCompareLessEqualS32F;
    case XOp::VCompareEqualS32: return jump ? XOp::VCompareEqualS32J : XOp::VCompareEqualS32F;
    case XOp::VCompareS32: return jump ? XOp::VCompareS32J : XOp::VCompareS32F;
    default: return form;
  }
}

// The destination's type of the float CALC forms that add, subtract, multiply or divide (their
// operation in `sub`); btU8 for any other form.
constexpr BaseType FloatCalcWidthOf(XOp form) {
  switch (form) {
    case XOp::VAddF64:
    case XOp::VSubF64:
    case XOp::VMulF64:
    case XOp::VDivF64: return btDouble;
    case XOp::VAddF80:
    case XOp::VSubF80:
    case XOp::VMulF80:
    case XOp::VDivF80:
    case XOp::VAddF80D:
    case XOp::VSubF80D:
    case XOp::VMulF80D:
    case XOp::VDivF80D: return btExtended;
    default: return btU8;
  }
}
inline constexpr std::array<BaseType, 256> kFloatCalcWidths = XOpTable<BaseType, FloatCalcWidthOf>();
BaseType FloatCalcWidth(XOp form) { return kFloatCalcWidths[static_cast<std::uint8_t>(form)]; }

// The lazy form (ProcCode::lazyTop) of a push form; opNop for the others.
constexpr XOp LazyPushOf(XOp form) {
  switch (form) {
    case XOp::VPushSmall: return XOp::VLPushSmall;
    case XOp::VPushAssign32: return XOp::VLPushAssign32;
    case XOp::VPushAssign64: return XOp::VLPushAssign64;
    case XOp::VPushAssignFloat: return XOp::VLPushAssignFloat;
    case XOp::VPushAddS32: return XOp::VLPushAddS32;
    case XOp::VPushSubS32: return XOp::VLPushSubS32;
    case XOp::VPushMulS32: return XOp::VLPushMulS32;
    case XOp::VPushAndS32: return XOp::VLPushAndS32;
    case XOp::VPushOrS32: return XOp::VLPushOrS32;
    case XOp::VPushXorS32: return XOp::VLPushXorS32;
    case XOp::VPushDivS32: return XOp::VLPushDivS32;
    case XOp::VPushModS32: return XOp::VLPushModS32;
    case XOp::VPushCalcF64: return XOp::VLPushCalcF64;
    case XOp::VPushCalcF80: return XOp::VLPushCalcF80;
    default: return XOp::opNop;
  }
}
inline constexpr std::array<XOp, 256> kLazyPushes = XOpTable<XOp, LazyPushOf>();

// FrameVerifier::KeepsOffTable for all forms but VPopN.
constexpr bool KeepsOffTableOf(XOp form) {
  if (CheckedCompareOf(form) || LazyPushOf(form) != XOp::opNop) return true;
  switch (form) {
    case XOp::VAssign32:
    case XOp::VAssign8:
    case XOp::VAssignFloat:
    case XOp::VAssign64:
    case XOp::VAssignCalcF64:
    case XOp::VCalcAddS32:
    case XOp::VCalcSubS32:
    case XOp::VCalcMulS32:
    case XOp::VCalcAndS32:
    case XOp::VCalcOrS32:
    case XOp::VCalcXorS32:
    case XOp::VCalcS32:
    case XOp::VCalcFloat:
    case XOp::VCalcBoolU8:
    case XOp::VDivS32:
    case XOp::VModS32:
    case XOp::VAddF64:
    case XOp::VSubF64:
    case XOp::VMulF64:
    case XOp::VDivF64:
    case XOp::VAddF80:
    case XOp::VSubF80:
    case XOp::VMulF80:
    case XOp::VDivF80:
    case XOp::VAddF80D:
    case XOp::VSubF80D:
    case XOp::VMulF80D:
    case XOp::VDivF80D:
    case XOp::VCalcChainF80:
    case XOp::VCondGoto:
    case XOp::VCondNotGoto:
    case XOp::VSetFlag:
    case XOp::VIncS32:
    case XOp::VDecS32:
    case XOp::VPop:
    case XOp::VPopFlagGoto:
    case XOp::VPopSetFlag:
    case XOp::opGoto:
    case XOp::opFlagGoto:
    case XOp::opNop: return true;
    default: return false;
  }
}
inline constexpr std::array<bool, 256> kKeepsOffTable = XOpTable<bool, KeepsOffTableOf>();

class FrameVerifier {
 public:
  FrameVerifier(ProcCode& code, const TPSTypeRec* pointerType, TranslateScratch& scratch)
      : code_(code), pointerType_(pointerType), shapes_(scratch.shapes), at_(scratch.shapeAt), work_(scratch.shapeWork),
        lazy_(scratch.shapeLazy), readsParams_(scratch.readsParams), calleeParams_(scratch.calleeParams),
        intrinsics_(scratch.intrinsics), doubleType_(scratch.doubleType) {
    shapes_.assign(1, Shape{});
  }

  // Walks every path from the entry; false when two paths meet with different frames or a frame
  // grows past the bounds.
  bool Walk() {
    const std::span<const Instr> instrs(code_.instrs);  // kept in registers across the stores
    at_.assign(instrs.size(), -1);
    const std::span<std::int32_t> at(at_);
    std::vector<std::int32_t>& work = work_;
    work.clear();
    auto reach = [&](std::int32_t index, std::int32_t shape) {
      if (index <= 0 || static_cast<std::size_t>(index) >= instrs.size()) return true;  // OutOfRange raises
      if (at[static_cast<std::size_t>(index)] < 0) {
        at[static_cast<std::size_t>(index)] = shape;
        work.push_back(index);
        return true;
      }
      return at[static_cast<std::size_t>(index)] == shape;
    };
    if (!reach(code_.entry, 0)) return false;
    while (!work.empty()) {
      const std::int32_t index = work.back();
      work.pop_back();
      const Instr& I = instrs[static_cast<std::size_t>(index)];
      const std::int32_t s = at[static_cast<std::size_t>(index)];
      const Shape& shape = shapes_[static_cast<std::size_t>(s)];
      bool ok = true;
      switch (I.op) {
        case XOp::Fail:
        case XOp::OutOfRange:
        case XOp::opRet:
        case XOp::opSetStackType: break;  // the run leaves the procedure or raises
        case XOp::opPushException:
        case XOp::opPopException: return false;
        case XOp::opPushType:
          if (I.type) ok = Push(s, I.type, I.nextIdx, reach);
          break;
        case XOp::opPushVar: ok = Push(s, pointerType_, I.nextIdx, reach); break;
        case XOp::opPush: {
          const TPSTypeRec* type = PushedType(I.a, s);
          if (!type) return false;
          ok = Push(s, type, I.nextIdx, reach);
          break;
        }
        case XOp::opPop:
          if (shape.depth >= 1) ok = reach(I.nextIdx, shape.parent);
          break;
        case XOp::opPopGoto:
          if (shape.depth >= 1) ok = reach(I.targetIdx, shape.parent);
          break;
        case XOp::opPop2Goto:
          if (shape.depth >= 2) ok = reach(I.targetIdx, shapes_[static_cast<std::size_t>(shape.parent)].parent);
          break;
        case XOp::opGoto: ok = reach(I.targetIdx, s); break;
        case XOp::opCondGoto:
        case XOp::opCondNotGoto:
        case XOp::opFlagGoto: ok = reach(I.nextIdx, s) && reach(I.targetIdx, s); break;
        default: ok = reach(I.nextIdx, s); break;  // calls leave the caller's items as they were
      }
      if (!ok) return false;
    }
    for (const Shape& shape : shapes_) {
      if (shape.depth > code_.frameItems) code_.frameItems = shape.depth;
      if (shape.end > code_.frameBytes) code_.frameBytes = shape.end;
    }
    return true;
  }

  // Chooses the checked-frame forms of the instructions the walk reached.
  void Choose() {
    // From the last instruction back: the steps of several instructions build on the forms chosen
    // for the instructions behind their first.
    // The loops below go through plain pointers: their stores into instructions would otherwise
    // make the compiler read the vectors' bounds again for each one.
    std::vector<Instr>& instrs = code_.instrs;
    Instr* const data = instrs.data();
    const std::int32_t* const at = at_.data();
    readsParams_.assign(code_.params.empty() ? 0 : instrs.size(), 0);
    // Which of the later passes have anything to do: the forms the chains start from, and VPopN,
    // are chosen only here. The walk's work list is empty now: it keeps the VPopNs chosen.
    bool anyExtendedCalc = false, anyPushSetPointer = false, anyBoolCalc = false, anyFlagJump = false,
         anyCondJump = false;
    std::vector<std::int32_t>& popN = work_;
    popN.clear();
    std::vector<std::int32_t> intrinsicCalls;  // the CALLs of intrinsics, last first
    for (std::size_t i = instrs.size() - 1; i >= 1; --i) {
      const std::int32_t s = at[i];
      if (s < 0) continue;
      Instr& I = data[i];
      ChooseSingle(I, s);
      ChoosePair(I, s);
      I.run = FusedCompare(I.run, I.fuse);
      anyExtendedCalc |= FloatCalcWidth(I.run) == btExtended;
      anyPushSetPointer |= I.run == XOp::PushSetPointer;
      anyBoolCalc |= I.run == XOp::VCalcBoolU8;
      anyFlagJump |= I.fuse == XFuse::FlagJump;
      anyCondJump |= I.fuse == XFuse::CondJump;
      if (I.op == XOp::opCall && I.number < intrinsics_.size() && intrinsics_[I.number] != 0)
        intrinsicCalls.push_back(static_cast<std::int32_t>(i));
      if (I.run == XOp::VPopN) popN.push_back(static_cast<std::int32_t>(i));
    }
    if (anyExtendedCalc) ChooseCalcChains();
    bool guarded = false;
    ChooseLazy(!code_.params.empty() && readsAnyParam_, guarded);
    if (!guarded) code_.params.clear();  // nothing to check at entry
    if (anyPushSetPointer) {
      ChooseElementFields();
      ChoosePointerPushes();
    }
    if (anyBoolCalc) ChooseBoolJumps();
    if (anyFlagJump) ChoosePushCompares();
    if (anyCondJump) {
      ChoosePushJumps();
      ChooseCaseTables();
    }
    if (!intrinsicCalls.empty()) ChooseIntrinsicCalls(intrinsicCalls);
    // VPopN goes on where the last of its POPs goes on (those ChooseLazy left).
    for (const std::int32_t i : popN)
      if (data[i].run == XOp::VPopN) data[i].b.rel = static_cast<std::uint32_t>(data[data[i].b.rel].runNext);
    ChoosePopReturns();
  }

  // A POP whose step goes on at a VRet, which takes the whole frame off anyway: the VRet's step,
  // VPopRet, with the POP's own form kept in `guarded` for a frame the VRet does not take.
  void ChoosePopReturns() {
    const std::span<Instr> instrs(code_.instrs);
    for (std::size_t i = 1; i < instrs.size(); ++i) {
      Instr& I = instrs[i];
      if (at_[i] < 0 || (I.run != XOp::VPop && I.run != XOp::VSkip) || I.runNext <= 0 ||
          static_cast<std::size_t>(I.runNext) >= instrs.size() ||
          instrs[static_cast<std::size_t>(I.runNext)].run != XOp::VRet)
        continue;
      I.guarded = I.run;
      I.run = XOp::VPopRet;
    }
  }

 private:
  template <typename Reach>
  bool Push(std::int32_t s, const TPSTypeRec* type, std::int32_t next, Reach& reach) {
    const std::int32_t child = Child(s, type);
    return child >= 0 && reach(next, child);
  }

  // The shape of `s` with an item of `type` on top; -1 past the bounds.
  std::int32_t Child(std::int32_t s, const TPSTypeRec* type) {
    for (std::int32_t c = shapes_[static_cast<std::size_t>(s)].firstChild; c >= 0;
         c = shapes_[static_cast<std::size_t>(c)].nextSibling)
      if (shapes_[static_cast<std::size_t>(c)].type == type) return c;
    const Shape& parent = shapes_[static_cast<std::size_t>(s)];
    const std::uint64_t end = parent.end + TPSStack::ItemBytes(type->StorageSize);
    if (parent.depth + 1 > kMaxFrameItems || end > kMaxFrameBytes) return -1;
    Shape child;
    child.type = type;
    child.parent = s;
    child.nextSibling = parent.firstChild;
    child.depth = parent.depth + 1;
    child.start = parent.end;
    child.end = static_cast<std::uint32_t>(end);
    shapes_.push_back(child);
    const auto n = static_cast<std::int32_t>(shapes_.size() - 1);
    shapes_[static_cast<std::size_t>(s)].firstChild = n;
    return n;
  }

  // The item Base[k] of shape `s`, or null when it is not on the frame.
  const Shape* Item(std::int32_t s, std::uint32_t rel) const {
    const auto k = static_cast<std::int32_t>(rel);
    const Shape* shape = &shapes_[static_cast<std::size_t>(s)];
    if (k < 1 || static_cast<std::uint32_t>(k) > shape->depth) return nullptr;
    while (shape->depth > static_cast<std::uint32_t>(k)) shape = &shapes_[static_cast<std::size_t>(shape->parent)];
    return shape;
  }

  // The type PUSH gives its new item (the operand's, a "Pointer" followed), or null when it is
  // known only at run time.
  const TPSTypeRec* PushedType(const XOperand& o, std::int32_t s) const {
    if (o.kind == OperandConstant) return o.ref ? o.ref->FType : nullptr;
    const VOperand v = Classify(o, s);
    return v.ok ? v.type : nullptr;
  }

  VOperand Classify(const XOperand& o, std::int32_t s) const {
    VOperand v;
    if ((o.kind == OperandConstant && o.fetch == XFetch::Constant) ||
        (o.kind == OperandVariable && o.fetch == XFetch::Global)) {
      v.ok = true;
      v.type = o.item->FType;
      return v;
    }
    if (o.kind != OperandVariable || o.fetch != XFetch::Stack) return v;
    if (static_cast<std::int32_t>(o.rel) < 0) {
      for (const ProcCode::Param& p : code_.params) {
        if (p.k != 0u - o.rel) continue;
        v.slot = v.param = true;
        v.offset = static_cast<std::uint32_t>(p.offset) + static_cast<std::uint32_t>(sizeof(TPSVariable));
        v.through = p.target != nullptr;
        v.ok = !v.through;
        v.type = v.through ? p.target : p.type;
        break;
      }
      return v;
    }
    const Shape* item = Item(s, o.rel);
    if (!item || item->type->baseType() == btPointer) return v;
    v.ok = v.slot = true;
    v.offset = item->start + static_cast<std::uint32_t>(sizeof(TPSVariable));
    v.type = item->type;
    return v;
  }

  // Classifies the instruction's first `count` operands; false unless all are checked-frame ones.
  bool Operands(Instr& I, std::int32_t s, int count, VOperand (&v)[3]) const {
    XOperand* operands[3] = {&I.a, &I.b, &I.c};
    for (int n = 0; n < count; ++n) {
      v[n] = Classify(*operands[n], s);
      if (!v[n].ok) return false;
    }
    return true;
  }

  void SetPlaces(Instr& I, const VOperand (&v)[3], int count) {
    XOperand* operands[3] = {&I.a, &I.b, &I.c};
    I.vslots = 0;
    I.vbases = 0;
    for (int n = 0; n < count; ++n) {
      if (v[n].param) ReadsParams(I);
      if (v[n].slot) {
        I.vslots |= static_cast<std::uint8_t>(1u << n);
        operands[n]->index = v[n].offset;
      }
      I.vbases |= static_cast<std::uint8_t>(VBaseCode(v[n].type->baseType()) << (2 * n));
    }
  }

  // An element of a dynamic array held by a global or a frame variable, by an index in a global or
  // a frame variable of type "S32" (operand kind 3), where the loop's VElement finds it.
  struct VElementOperand {
    bool ok = false;
    std::int32_t baseOffset = 0, indexOffset = 0;  // of frame variables' values
    const TPSTypeRec* type = nullptr;              // the element's
  };

  VElementOperand ClassifyElement(const XOperand& o, std::int32_t s) const {
    VElementOperand e;
    if (o.kind != OperandElementByVariable) return e;
    // The array's or the index's variable: its type, and its value's offset for a frame variable.
    auto place = [&](XWhere where, std::uint32_t rel, const TPSVariable* global, std::int32_t& offset) -> const TPSTypeRec* {
      if (where == XWhere::Global) return global ? global->FType : nullptr;
      const Shape* item = where == XWhere::Stack ? Item(s, rel) : nullptr;
      if (!item) return nullptr;
      offset = static_cast<std::int32_t>(item->start + sizeof(TPSVariable));
      return item->type;
    };
    const TPSTypeRec* array = place(o.where, o.rel, o.ref, e.baseOffset);
    const TPSTypeRec* index =
        place(o.indexWhere, o.indexWhere == XWhere::Stack ? o.index : 0,
              o.indexWhere == XWhere::Global ? o.indexItem : nullptr, e.indexOffset);
    if (!array || array->baseType() != btArray || !index || index->baseType() != btS32) return e;
    e.type = static_cast<const TPSTypeRec_Array*>(array)->ElementType;
    e.ok = e.type != nullptr;
    return e;
  }

  // The bytes ASSIGN copies for a scalar of this type that VAssignE takes; 0 for the others.
  static std::uint32_t PlainCopySize(const TPSTypeRec* type) {
    switch (type->baseType()) {
      case btU8: case btS8: case btChar: case btU16: case btS16: case btWideChar: case btU32: case btS32:
      case btSingle: case btClass: case btDouble: case btS64: case btCurrency:
        return type->StorageSize;
      default: return 0;
    }
  }

  // ASSIGN and COMPARE with elements of dynamic arrays: VAssignE of two scalars of one type, and
  // VCompareES32 into a Boolean of a frame variable or a global. True when one was chosen.
  bool ChooseElementForm(Instr& I, std::int32_t s) {
    const bool compare = I.op == XOp::opCompare;
    XOperand* operands[3] = {&I.a, &I.b, &I.c};
    const int count = compare ? 3 : 2;
    VOperand v[3];
    VElementOperand e[3];
    int elements = 0;
    for (int n = 0; n < count; ++n) {
      e[n] = ClassifyElement(*operands[n], s);
      if (e[n].ok) {
        ++elements;
        continue;
      }
      v[n] = Classify(*operands[n], s);
      if (!v[n].ok) return false;
    }
    if (elements == 0 || I.a.fetch == XFetch::Constant) return false;
    auto typeOf = [&](int n) { return e[n].ok ? e[n].type : v[n].type; };
    if (compare) {
      if (elements > 1 || e[0].ok || typeOf(0)->baseType() != btU8 || I.sub > cmpEqual ||
          typeOf(1)->baseType() != btS32 || typeOf(2)->baseType() != btS32)
        return false;
    } else {
      const std::uint32_t size = PlainCopySize(typeOf(0));
      if (size == 0 || typeOf(0)->baseType() != typeOf(1)->baseType() || PlainCopySize(typeOf(1)) != size) return false;
      I.sub = static_cast<std::uint8_t>(size);
    }
    I.vslots = I.vbases = 0;
    bool first = true;
    for (int n = 0; n < count; ++n) {
      if (e[n].ok) {
        I.vbases |= static_cast<std::uint8_t>(1u << n);
        if (first) {
          I.velement[0] = e[n].baseOffset;
          I.velement[1] = e[n].indexOffset;
          first = false;
        } else {
          I.c.rel = static_cast<std::uint32_t>(e[n].baseOffset);
          I.c.index = static_cast<std::uint32_t>(e[n].indexOffset);
        }
      } else if (v[n].slot) {
        if (v[n].param) ReadsParams(I);
        I.vslots |= static_cast<std::uint8_t>(1u << n);
        operands[n]->index = v[n].offset;
      }
    }
    I.run = compare ? XOp::VCompareES32 : XOp::VAssignE;
    I.settled = true;
    return true;
  }

  void ReadsParams(const Instr& I) {
    readsParams_[static_cast<std::size_t>(&I - code_.instrs.data())] = 1;
    readsAnyParam_ = true;
  }

  // A CALL whose top items are the callee's parameters, at the places its checked-frame forms read
  // them when the return address goes right behind them: `sub` 1, and in a.index the end of the
  // frame's items, where the loop (VCall) looks for the return address.
  void ProveParams(Instr& I, std::int32_t s) {
    I.sub = 0;
    if (I.number >= calleeParams_.size()) return;
    const Shape& top = shapes_[static_cast<std::size_t>(s)];
    for (const ProcCode::Param& p : calleeParams_[I.number]) {
      if (p.k == 0 || p.k > top.depth) return;
      const Shape* item = Item(s, top.depth - p.k + 1);
      if (!item || (p.target ? item->type->baseType() != btPointer : item->type != p.type) ||
          static_cast<std::int64_t>(item->start) != static_cast<std::int64_t>(top.end) +
                                                          static_cast<std::int64_t>(kReturnItemBytes) + p.offset)
        return;
    }
    I.sub = 1;
    I.a.index = top.end;
  }

  // ASSIGN and CALC of S32 into the target of a var parameter or of a function's result.
  void ChooseThrough(Instr& I, std::int32_t s) {
    VOperand v[3];
    v[0] = Classify(I.a, s);
    if (!v[0].through || v[0].type->baseType() != btS32) return;
    v[1] = Classify(I.b, s);
    if (!v[1].ok || v[1].type->baseType() != btS32) return;
    XOp form;
    switch (CheckedForm(TypedForm(I, btS32, btS32))) {
      case XOp::VAssign32: form = XOp::VAssign32P; break;
      case XOp::VCalcAddS32: form = XOp::VCalcAddS32P; break;
      case XOp::VCalcSubS32: form = XOp::VCalcSubS32P; break;
      case XOp::VCalcMulS32: form = XOp::VCalcMulS32P; break;
      case XOp::VCalcAndS32: form = XOp::VCalcAndS32P; break;
      case XOp::VCalcOrS32: form = XOp::VCalcOrS32P; break;
      case XOp::VCalcXorS32: form = XOp::VCalcXorS32P; break;
      default: return;
    }
    SetPlaces(I, v, 2);
    I.run = form;
    I.settled = true;
  }

  // In a float ASSIGN, CALC or COMPARE, every Extended constant source that a Double holds
  // exactly is read as that Double: the same value, which the Double forms take from memory at
  // less cost (a compare of two Doubles, an x87 operand of 8 bytes instead of 10).
  void NarrowConstants(Instr& I, VOperand (&v)[3], int count) {
    if (!doubleType_) return;
    // A COMPARE's destination is its Boolean.
    for (int n = I.op == XOp::opCompare ? 1 : 0; n < count; ++n)
      if (!IsFloatType(v[n].type->baseType())) return;
    XOperand* operands[3] = {&I.a, &I.b, &I.c};
    for (int n = 1; n < count; ++n) {
      XOperand& o = *operands[n];
      if (o.fetch != XFetch::Constant || v[n].type->baseType() != btExtended) continue;
      const tbtExtended value = As<tbtExtended>(o.item->Data());
      const auto narrow = static_cast<double>(value);
      if (!(static_cast<tbtExtended>(narrow) == value)) continue;  // inexact, or not a number
      ProcCode::NarrowedConstant& c = code_.narrowed.emplace_front();
      c.item.FType = doubleType_;
      c.item.Reserved = 0;
      c.value = narrow;
      o.item = o.ref = &c.item;
      v[n].type = doubleType_;
    }
  }

  void ChooseSingle(Instr& I, std::int32_t s) {
    VOperand v[3];
    switch (I.op) {
      case XOp::opAssign:
      case XOp::opCalc:
      case XOp::opCompare: {
        if (I.op != XOp::opCalc &&
            (I.a.kind == OperandElementByVariable || I.b.kind == OperandElementByVariable ||
             (I.op == XOp::opCompare && I.c.kind == OperandElementByVariable))) {
          ChooseElementForm(I, s);
          return;
        }
        const int count = I.op == XOp::opCompare ? 3 : 2;
        if (!Operands(I, s, count, v) || I.a.fetch == XFetch::Constant) {
          if (I.op != XOp::opCompare && v[0].through) ChooseThrough(I, s);
          return;
        }
        NarrowConstants(I, v, count);
        const XOp form = CheckedForm(TypedForm(I, v[0].type->baseType(), v[1].type->baseType(),
                                               count == 3 ? v[2].type->baseType() : btU8));
        if (form == I.op) return;
        SetPlaces(I, v, count);
        const std::int64_t divisor = I.b.fetch == XFetch::Constant && v[1].type->baseType() == btS32
                                         ? As<std::int32_t>(I.b.item->Data())
                                         : 0;
        I.run = RefinedForm(form, I.sub, v[0].type->baseType(), v[1].type->baseType(),
                            count == 3 ? v[2].type->baseType() : btU8, divisor);
        I.settled = true;
        return;
      }
      case XOp::opCondGoto:
      case XOp::opCondNotGoto:
        if (!Operands(I, s, 1, v) || v[0].type->baseType() != btU8) return;
        SetPlaces(I, v, 1);
        I.run = I.op == XOp::opCondGoto ? XOp::VCondGoto : XOp::VCondNotGoto;
        return;
      case XOp::opSetFlag:
        if (!Operands(I, s, 1, v) || v[0].type->baseType() != btU8) return;
        SetPlaces(I, v, 1);
        I.run = XOp::VSetFlag;
        return;
      case XOp::opInc:
      case XOp::opDec:
        if (!Operands(I, s, 1, v) || I.a.fetch == XFetch::Constant || v[0].type->baseType() != btS32) return;
        SetPlaces(I, v, 1);
        I.run = I.op == XOp::opInc ? XOp::VIncS32 : XOp::VDecS32;
        return;
      case XOp::opPushType:
        if (I.run == XOp::PushTypeSmall && !I.type->Managed) I.run = XOp::VPushSmall;
        return;
      case XOp::opSetPointer: {
        // A "Pointer" frame variable made to refer to an element of a global or a frame variable,
        // the index a number or a global or frame variable of a 32-bit integer type.
        if (I.a.kind != OperandVariable || I.a.fetch != XFetch::Stack || I.b.kind < OperandElement) return;
        const Shape* dest = Item(s, I.a.rel);
        if (!dest || dest->type->baseType() != btPointer) return;
        std::uint8_t slots = 1;
        if (I.b.where == XWhere::Stack) {
          const Shape* base = Item(s, I.b.rel);
          if (!base) return;
          slots |= 2;
          I.c.rel = base->start;
        } else if (I.b.where == XWhere::Global) {
          I.c.item = I.b.ref;
        } else {
          return;
        }
        if (I.b.kind == OperandElementByVariable) {
          const TPSTypeRec* indexType = nullptr;
          if (I.b.indexWhere == XWhere::Stack) {
            const Shape* index = Item(s, I.b.index);
            if (!index) return;
            slots |= 4;
            I.c.index = index->start;
            indexType = index->type;
          } else if (I.b.indexWhere == XWhere::Global) {
            I.c.ref = I.b.indexItem;
            indexType = I.b.indexItem->FType;
          } else {
            return;
          }
          if (!IsInt32Type(indexType->baseType())) return;
        }
        I.vslots = slots;
        I.a.index = dest->start + static_cast<std::uint32_t>(sizeof(TPSVariable));
        I.run = XOp::VSetPointerElement;
        return;
      }
      case XOp::opCall: ProveParams(I, s); return;
      case XOp::opPushVar:
        // A "Pointer" to the variable, which no array block keeps; or to the target of a var
        // parameter or a function's result, with the block that keeps it.
        if (!Operands(I, s, 1, v) || I.a.fetch == XFetch::Constant) {
          if (!v[0].through) return;
          SetPlaces(I, v, 1);  // the form reads the "Pointer" there
          I.run = XOp::VPushVarP;
        } else {
          SetPlaces(I, v, 1);
          I.run = XOp::VPushVar;
          I.runNext = I.nextIdx;
        }
        I.b.index = static_cast<std::uint32_t>(TPSStack::ItemBytes(pointerType_->StorageSize));
        return;
      case XOp::opPop: {
        const Shape& top = shapes_[static_cast<std::size_t>(s)];
        if (I.run == XOp::opPop && top.depth >= 1) {
          I.run = top.type->Managed ? XOp::VPopManaged : XOp::VPop;
          I.type = top.type;
          I.a.index = top.end - top.start;
        }
        return;
      }
      case XOp::opRet:
        for (const Shape* item = &shapes_[static_cast<std::size_t>(s)]; item->depth > 0;
             item = &shapes_[static_cast<std::size_t>(item->parent)])
          if (item->type->Managed) return;
        I.run = XOp::VRet;
        return;
      default: return;
    }
  }

  void ChoosePair(Instr& I, std::int32_t s) {
    if (I.nextIdx <= 0) return;
    if (IsCheckedCompare(I.run)) {
      ChooseFlagJump(I);
      return;
    }
    const Instr& J = code_.instrs[static_cast<std::size_t>(I.nextIdx)];
    const Shape& shape = shapes_[static_cast<std::size_t>(s)];
    switch (I.run) {
      case XOp::PushAssignS32:
      case XOp::PushAssignFloat: {
        // The ASSIGN behind fills the new item: Base[depth + 1] there.
        if (I.type->Managed || !(J.vslots & 1u) || static_cast<std::int32_t>(J.a.rel) != static_cast<std::int32_t>(shape.depth) + 1)
          return;
        if (I.run == XOp::PushAssignS32 && J.run == XOp::VAssign32) I.run = XOp::VPushAssign32;
        else if (I.run == XOp::PushAssignFloat && J.run == XOp::VAssignFloat) I.run = XOp::VPushAssignFloat;
        else if (I.run == XOp::PushAssignFloat && (J.run == XOp::VAssign64 || J.run == XOp::VAssignCalcF64))
          I.run = XOp::VPushAssign64;
        // The loop finds the CALC at index + 2.
        if (J.nextIdx != I.nextIdx + 1) return;
        if (I.run == XOp::VPushAssign64 || I.run == XOp::VPushAssignFloat) {
          // And a float CALC behind on the new item.
          const Instr& K = code_.instrs[static_cast<std::size_t>(J.nextIdx)];
          if (!(K.vslots & 1u) || K.a.rel != J.a.rel) return;
          if (I.run == XOp::VPushAssign64 && FloatCalcWidth(K.run) == btDouble) I.run = XOp::VPushCalcF64;
          else if (I.run == XOp::VPushAssignFloat && I.type->baseType() == btExtended &&
                   FloatCalcWidth(K.run) == btExtended)
            I.run = XOp::VPushCalcF80;
          return;
        }
        if (I.run != XOp::VPushAssign32) return;
        // And a CALC behind on the new item.
        if (const Instr& K = code_.instrs[static_cast<std::size_t>(J.nextIdx)];
            (K.run == XOp::VDivS32 || K.run == XOp::VModS32) && (K.vslots & 1u) && K.a.rel == J.a.rel) {
          I.run = K.run == XOp::VDivS32 ? XOp::VPushDivS32 : XOp::VPushModS32;
          return;
        }
        // And a CALC behind on the new item.
        const Instr& K = code_.instrs[static_cast<std::size_t>(J.nextIdx)];
        if (!(K.vslots & 1u) || K.a.rel != J.a.rel) return;
        switch (K.run) {
          case XOp::VCalcAddS32: I.run = XOp::VPushAddS32; break;
          case XOp::VCalcSubS32: I.run = XOp::VPushSubS32; break;
          case XOp::VCalcMulS32: I.run = XOp::VPushMulS32; break;
          case XOp::VCalcAndS32: I.run = XOp::VPushAndS32; break;
          case XOp::VCalcOrS32: I.run = XOp::VPushOrS32; break;
          case XOp::VCalcXorS32: I.run = XOp::VPushXorS32; break;
          default: break;
        }
        return;
      }
      case XOp::VCompareES32: ChooseFlagJump(I); return;
      case XOp::VAssign64: {
        // And a Double CALC behind on the same variable (the loop finds it at index + 1).
        const auto self = static_cast<std::int32_t>(&I - code_.instrs.data());
        if (I.nextIdx != self + 1 || I.runNext != I.nextIdx || at_[static_cast<std::size_t>(self + 1)] < 0) return;
        if (FloatCalcWidth(J.run) != btDouble || (J.vslots & 1u) != (I.vslots & 1u)) return;
        if ((I.vslots & 1u) ? J.a.index != I.a.index : J.a.item != I.a.item) return;
        I.run = XOp::VAssignCalcF64;
        return;
      }
      case XOp::PopPop: {
        // This POP and the plain POPs right behind it.
        // Items of a "Pointer" type are finalised as POP would; b.index marks them (bit n: the
        // nth from the top).
        std::uint32_t items = 0, pointers = 0;
        std::int32_t lastPop = 0;
        const Shape* top = &shape;
        for (auto j = static_cast<std::int32_t>(&I - code_.instrs.data()); j > 0 && items < 16;
             j = code_.instrs[static_cast<std::size_t>(j)].nextIdx) {
          if (code_.instrs[static_cast<std::size_t>(j)].op != XOp::opPop || at_[static_cast<std::size_t>(j)] < 0 ||
              top->depth == 0)
            break;
          if (top->type->baseType() == btPointer) pointers |= 1u << items;
          else if (top->type->Managed) break;
          ++items;
          lastPop = j;
          top = &shapes_[static_cast<std::size_t>(top->parent)];
        }
        if (items < 2) return;
        I.run = XOp::VPopN;
        I.a.rel = items;
        I.a.index = shape.end - top->end;
        I.b.index = pointers;
        I.b.rel = static_cast<std::uint32_t>(lastPop);  // where the loop goes on: its runNext, at the end
        return;
      }
      case XOp::PopFlagGoto:
      case XOp::PopSetFlag:
        if (shape.depth < 1 || shape.type->Managed) return;
        if (I.run == XOp::PopSetFlag && J.run != XOp::VSetFlag) return;
        I.run = I.run == XOp::PopFlagGoto ? XOp::VPopFlagGoto : XOp::VPopSetFlag;
        I.a.rel = 1;
        I.a.index = shape.end - shape.start;
        return;
      default: return;
    }
  }

  // The instructions first to last were reached, and each goes on to the one behind it.
  bool Straight(std::size_t first, std::size_t last) const {
    for (std::size_t j = first; j <= last; ++j)
      if (at_[j] < 0 || (j != last && code_.instrs[j].nextIdx != static_cast<std::int32_t>(j + 1))) return false;
    return true;
  }

  // Where a VCompareEqualS32J compares a variable with a constant: the variable's place (a global's
  // item, or a frame variable's offset) and the constant. False for any other compare.
  struct CaseLabel {
    bool slot;
    std::uint32_t offset;
    const TPSVariable* item;
    std::uint8_t selector;
    std::int32_t value;
  };
  bool LabelOf(const Instr& C, std::size_t at, CaseLabel& label) const {
    if (C.run != XOp::VCompareEqualS32J || !(C.vslots & 1u) ||
        (!readsParams_.empty() && readsParams_[at]))
      return false;
    const bool leftConstant = !(C.vslots & 2u) && C.b.fetch == XFetch::Constant;
    const bool rightConstant = !(C.vslots & 4u) && C.c.fetch == XFetch::Constant;
    if (leftConstant == rightConstant) return false;
    const XOperand& value = leftConstant ? C.c : C.b;
    const XOperand& constant = leftConstant ? C.b : C.c;
    label.selector = leftConstant ? 2 : 1;
    label.slot = (C.vslots >> label.selector) & 1u;
    if (!label.slot && value.fetch != XFetch::Global) return false;
    label.offset = label.slot ? value.index : 0;
    label.item = label.slot ? nullptr : value.item;
    label.value = As<std::int32_t>(constant.item->Data());
    return true;
  }

  // A case statement's labels: VCompareEqualS32J of one variable with constants into one Boolean,
  // each going on to the next where it is false. Three or more whose constants lie close together
  // become a table, looked up by the first of them (VCaseS32); it writes the Boolean as the last
  // compare the chain would run does, and goes where that compare would.
  void ChooseCaseTables() {
    const std::span<Instr> instrs(code_.instrs);
    code_.caseTables.clear();
    std::vector<std::int32_t> starts;
    std::vector<std::uint8_t> taken(instrs.size(), 0);
    for (std::size_t i = 1; i + 1 < instrs.size(); ++i) {
      CaseLabel first;
      if (at_[i] < 0 || taken[i] || !LabelOf(instrs[i], i, first)) continue;
      const std::uint32_t flag = instrs[i].a.index;
      std::vector<std::pair<std::int32_t, std::int32_t>> labels;  // constant, where it goes
      std::int32_t low = first.value, high = first.value, on = static_cast<std::int32_t>(i);
      CaseLabel label = first;
      for (;;) {
        const Instr& J = instrs[static_cast<std::size_t>(on) + 1];
        const bool notGoto = J.op == XOp::opCondNotGoto;
        labels.emplace_back(label.value, notGoto ? J.nextIdx : J.targetIdx);
        low = std::min(low, label.value);
        high = std::max(high, label.value);
        on = notGoto ? J.targetIdx : J.nextIdx;
        if (on <= 0 || static_cast<std::size_t>(on) + 1 >= instrs.size() || at_[static_cast<std::size_t>(on)] < 0 ||
            taken[static_cast<std::size_t>(on)] || !LabelOf(instrs[static_cast<std::size_t>(on)], static_cast<std::size_t>(on), label) ||
            instrs[static_cast<std::size_t>(on)].a.index != flag || label.slot != first.slot ||
            label.offset != first.offset || label.item != first.item)
          break;
        taken[static_cast<std::size_t>(on)] = 1;
      }
      const std::int64_t span = std::int64_t{high} - low + 1;
      if (labels.size() < 3 || span > 4 * static_cast<std::int64_t>(labels.size()) + 8) continue;
      CaseTable table;
      table.low = low;
      table.otherwise = on;
      table.selector = first.selector;
      table.arms.assign(static_cast<std::size_t>(span), -1);
      for (const auto& [value, to] : labels) {
        std::int32_t& arm = table.arms[static_cast<std::size_t>(std::int64_t{value} - low)];
        if (arm < 0) arm = to;  // the first compare of a value is the one that matches
      }
      code_.caseTables.push_back(std::move(table));
      starts.push_back(static_cast<std::int32_t>(i));
    }
    // The tables stay where they are from here on.
    for (std::size_t n = 0; n < starts.size(); ++n) {
      const auto i = static_cast<std::size_t>(starts[n]);
      Instr& C = instrs[i];
      C.caseTable = &code_.caseTables[n];
      C.run = XOp::VCaseS32;
      Instr& P = instrs[i - 1];
      if (P.run == XOp::VLPushCompareEqualS32J && P.nextIdx == static_cast<std::int32_t>(i)) P.run = XOp::VLPushCaseS32;
    }
  }

  // The calls of intrinsics whose arguments are the top items of the frame, of the types the
  // intrinsic takes (the first on top), and whose result the PUSHVAR right before names: a global
  // or a frame variable of the result type. VCallIntrinsic, at the PUSHVAR, takes the CALL and the
  // POPs behind; it keeps the intrinsic in `sub`, the places of the arguments' values in b.index,
  // b.rel and c.index, their number in c.rel and their bytes in intrinsicBytes.
  void ChooseIntrinsicCalls(const std::vector<std::int32_t>& calls) {
    const std::span<Instr> instrs(code_.instrs);
    for (const std::int32_t c : calls) {
      const auto k = static_cast<std::size_t>(c) - 1;
      Instr& P = instrs[k];
      const Instr& call = instrs[k + 1];
      if (k < 1 || at_[k] < 0 || P.run != XOp::VPushVar || P.runNext != P.nextIdx) continue;
      const auto which = static_cast<NativeIntrinsic>(intrinsics_[call.number]);
      const IntrinsicShape& shape = IntrinsicShapeOf(which);
      const std::size_t last = k + 2 + shape.Count();  // the last POP
      if (last >= instrs.size() || (!code_.lazyTop.empty() && code_.lazyTop[k] >= 0)) continue;
      bool straight = Straight(k, last);
      for (std::size_t j = k + 2; j <= last && straight; ++j) straight = instrs[j].op == XOp::opPop;
      if (!straight) continue;
      // Each POP takes the top item off: the "Pointer", then the arguments.
      const std::int32_t s = at_[k];
      bool pops = at_[k + 2] == at_[k + 1] && shapes_[static_cast<std::size_t>(at_[k + 1])].parent == s;
      for (std::size_t j = k + 3; j <= last && pops; ++j)
        pops = at_[j] == shapes_[static_cast<std::size_t>(at_[j - 1])].parent;
      const Shape& top = shapes_[static_cast<std::size_t>(s)];
      if (!pops || top.depth < shape.Count()) continue;
      std::uint32_t places[3] = {};
      const Shape* item = &top;
      bool fits = true;
      for (std::uint32_t i = 0; i < shape.Count() && fits; ++i) {
        fits = item->type->baseType() == shape.params[i];
        places[i] = item->start + static_cast<std::uint32_t>(sizeof(TPSVariable));
        if (i + 1 < shape.Count()) item = &shapes_[static_cast<std::size_t>(item->parent)];
      }
      const VOperand result = Classify(P.a, s);
      if (!fits || !result.ok || result.param || result.type->baseType() != shape.result) continue;
      // The result is no argument: those go when the step ends.
      if (result.slot && result.offset >= item->start) continue;
      P.run = XOp::VCallIntrinsic;
      P.sub = static_cast<std::uint8_t>(which);
      P.b.index = places[0];
      P.b.rel = places[1];
      P.c.index = places[2];
      P.c.rel = shape.Count();
      P.intrinsicBytes = top.end - item->start;
    }
    ChooseLengthCalls(calls);
  }

  // r := Length(t): PUSHTYPE of the "S32" result r; PUSHTYPE of a "String" argument p and the
  // ASSIGN of t to it (a global, a constant or a local, not a parameter); PUSHVAR r; the CALL of
  // the built-in LENGTH; the POPs of the "Pointer" and of p. VPushLength takes all seven at the
  // first: nothing of them but r stays on the frame, and none of them can fail.
  void ChooseLengthCalls(const std::vector<std::int32_t>& calls) {
    const std::span<Instr> instrs(code_.instrs);
    for (const std::int32_t c : calls) {
      if (c < 5 || static_cast<std::size_t>(c) + 2 >= instrs.size()) continue;
      const auto k = static_cast<std::size_t>(c) - 4;
      Instr& I = instrs[k];
      if (I.run != XOp::VPushSmall || I.type->baseType() != btS32) continue;
      if (!Straight(k, k + 6)) continue;
      const Instr& push = instrs[k + 1];
      const Instr& assign = instrs[k + 2];
      const Instr& pointer = instrs[k + 3];
      const Instr& call = instrs[k + 4];
      if (push.op != XOp::opPushType || assign.run != XOp::VAssignString ||
          (pointer.run != XOp::VPushVar && pointer.run != XOp::VCallIntrinsic) ||
          pointer.runNext != pointer.nextIdx || call.op != XOp::opCall || call.number >= intrinsics_.size() ||
          intrinsics_[call.number] != static_cast<std::uint8_t>(NativeIntrinsic::Length) ||
          instrs[k + 5].op != XOp::opPop || instrs[k + 6].op != XOp::opPop || (readsParams_.size() > k + 2 && readsParams_[k + 2]))
        continue;
      const Shape& result = shapes_[static_cast<std::size_t>(at_[k + 1])];
      const Shape& argument = shapes_[static_cast<std::size_t>(at_[k + 2])];
      const Shape& pushed = shapes_[static_cast<std::size_t>(at_[k + 4])];
      const Shape& popped = shapes_[static_cast<std::size_t>(at_[k + 6])];
      constexpr auto kHeader = static_cast<std::uint32_t>(sizeof(TPSVariable));
      // The argument right above r, the "Pointer" above it refers to r, and the POPs take both off.
      if (argument.parent != at_[k + 1] || argument.type->baseType() != btString || pushed.parent != at_[k + 2] ||
          pushed.type->baseType() != btPointer || popped.depth != argument.depth ||
          at_[k + 6] != at_[k + 2] || (assign.vslots & 1u) == 0 || assign.a.index != argument.start + kHeader ||
          (pointer.vslots & 1u) == 0 || pointer.a.index != result.start + kHeader)
        continue;
      if ((assign.vslots & 2u) && static_cast<std::int32_t>(assign.b.index) < 0) continue;
      I.run = XOp::VPushLength;
    }
  }

  // a[i].f: PUSHTYPE "Pointer"; SETPOINTER of it to a, a global or frame variable holding a
  // dynamic array of records; PUSHTYPE and ASSIGN of a 32-bit integer temporary i; SETPOINTER of
  // the "Pointer" to its element i; POP of i; SETPOINTER to the element's field f, no "Pointer"
  // itself. VPushElementField takes all seven at the first, which keeps the places of a and of
  // i's source (vslots bits 0 and 1: a frame variable's item in a.index, the value of the source
  // in b.index; else their items), f in c.index and in `sub` whether i is a "U32".
  void ChooseElementFields() {
    const std::span<Instr> instrs(code_.instrs);
    for (std::size_t k = 1; k + 6 < instrs.size(); ++k) {
      Instr& I = instrs[k];
      if (I.run != XOp::PushSetPointer) continue;
      if (!Straight(k, k + 6)) continue;
      const Instr& set = instrs[k + 1];
      const Instr& push = instrs[k + 2];
      const Instr& assign = instrs[k + 3];
      const Instr& element = instrs[k + 4];
      const Instr& pop = instrs[k + 5];
      const Instr& field = instrs[k + 6];
      const Shape& pointer = shapes_[static_cast<std::size_t>(at_[k + 1])];
      const Shape& index = shapes_[static_cast<std::size_t>(at_[k + 3])];
      // The SETPOINTERs and the POP work on the new "Pointer" and the temporary above it.
      const std::uint32_t pointerValue = pointer.start + static_cast<std::uint32_t>(sizeof(TPSVariable));
      if (set.a.rel != pointer.depth || set.b.kind != OperandVariable ||
          (push.run != XOp::VPushAssign32 && push.run != XOp::VLPushAssign32) || !IsInt32Type(push.type->baseType()) ||
          element.run != XOp::VSetPointerElement || element.vslots != 7 || element.b.kind != OperandElementByVariable ||
          element.c.rel != pointer.start || element.a.index != pointerValue || element.c.index != index.start ||
          (pop.run != XOp::VPop && pop.run != XOp::VSkip) || field.run != XOp::VSetPointerElement ||
          field.vslots != 3 || field.b.kind != OperandElement || field.c.rel != pointer.start ||
          field.a.index != pointerValue)
        continue;
      // The index's source: a global, a constant or a local (not a parameter, which VGuard checks).
      if ((assign.vslots & 2u) && static_cast<std::int32_t>(assign.b.index) < 0) continue;
      // The array: its type fixed at load.
      const TPSTypeRec* arrayType;
      std::uint8_t slots = 0;
      std::uint32_t arrayPlace = 0;
      TPSVariable* arrayItem = nullptr;
      if (set.b.fetch == XFetch::Global) {
        arrayItem = set.b.item;
        arrayType = arrayItem->FType;
      } else {
        const Shape* a = set.b.fetch == XFetch::Stack ? Item(at_[k + 1], set.b.rel) : nullptr;
        if (!a) continue;
        slots |= 1;
        arrayPlace = a->start;
        arrayType = a->type;
      }
      if (arrayType->baseType() != btArray) continue;
      const TPSTypeRec* record = static_cast<const TPSTypeRec_Array*>(arrayType)->ElementType;
      if (record->baseType() != btRecord) continue;
      const auto& fields = static_cast<const TPSTypeRec_Record*>(record)->FieldTypes;
      if (field.b.index >= fields.size() || fields[field.b.index]->baseType() == btPointer) continue;
      I.run = XOp::VPushElementField;
      I.vslots = static_cast<std::uint8_t>(slots | (assign.vslots & 2u));
      if (slots & 1u) I.a.index = arrayPlace;
      else I.a.item = arrayItem;
      if (assign.vslots & 2u) I.b.index = assign.b.index;
      else I.b.item = assign.b.item;
      I.c.index = field.b.index;
      I.sub = push.type->baseType() == btU32 ? 1 : 0;
    }
  }

  // A compare whose result a SETFLAG reads, with POPs of plain items before or after it, and the
  // FLAGGOTO behind them all: one step (XFuse::FlagJump).
  void ChooseFlagJump(Instr& I) {
    if (!(I.vslots & 1u) || I.fuse == XFuse::CondJump) return;
    std::vector<Instr>& instrs = code_.instrs;
    std::uint32_t items = 0, bytes = 0;
    const std::uint32_t dest = I.a.rel;
    int negate = -1;
    for (std::int32_t j = I.nextIdx, steps = 0; steps < 8 && j > 0 && at_[static_cast<std::size_t>(j)] >= 0;
         ++steps, j = instrs[static_cast<std::size_t>(j)].nextIdx) {
      Instr& J = instrs[static_cast<std::size_t>(j)];
      const Shape& shape = shapes_[static_cast<std::size_t>(at_[static_cast<std::size_t>(j)])];
      if (J.op == XOp::opPop) {
        // The destination is read before it goes.
        if (shape.depth == 0 || shape.type->Managed || (shape.depth == dest && negate < 0)) return;
        ++items;
        bytes += shape.end - shape.start;
      } else if (J.op == XOp::opSetFlag) {
        if (negate >= 0 || J.a.kind != OperandVariable || J.a.fetch != XFetch::Stack || J.a.rel != dest) return;
        negate = J.sub != 0;
      } else if (J.op == XOp::opFlagGoto && negate >= 0) {
        I.fuse = XFuse::FlagJump;
        I.runNext = j;
        J.sub = static_cast<std::uint8_t>(negate);
        J.a.rel = items;
        J.a.index = bytes;
        return;
      } else {
        return;
      }
    }
  }

  // Extended CALCs one behind the other on the same frame variable, none of them reading it as its
  // source after the first: one step (VCalcChainF80), whose value stays in a register between them.
  void ChooseCalcChains() {
    const std::span<Instr> instrs(code_.instrs);  // kept in registers across the stores
    const std::span<const std::int32_t> at(at_);
    for (std::size_t i = 1; i + 1 < instrs.size(); ++i) {
      Instr& I = instrs[i];
      if (at[i] < 0 || FloatCalcWidth(I.run) != btExtended || !(I.vslots & 1u)) continue;
      std::size_t last = i;
      while (last + 1 - i < kMaxChainSteps) {
        const Instr& P = instrs[last];
        const Instr& C = instrs[last + 1];
        if (P.nextIdx != static_cast<std::int32_t>(last + 1) || P.runNext != P.nextIdx || at[last + 1] < 0 ||
            FloatCalcWidth(C.run) != btExtended || !(C.vslots & 1u) || C.a.index != I.a.index ||
            ((C.vslots & 2u) && C.b.index == I.a.index))
          break;
        ++last;
      }
      // And an ASSIGN of a float from the variable behind.
      const Instr& P = instrs[last];
      const Instr& A = instrs[last + 1];
      const bool assigns = P.nextIdx == static_cast<std::int32_t>(last + 1) && P.runNext == P.nextIdx &&
                           at[last + 1] >= 0 && A.run == XOp::VAssignFloat && (A.vslots & 2u) &&
                           A.b.index == I.a.index && !((A.vslots & 1u) && A.a.index == I.a.index);
      if (last == i && !assigns) continue;
      // The POP right behind the ASSIGN takes the variable off: a temporary nothing reads again.
      bool dies = false;
      if (assigns && A.nextIdx > 0 && static_cast<std::size_t>(A.nextIdx) < instrs.size()) {
        const auto p = static_cast<std::size_t>(A.nextIdx);
        dies = instrs[p].op == XOp::opPop && at[p] > 0 &&
               shapes_[static_cast<std::size_t>(at[p])].start + sizeof(TPSVariable) == I.a.index;
      }
      I.run = XOp::VCalcChainF80;
      I.chain = {static_cast<std::uint16_t>(last + 1 - i), static_cast<std::uint8_t>(assigns),
                 static_cast<std::uint8_t>(dies)};
      i = last + assigns;
    }
  }

  // A CALC of two Booleans whose step goes on at a COND_GOTO or COND_NOT_GOTO on its variable
  // (behind the POPs ChooseLazy took out of the way): one step, VCalcBoolU8J.
  void ChooseBoolJumps() {
    const std::span<Instr> instrs(code_.instrs);
    for (std::size_t i = 1; i < instrs.size(); ++i) {
      Instr& I = instrs[i];
      if (at_[i] < 0 || I.run != XOp::VCalcBoolU8 || I.runNext <= 0 ||
          static_cast<std::size_t>(I.runNext) >= instrs.size())
        continue;
      const Instr& J = instrs[static_cast<std::size_t>(I.runNext)];
      if ((J.run == XOp::VCondGoto || J.run == XOp::VCondNotGoto) && SameVariable(I.a, J.a)) I.run = XOp::VCalcBoolU8J;
    }
  }

  // A "Pointer" pushed and made to refer to a global or a frame variable (PushSetPointer: PUSHTYPE
  // and the SETPOINTER behind, as the compiler passes a var parameter), where ChooseElementFields
  // left it: one step, the PUSHVAR's VPushVar, the variable's place in `a` and the index behind the
  // SETPOINTER in runNext (a PUSHTYPE's type number is not read once it is translated). Only for the
  // first "Pointer" type, which VPushVar pushes; a parameter's place is left to the pair.
  void ChoosePointerPushes() {
    const std::span<Instr> instrs(code_.instrs);
    for (std::size_t i = 1; i + 1 < instrs.size(); ++i) {
      Instr& I = instrs[i];
      if (at_[i] < 0 || at_[i + 1] < 0 || I.run != XOp::PushSetPointer || I.type != pointerType_ ||
          I.nextIdx != static_cast<std::int32_t>(i + 1))
        continue;
      const Instr& J = instrs[i + 1];
      const std::int32_t s = at_[i + 1];
      if (J.op != XOp::opSetPointer || J.a.kind != OperandVariable || J.a.fetch != XFetch::Stack ||
          J.a.rel != shapes_[static_cast<std::size_t>(s)].depth || J.b.kind != OperandVariable ||
          (J.b.fetch != XFetch::Global && J.b.fetch != XFetch::Stack))
        continue;
      const VOperand v = Classify(J.b, s);
      if (!v.ok || v.param) continue;
      I.a = J.b;
      I.vslots = v.slot ? 1 : 0;
      if (v.slot) I.a.index = v.offset;
      I.b.index = static_cast<std::uint32_t>(TPSStack::ItemBytes(pointerType_->StorageSize));
      I.runNext = J.nextIdx;
      I.run = XOp::VPushVar;
      I.settled = true;
    }
  }

  // A PUSHTYPE right before an S32 compare of XFuse::FlagJump into the pushed item, whose FLAGGOTO
  // takes that item off again and no other: one step, VPushCompareS32F, that pushes nothing. Its
  // Guarded twin where the compare has one (the compare reads parameters). After ChooseLazy: the
  // FLAGGOTO's POPs are those of items in the table then (none for a lazy item).
  void ChoosePushCompares() {
    const std::span<Instr> instrs(code_.instrs);
    for (std::size_t i = 1; i + 1 < instrs.size(); ++i) {
      Instr& P = instrs[i];
      const Instr& C = instrs[i + 1];
      if (at_[i] < 0 || at_[i + 1] < 0 || (P.run != XOp::VPushSmall && P.run != XOp::VLPushSmall) ||
          P.nextIdx != static_cast<std::int32_t>(i + 1) || C.fuse != XFuse::FlagJump || !(C.vslots & 1u) ||
          C.a.rel != shapes_[static_cast<std::size_t>(at_[i + 1])].depth)
        continue;
      const XOp compare = GuardsParams(C.run) ? C.guarded : C.run;
      if (compare != XOp::VCompareLessS32F && compare != XOp::VCompareLessEqualS32F &&
          compare != XOp::VCompareEqualS32F && compare != XOp::VCompareS32F)
        continue;
      const Instr& F = instrs[static_cast<std::size_t>(C.runNext)];
      if (F.a.rel != (P.run == XOp::VPushSmall ? 1u : 0u)) continue;
      if (GuardsParams(C.run)) {
        P.guarded = XOp::VPushCompareS32F;
        P.run = XOp::GuardedVPushCompareS32F;
      } else {
        P.run = XOp::VPushCompareS32F;
      }
      P.settled = true;  // the general form it falls back to keeps it
    }
  }

  // A lazy Boolean push right before an S32 compare of XFuse::CondJump into the pushed item (a
  // `case` label's test, a condition tested again at the top of a loop): one step,
  // VLPushCompare...S32J. Not where the compare reads parameters (its form is then a Guarded one).
  void ChoosePushJumps() {
    const std::span<Instr> instrs(code_.instrs);
    for (std::size_t i = 1; i + 2 < instrs.size(); ++i) {
      Instr& P = instrs[i];
      const Instr& C = instrs[i + 1];
      if (at_[i] < 0 || at_[i + 1] < 0 || P.run != XOp::VLPushSmall || P.nextIdx != static_cast<std::int32_t>(i + 1) ||
          C.fuse != XFuse::CondJump || !(C.vslots & 1u) ||
          C.a.rel != shapes_[static_cast<std::size_t>(at_[i + 1])].depth)
        continue;
      switch (C.run) {
        case XOp::VCompareLessS32J: P.run = XOp::VLPushCompareLessS32J; break;
        case XOp::VCompareLessEqualS32J: P.run = XOp::VLPushCompareLessEqualS32J; break;
        case XOp::VCompareEqualS32J: P.run = XOp::VLPushCompareEqualS32J; break;
        case XOp::VCompareS32J: P.run = XOp::VLPushCompareS32J; break;
        default: continue;
      }
      P.settled = true;
    }
  }

  // Puts the form of instruction i (one the walk reached) behind a VGuard, or makes it its Guarded
  // twin, when it reads parameters, itself or through the instructions its step takes in; true
  // when it did. ChooseLazy takes the instructions in their order, each before the ones behind it.
  bool GuardParams(std::span<Instr> instrs, std::size_t i) {
    auto reads = [&](std::int32_t j) {
      return j > 0 && static_cast<std::size_t>(j) < instrs.size() && readsParams_[static_cast<std::size_t>(j)] != 0;
    };
    Instr& I = instrs[i];
    if (I.run < XOp::VAssign32) return false;
    const auto self = static_cast<std::int32_t>(i);
    bool guard = reads(self);
    switch (I.run) {
      case XOp::VPushAssign32:
      case XOp::VPushAssign64:
      case XOp::VPushAssignFloat:
      case XOp::VAssignCalcF64: guard |= reads(self + 1); break;
      case XOp::VPushAddS32:
      case XOp::VPushSubS32:
      case XOp::VPushMulS32:
      case XOp::VPushAndS32:
      case XOp::VPushOrS32:
      case XOp::VPushXorS32:
      case XOp::VPushDivS32:
      case XOp::VPushModS32:
      case XOp::VPushCalcF64: guard |= reads(self + 1) || reads(self + 2); break;
      case XOp::VPushCalcF80: {
        // and the chain at self + 2
        const Instr& K = instrs[i + 2];
        const std::int32_t steps = K.run == XOp::VCalcChainF80 ? K.chain.calcs + K.chain.assigns : 1;
        for (std::int32_t k = 1; k <= steps + 1; ++k) guard |= reads(self + k);
        break;
      }
      case XOp::VCalcChainF80:
        for (std::int32_t k = 1; k < I.chain.calcs + I.chain.assigns; ++k) guard |= reads(self + k);
        break;
      case XOp::VPopSetFlag: guard |= reads(self + 1); break;
      default: break;
    }
    if (!guard) return false;
    I.guarded = I.run;
    switch (I.run) {
#define BRN_GUARDED_XOP(Name) \
  case XOp::Name: I.run = XOp::Guarded##Name; break;
      BRN_GUARDED_XOPS(BRN_GUARDED_XOP)
#undef BRN_GUARDED_XOP
      default: I.run = XOp::VGuard; break;
    }
    I.settled = true;  // the general form it falls back to keeps it
    return true;
  }

  // Whether an instruction's run form may have temporaries kept off the stack's table on the frame:
  // it calls nothing, reaches no item through the table and either cannot fail or enters such
  // items in the table before it raises (the loop's BRN_VCHECK).
  static bool KeepsOffTable(const Instr& I) {
    if (I.run == XOp::VPopN) return I.b.index == 0;  // no "Pointer" item to finalise
    return kKeepsOffTable[static_cast<std::uint8_t>(I.run)];
  }

  static XOp LazyPush(XOp form) { return kLazyPushes[static_cast<std::uint8_t>(form)]; }

  // Keeps temporaries off the stack's table (ProcCode::lazyTop). An item can be kept off when it
  // needs no finalisation, a form of LazyPush pushes it, and every instruction that runs while it
  // is on the frame KeepsOffTable, so that no item above it is in the table either.
  //
  // Its first walk over the instructions puts forms behind VGuards too (GuardParams) when `guard`,
  // each before it looks at it: the forms are final then. `guarded`: whether any went.
  void ChooseLazy(bool guard, bool& guarded) {
    const std::span<Instr> instrs(code_.instrs);  // kept in registers across the stores
    const std::span<const std::int32_t> at(at_);
    std::vector<std::int32_t>& lazy = lazy_;  // per shape: its entry in lazyItems, -1 when kept
    lazy.assign(shapes_.size(), 0);
    lazy[0] = -1;
    for (std::size_t s = 1; s < shapes_.size(); ++s)
      if (shapes_[s].type->Managed || shapes_[s].type->baseType() == btPointer) lazy[s] = -1;
    for (std::size_t i = 1; i < instrs.size(); ++i) {
      if (at[i] < 0) continue;
      if (guard && GuardParams(instrs, i)) guarded = true;
      const Instr& I = instrs[i];
      if (!KeepsOffTable(I)) lazy[static_cast<std::size_t>(at[i])] = -1;
      if ((I.op == XOp::opPushType || I.op == XOp::opPush || I.op == XOp::opPushVar) && I.nextIdx > 0 &&
          static_cast<std::size_t>(I.nextIdx) < instrs.size() && at[static_cast<std::size_t>(I.nextIdx)] >= 0 &&
          LazyPush(I.run) == XOp::opNop)
        lazy[static_cast<std::size_t>(at[static_cast<std::size_t>(I.nextIdx)])] = -1;
    }
    // An item is kept off only when every item that can lie above it is: children come after
    // their parents.
    bool any = false;
    for (std::size_t s = shapes_.size() - 1; s >= 1; --s) {
      if (lazy[s] < 0) lazy[static_cast<std::size_t>(shapes_[s].parent)] = -1;
      else any = true;
    }
    if (!any) return;
    code_.lazyItems.clear();
    for (std::size_t s = 1; s < shapes_.size(); ++s) {
      if (lazy[s] < 0) continue;
      lazy[s] = static_cast<std::int32_t>(code_.lazyItems.size());
      code_.lazyItems.push_back({shapes_[s].type, shapes_[s].start, lazy[static_cast<std::size_t>(shapes_[s].parent)]});
    }
    code_.lazyTop.assign(instrs.size(), -1);
    for (std::size_t i = 1; i < instrs.size(); ++i) {
      if (at[i] < 0) continue;
      const std::int32_t s = at[i];
      Instr& I = instrs[i];
      code_.lazyTop[i] = lazy[static_cast<std::size_t>(s)];
      switch (I.run) {
        case XOp::VPop:
          if (lazy[static_cast<std::size_t>(s)] >= 0) I.run = XOp::VSkip;
          break;
        case XOp::VPopFlagGoto:
        case XOp::VPopSetFlag:
          if (lazy[static_cast<std::size_t>(s)] >= 0) I.a.rel = I.a.index = 0;
          break;
        case XOp::VPopN: {
          // The items kept off are the top ones.
          const Shape* top = &shapes_[static_cast<std::size_t>(s)];
          while (I.a.rel > 0 && lazy[static_cast<std::size_t>(top - shapes_.data())] >= 0) {
            --I.a.rel;
            I.a.index -= top->end - top->start;
            top = &shapes_[static_cast<std::size_t>(top->parent)];
          }
          if (I.a.rel == 0) {
            I.run = XOp::VSkip;
            I.runNext = instrs[I.b.rel].runNext;
          }
          break;
        }
        default:
          if (const XOp form = LazyPush(I.run); form != XOp::opNop && I.nextIdx > 0 &&
              lazy[static_cast<std::size_t>(at[static_cast<std::size_t>(I.nextIdx)])] >= 0) {
            I.run = form;
            I.a.index = shapes_[static_cast<std::size_t>(at[static_cast<std::size_t>(I.nextIdx)])].start +
                        static_cast<std::uint32_t>(sizeof(TPSVariable));
          }
          break;
      }
      if (I.fuse == XFuse::FlagJump) {
        // The POPs the step makes: those of items in the table.
        Instr& F = instrs[static_cast<std::size_t>(I.runNext)];
        F.a.rel = F.a.index = 0;
        for (std::int32_t j = I.nextIdx; j != I.runNext; j = instrs[static_cast<std::size_t>(j)].nextIdx) {
          const std::int32_t js = at[static_cast<std::size_t>(j)];
          if (instrs[static_cast<std::size_t>(j)].op != XOp::opPop || lazy[static_cast<std::size_t>(js)] >= 0) continue;
          ++F.a.rel;
          F.a.index += shapes_[static_cast<std::size_t>(js)].end - shapes_[static_cast<std::size_t>(js)].start;
        }
      }
    }
    // Steps that go on at a POP with nothing to do go on behind it.
    for (std::size_t i = 1; i < instrs.size(); ++i) {
      Instr& I = instrs[i];
      if (at[i] < 0 || !HasRunNext(I.op) || I.fuse == XFuse::FlagJump) continue;
      for (int n = 0; n < 16; ++n) {
        const Instr& J = instrs[static_cast<std::size_t>(I.runNext)];
        if (J.run != XOp::VSkip || J.runNext == I.runNext) break;
        I.runNext = J.runNext;
      }
    }
  }

  ProcCode& code_;
  const TPSTypeRec* pointerType_;
  std::vector<Shape>& shapes_;
  std::vector<std::int32_t>& at_;  // per instruction: its shape, -1 where the walk did not reach
  std::vector<std::int32_t>& work_;
  std::vector<std::int32_t>& lazy_;
  std::vector<std::uint8_t>& readsParams_;  // per instruction: its checked-frame form reads a parameter
  const std::vector<std::vector<ProcCode::Param>>& calleeParams_;
  const std::vector<std::uint8_t>& intrinsics_;
  const TPSTypeRec* doubleType_;
  bool readsAnyParam_ = false;
};

}  // namespace

void VerifyFrames(ProcCode& code, const TPSTypeRec* pointerType, TranslateScratch& scratch) {
  if (!pointerType || code.instrs.size() < 2) {
    code.params.clear();
    return;
  }
  FrameVerifier verifier(code, pointerType, scratch);
  if (!verifier.Walk()) {
    code.frameItems = code.frameBytes = 0;
    code.params.clear();
    return;
  }
  verifier.Choose();
}

}  // namespace brn
