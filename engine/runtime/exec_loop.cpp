// TPSExec: running the main block and single procedures, the dispatch loop, calls, returns and
// exception frames.
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "engine/runtime/exec_code.h"
#include "engine/runtime/exec_ops.h"
#include "engine/runtime/native_call.h"
#include "engine/runtime/uPSRuntime.h"
#include "engine/util/name_hash.h"
#include "platform/classes/object_handles.h"
#include "platform/rtl/exception.h"

// -DBRN_COMPUTED_GOTO=0 builds the loop as a switch.
#ifndef BRN_COMPUTED_GOTO
#if defined(__GNUC__)
#define BRN_COMPUTED_GOTO 1
#else
#define BRN_COMPUTED_GOTO 0
#endif
#endif

namespace brn {
namespace {

// A resolved operand.
struct Ref {
  void* data = nullptr;
  const TPSTypeRec* type = nullptr;
  bool temp = false;
  ArrayBlock* block = nullptr;  // the dynamic array block `data` lies in, if any
  const TPSTypeRec* blockElement = nullptr;
};

bool IsPlainScalar(BaseType b) {
  switch (b) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32: case btSingle: case btDouble:
    case btExtended: case btS64: case btChar: case btWideChar: case btCurrency: case btClass:
      return true;
    default: return false;
  }
}

}  // namespace

// The operand resolution of the dispatch loop: operands of variables, constants and elements, with
// or without following "Pointer" values.
struct ExecLoop {
  TPSExec& exec;

  TKVException Item(XVar v, TPSVariable*& item) const {
    switch (v.where) {
      case XWhere::Global: item = v.item; return ErNoError;
      case XWhere::Stack: {
        const std::uint32_t n = exec.frameBase_ + v.rel;
        if (n >= exec.stack_.Count()) return erOutOfStackRange;
        item = exec.stack_.Item(n);
        return ErNoError;
      }
      case XWhere::BadGlobal: break;
    }
    return erOutOfGlobalVarsRange;
  }

  static TKVException Follow(Ref& r) {
    const auto& p = As<PointerValue>(r.data);
    if (!p.Address || !p.Type) return erNullPointerException;
    r.data = p.Address;
    r.type = p.Type;
    r.block = p.Keep;
    r.blockElement = p.KeepElement;
    return ErNoError;
  }

  TKVException Element(const XOperand& o, Ref& r) const {
    TPSVariable* item = nullptr;
    if (TKVException e = Item(o.var(), item)) return e;
    r.data = item->Data();
    r.type = item->FType;
    if (r.type->baseType() == btPointer)
      if (TKVException e = Follow(r)) return e;
    std::int64_t index = o.index;
    if (o.kind == OperandElementByVariable) {
      TPSVariable* indexItem = nullptr;
      if (TKVException e = Item(o.indexVar(), indexItem)) return e;
      const void* data = indexItem->Data();
      const TPSTypeRec* type = indexItem->FType;
      if (type->baseType() == btPointer) {
        const auto& p = As<PointerValue>(data);
        if (!p.Address || !p.Type) return erNullPointerException;
        data = p.Address;
        type = p.Type;
        if (type->baseType() == btProcPtr) type = nullptr, index = As<ProcPtrValue>(data).ProcNo;
      }
      if (type) {
        switch (type->baseType()) {
          case btU8: index = As<std::uint8_t>(data); break;
          case btS8: index = As<std::int8_t>(data); break;
          case btU16: index = As<std::uint16_t>(data); break;
          case btS16: index = As<std::int16_t>(data); break;
          case btU32: index = As<std::uint32_t>(data); break;
          case btS32: index = As<std::int32_t>(data); break;
          default: return ErTypeMismatch;
        }
      }
    }
    switch (r.type->baseType()) {
      case btRecord: {
        const auto* rec = static_cast<const TPSTypeRec_Record*>(r.type);
        if (index < 0 || static_cast<std::uint64_t>(index) >= rec->FieldTypes.size()) return ErOutOfRange;
        r.data = static_cast<unsigned char*>(r.data) + rec->StorageOffsets[static_cast<std::size_t>(index)];
        r.type = rec->FieldTypes[static_cast<std::size_t>(index)];
        break;
      }
      case btArray: {
        const TPSTypeRec* element = static_cast<const TPSTypeRec_Array*>(r.type)->ElementType;
        void* at = ArrayElement(r.data, r.type, index);
        if (!at) return ErOutOfRange;
        r.block = As<ArrayBlock*>(r.data);
        r.blockElement = element;
        r.data = at;
        r.type = element;
        break;
      }
      case btStaticArray: {
        const auto* arr = static_cast<const TPSTypeRec_StaticArray*>(r.type);
        if (index < 0 || index >= arr->ElementCount) return ErOutOfRange;
        r.data = static_cast<unsigned char*>(r.data) + static_cast<std::uint64_t>(index) * arr->ElementType->StorageSize;
        r.type = arr->ElementType;
        break;
      }
      default: return erInvalidType;
    }
    return ErNoError;
  }

  // Resolves an operand; `follow`: a "Pointer" result is replaced by its target.
  TKVException Resolve(const XOperand& o, Ref& r, bool follow) const {
    switch (o.kind) {
      case OperandVariable: {
        TPSVariable* item = nullptr;
        if (TKVException e = Item(o.var(), item)) return e;
        r.data = item->Data();
        r.type = item->FType;
        r.block = nullptr;
        break;
      }
      case OperandConstant:
        r.data = o.constant()->Data();
        r.type = o.constant()->FType;
        r.temp = true;
        return ErNoError;
      default:
        if (TKVException e = Element(o, r)) return e;
        break;
    }
    if (follow && r.type->baseType() == btPointer) return Follow(r);
    return ErNoError;
  }

  // The item of a global, a variable of the frame or a constant, without following a "Pointer";
  // null for every other operand and for a frame variable out of range (the general resolution
  // then raises the error).
  [[gnu::always_inline]] TPSVariable* Direct(const XOperand& o) const {
    if (o.fetch == XFetch::Stack) {
      const std::uint32_t n = exec.frameBase_ + o.rel;
      return n < exec.stack_.Count() ? exec.stack_.Item(n) : nullptr;
    }
    return o.item;
  }

  TPSVariable* VarItem(XVar v) const {
    if (v.where == XWhere::Global) return v.item;
    if (v.where != XWhere::Stack) return nullptr;
    const std::uint32_t n = exec.frameBase_ + v.rel;
    return n < exec.stack_.Count() ? exec.stack_.Item(n) : nullptr;
  }

  // An element operand whose index is a number or an "S32" variable, on a record, a static array
  // or a dynamic array held by a global or a frame variable (or by the target of a "Pointer" one);
  // false where the general resolution must run.
  // `keep`, when given, receives the dynamic array block the element lies in (as the general
  // resolution's Ref::block does), for SETPOINTER.
  bool DirectElement(const XOperand& o, void*& data, const TPSTypeRec*& type, Ref* keep = nullptr) const {
    TPSVariable* base = VarItem(o.var());
    if (!base) return false;
    TPSVariable* ix = nullptr;
    if (o.kind == OperandElementByVariable && !(ix = VarItem(o.indexVar()))) return false;
    return ElementOf(base, ix, o.index, data, type, keep);
  }

  // DirectElement once the items are found: the element of `base`'s value (a "Pointer" followed)
  // at the value of `ix`, or at `index` when there is no `ix`.
  static bool ElementOf(TPSVariable* base, TPSVariable* ix, std::int64_t index, void*& data, const TPSTypeRec*& type,
                        Ref* keep) {
    void* at = base->Data();
    const TPSTypeRec* bt = base->FType;
    if (bt->baseType() == btPointer) {
      const auto& p = As<PointerValue>(at);
      if (!p.Address || !p.Type) return false;
      at = p.Address;
      bt = p.Type;
      if (keep) {
        keep->block = p.Keep;
        keep->blockElement = p.KeepElement;
      }
    }
    if (ix) {
      if (ix->FType->baseType() == btS32) index = As<std::int32_t>(ix->Data());
      else if (ix->FType->baseType() == btU32) index = As<std::uint32_t>(ix->Data());
      else return false;
    }
    switch (bt->baseType()) {
      case btArray: {
        ArrayBlock* block = As<ArrayBlock*>(at);
        if (!block || index < 0 || index > block->HighIndex) return false;
        type = static_cast<const TPSTypeRec_Array*>(bt)->ElementType;
        data = block->Elements() + static_cast<std::uint64_t>(index) * type->StorageSize;
        if (keep) {
          keep->block = block;
          keep->blockElement = type;
        }
        return true;
      }
      case btRecord: {
        const auto* rec = static_cast<const TPSTypeRec_Record*>(bt);
        if (index < 0 || static_cast<std::uint64_t>(index) >= rec->FieldTypes.size()) return false;
        data = static_cast<unsigned char*>(at) + rec->StorageOffsets[static_cast<std::size_t>(index)];
        type = rec->FieldTypes[static_cast<std::size_t>(index)];
        return true;
      }
      case btStaticArray: {
        const auto* arr = static_cast<const TPSTypeRec_StaticArray*>(bt);
        if (index < 0 || index >= arr->ElementCount) return false;
        type = arr->ElementType;
        data = static_cast<unsigned char*>(at) + static_cast<std::uint64_t>(index) * type->StorageSize;
        return true;
      }
      default: return false;
    }
  }

  // The common element, a[i]: a dynamic array held by a global or a frame variable, indexed by an
  // "S32" global or frame variable within its bounds. False for everything else (DirectElement
  // then decides).
  [[gnu::always_inline]] bool ArrayElementByVariable(const XOperand& o, void*& data, const TPSTypeRec*& type) const {
    TPSVariable* base;
    if (o.where == XWhere::Global) {
      base = o.ref;
    } else {
      const std::uint32_t n = exec.frameBase_ + o.rel;
      if (o.where != XWhere::Stack || n >= exec.stack_.Count()) return false;
      base = exec.stack_.Item(n);
    }
    if (base->FType->baseType() != btArray) return false;
    TPSVariable* ix;
    if (o.indexWhere == XWhere::Stack) {
      const std::uint32_t n = exec.frameBase_ + o.index;
      if (n >= exec.stack_.Count()) return false;
      ix = exec.stack_.Item(n);
    } else {
      if (o.indexWhere != XWhere::Global) return false;
      ix = o.indexItem;
    }
    if (ix->FType->baseType() != btS32) return false;
    const std::int32_t index = As<std::int32_t>(ix->Data());
    ArrayBlock* const block = As<ArrayBlock*>(base->Data());
    if (!block || index < 0 || index > block->HighIndex) return false;
    type = static_cast<const TPSTypeRec_Array*>(base->FType)->ElementType;
    data = block->Elements() + static_cast<std::uint64_t>(index) * type->StorageSize;
    return true;
  }

  // Direct, then a "Pointer" replaced by its target; false where the general resolution must run
  // (and raise the error, for a nil pointer).
  [[gnu::always_inline]] bool DirectValue(const XOperand& o, void*& data, const TPSTypeRec*& type) const {
    if (TPSVariable* item = Direct(o)) {
      data = item->Data();
      type = item->FType;
    } else if (o.kind == OperandElementByVariable && ArrayElementByVariable(o, data, type)) {
    } else if (o.kind < OperandElement || !DirectElement(o, data, type)) {
      return false;
    }
    if (type->baseType() == btPointer) {
      const auto& p = As<PointerValue>(data);
      if (!p.Address || !p.Type) return false;
      data = p.Address;
      type = p.Type;
    }
    return true;
  }

  // An operand of a typed form (a global, a variable of the frame or a constant): its data when its
  // base type, behind a "Pointer", is one of `mask`; null where the general form must run. Static,
  // with the executor passed in, so that the loop keeps it in a register.
  [[gnu::always_inline]] static void* Typed(TPSExec& x, const XOperand& o, std::uint32_t mask, BaseType& base) {
    if (o.fetch != XFetch::Stack) {
      // A global or a constant (TypedForm chooses no typed form for other operands): not a
      // "Pointer", and of the type it had when the typed form was chosen, so no check.
      TPSVariable* const item = o.item;
      base = item->FType->baseType();
      return item->Data();
    }
    const std::uint32_t n = x.frameBase_ + o.rel;
    if (n >= x.stack_.Count()) return nullptr;
    TPSVariable* const item = x.stack_.Item(n);
    base = item->FType->baseType();
    if (InMask(mask, base)) return item->Data();
    return TypedPointer(item, mask, base);
  }

  [[gnu::always_inline]] static bool InMask(std::uint32_t mask, BaseType base) {
    if (std::has_single_bit(mask)) return base == std::countr_zero(mask);
    return base < 32 && (mask >> base & 1u);
  }

  // Typed for "Pointer" items.
  [[gnu::always_inline]] static void* TypedPointer(TPSVariable* item, std::uint32_t mask, BaseType& base) {
    void* data = item->Data();
    base = item->FType->baseType();
    if (base == btPointer) {
      const auto& p = As<PointerValue>(data);
      if (!p.Address || !p.Type) return nullptr;
      data = p.Address;
      base = p.Type->baseType();
    }
    return base < 32 && (mask >> base & 1u) ? data : nullptr;
  }

  // Resolve with the common kinds (globals, variables of the frame, constants) reached directly.
  [[gnu::always_inline]] TKVException Fetch(const XOperand& o, Ref& r, bool follow) const {
    TPSVariable* item;
    switch (o.fetch) {
      case XFetch::Global: item = o.item; break;
      case XFetch::Stack: {
        const std::uint32_t n = exec.frameBase_ + o.rel;
        if (n >= exec.stack_.Count()) return erOutOfStackRange;
        item = exec.stack_.Item(n);
        break;
      }
      case XFetch::Constant:
        r.data = o.item->Data();
        r.type = o.item->FType;
        r.temp = true;
        return ErNoError;
      default: return Resolve(o, r, follow);
    }
    r.data = item->Data();
    r.type = item->FType;
    if (follow && r.type->baseType() == btPointer) return Follow(r);
    return ErNoError;
  }
};

// SETPOINTER's plain case: the "Pointer" item `dv` made to refer to the element `e`, whose array
// block it keeps.
inline void PointAt(TPSVariable* dv, const Ref& e) {
  PointerValue& p = As<PointerValue>(dv->Data());
  RetainArrayBlock(e.block);
  FinalizePointer(p, dv->FType);
  p.Address = e.data;
  p.Type = e.type;
  p.Keep = e.block;
  p.KeepElement = e.blockElement;
  p.Owns = 0;
}

// 32-bit signed arithmetic of CALC with its wrap-around, division and shift rules.
[[gnu::always_inline]] inline TKVException CalcS32(std::uint8_t op, std::uint32_t& x, std::int32_t y) {
  const auto uy = static_cast<std::uint32_t>(y);
  switch (op) {
    case calcAdd: x += uy; return ErNoError;
    case calcSub: x -= uy; return ErNoError;
    case calcMul: x *= uy; return ErNoError;
    case calcDiv:
    case calcMod: {
      if (y == 0) return ErDivideByZero;
      if (y == -1) {
        x = op == calcDiv ? 0u - x : 0u;
        return ErNoError;
      }
      const auto sx = static_cast<std::int32_t>(x);
      x = static_cast<std::uint32_t>(op == calcDiv ? sx / y : sx % y);
      return ErNoError;
    }
    case calcShl: x <<= (uy & 31); return ErNoError;
    case calcShr: x >>= (uy & 31); return ErNoError;
    case calcAnd: x &= uy; return ErNoError;
    case calcOr: x |= uy; return ErNoError;
    case calcXor: x ^= uy; return ErNoError;
    default: return ErTypeMismatch;
  }
}

[[gnu::always_inline]] inline std::int32_t S32Of(const void* data, BaseType) { return As<std::int32_t>(data); }
// The element an operand of VAssignE or VCompareES32 names: of the dynamic array in a global or
// in the frame variable whose value lies at fp + baseOffset, by the "S32" in a global or at
// fp + indexOffset; null for a nil array or an index out of range, which the general form raises.
[[gnu::always_inline]] inline unsigned char* VElement(const XOperand& o, unsigned char* fp, std::int32_t baseOffset,
                                                    std::int32_t indexOffset, std::uint32_t size) {
  const void* base = o.where == XWhere::Stack ? fp + baseOffset : o.ref->Data();
  const void* index = o.indexWhere == XWhere::Stack ? fp + indexOffset : o.indexItem->Data();
  ArrayBlock* const block = As<ArrayBlock*>(base);
  const std::int32_t i = As<std::int32_t>(index);
  if (!block || i < 0 || i > block->HighIndex) return nullptr;
  return block->Elements() + static_cast<std::uint64_t>(i) * size;
}

// VCallIntrinsic's step: the result at `result` computed from the arguments at fp + b.index,
// b.rel and c.index, which are then finalised and taken off, as the POPs behind the call would.
[[gnu::noinline]] void CallIntrinsic(TPSStack& stack, const Instr& I, unsigned char* fp, void* result) {
  const auto which = static_cast<NativeIntrinsic>(I.sub);
  void* const params[3] = {fp + I.b.index, fp + I.b.rel, fp + I.c.index};
  RunIntrinsic(which, result, params);
  const IntrinsicShape& shape = IntrinsicShapeOf(which);
  for (std::uint32_t i = 0; i < shape.Count(); ++i)
    if (shape.params[i] == btString) As<ScriptString>(params[i]) = ScriptString();
  stack.PopPlain(shape.Count(), I.intrinsicBytes);
}

// VPushVarP: a "Pointer" item to the target of the "Pointer" whose value is at `pointer`, keeping
// its block; false for a nil one. (Inlined, it keeps the loop's registers since the handlers read
// the instructions behind as I[k]; bench/dispatch_registers.sh shows it.)
[[gnu::always_inline]] inline bool PushThrough(TPSStack& stack, const TPSTypeRec* pointerType,
                                               const unsigned char* pointer, std::uint32_t itemBytes) {
  const PointerValue& p = As<PointerValue>(pointer);
  if (!p.Address || !p.Type) return false;
  TPSVariable* const item = stack.PushRawUnchecked(pointerType, itemBytes);
  RetainArrayBlock(p.Keep);
  As<PointerValue>(item->Data()) = {p.Address, p.Type, p.Keep, p.KeepElement, 0, 0};
  return true;
}

// VPushElementField's step: the new "Pointer" item refers to field c.index of element i of the
// dynamic array of records in the global a.item or the frame variable at fp + a.index (vslots bit
// 0), i being the "S32" (or "U32" where sub is 1) at the place of operand b; it keeps the array's
// block. False, having pushed nothing, for a nil array or an index out of range: the instructions
// then run one by one and raise the error where they do.
[[gnu::noinline]] bool PushElementField(TPSStack& stack, const Instr& I, unsigned char* fp) {
  const TPSVariable* const array = (I.vslots & 1u) ? reinterpret_cast<const TPSVariable*>(fp + I.a.index) : I.a.item;
  const unsigned char* const at = (I.vslots & 2u) ? fp + static_cast<std::int32_t>(I.b.index)
                                                  : static_cast<const unsigned char*>(I.b.item->Data());
  const std::int64_t index = I.sub ? std::int64_t{As<std::uint32_t>(at)} : std::int64_t{As<std::int32_t>(at)};
  ArrayBlock* const block = As<ArrayBlock*>(array->Data());
  if (!block || index < 0 || index > block->HighIndex) return false;
  const auto* const record =
      static_cast<const TPSTypeRec_Record*>(static_cast<const TPSTypeRec_Array*>(array->FType)->ElementType);
  // Room for the frame's items was made when it was entered; every field of the value is set.
  TPSVariable* const item = stack.PushRawUnchecked(I.type, TPSStack::ItemBytes(I.type->StorageSize));
  RetainArrayBlock(block);
  const std::size_t field = I.c.index;
  As<PointerValue>(item->Data()) = {block->Elements() + static_cast<std::uint64_t>(index) * record->StorageSize +
                                        record->StorageOffsets[field],
                                    record->FieldTypes[field], block, record, 0, 0};
  return true;
}

// Zeroes the 16 bytes of a small item's value, as PUSHTYPE leaves it.
[[gnu::always_inline]] inline void* ZeroSmallValue(unsigned char* value) {
  std::memset(value, 0, 16);
  return value;
}

constexpr std::uint32_t kFloatMask = 1u << btSingle | 1u << btDouble | 1u << btExtended;
constexpr std::uint32_t kInt32Mask = 1u << btS32 | 1u << btU32;

// The value of a float or "S32" item as an Extended.
[[gnu::always_inline]] inline tbtExtended RealOf(const void* data, BaseType b) {
  switch (b) {
    case btSingle: return As<float>(data);
    case btDouble: return As<double>(data);
    case btS32: return As<std::int32_t>(data);
    default: return As<tbtExtended>(data);
  }
}

// CALC's and, or or xor (`op`) of two Booleans.
[[gnu::always_inline]] inline std::uint8_t CalcBool(std::uint8_t op, std::uint8_t x, std::uint8_t y) {
  return op == calcAnd ? x & y : op == calcOr ? x | y : x ^ y;
}

// Whether the Extended `r` is finite, without the FPU loading an Extended bound from memory: an
// infinity or a NaN less itself is a NaN.
[[gnu::always_inline]] inline bool FiniteExtended(tbtExtended r) { return r - r == 0; }

// CALC's add, subtract, multiply or divide (`op` at most calcDiv) in Extended; false for a
// division by zero.
[[gnu::always_inline]] inline bool CalcExtended(std::uint8_t op, tbtExtended x, tbtExtended y, tbtExtended& r) {
  switch (op) {
    case calcAdd: r = x + y; return true;
    case calcSub: r = x - y; return true;
    case calcMul: r = x * y; return true;
    default:
      if (y == 0) return false;
      r = x / y;
      return true;
  }
}

// Float arithmetic of CALC, computed in Extended and stored in the destination's width, with the
// checks of the general operation (a result that overflows or is not a number is a maths error).
template <typename D>
[[gnu::always_inline]] inline TKVException CalcFloat(std::uint8_t op, D& dest, tbtExtended y) {
  const tbtExtended x = dest;
  tbtExtended r = 0;
  if (op > calcDiv) return ErTypeMismatch;
  if (!CalcExtended(op, x, y, r)) return ErDivideByZero;
  // The common case first: a finite result in the destination's width means a finite r.
  const D narrowed = static_cast<D>(r);
  if (std::isfinite(narrowed)) [[likely]] {
    dest = narrowed;
    return ErNoError;
  }
  if (!std::isfinite(r) && std::isfinite(x) && std::isfinite(y)) return ErMathError;
  if (std::isnan(r)) return ErMathError;
  dest = narrowed;
  if constexpr (!std::is_same_v<D, tbtExtended>)
    if (!std::isfinite(dest) && std::isfinite(r)) return ErMathError;
  return ErNoError;
}

// CALC's float arithmetic in a fused step, on `dest` whose value is `x`: true with the result in
// `dest` where it is finite in the destination's width; false, `dest` untouched, for everything
// else (a division by zero among it), which the CALC's own form then does.
template <typename D>
[[gnu::always_inline]] inline bool FusedFloat(std::uint8_t op, D& dest, tbtExtended x, tbtExtended y) {
  // A division by zero gives an infinity or a NaN here, which fails the check below.
  tbtExtended r;
  switch (op) {
    case calcAdd: r = x + y; break;
    case calcSub: r = x - y; break;
    case calcMul: r = x * y; break;
    default: r = x / y; break;
  }
  const D narrowed = static_cast<D>(r);
  if constexpr (std::is_same_v<D, tbtExtended>) {
    if (!FiniteExtended(narrowed)) [[unlikely]]
      return false;
  } else if (!std::isfinite(narrowed)) [[unlikely]] {
    return false;
  }
  dest = narrowed;
  return true;
}

// FusedFloat of the Double at `x` and the Double at `y` into the Double at `dest`, which may be
// either. On x86 the FPU reads both from memory and computes in Extended (asm), so that the compiler
// keeps no operand on its stack. The Extended result is checked where it is, against the largest
// Double: one above it, or a NaN, fails and leaves `dest` as it was, so that nothing waits for the
// stored value to be read back. (The few results above it that still round to the largest Double
// fail too; the CALC's own form then stores them.) The rest is rounded into `dest`.
[[gnu::always_inline]] inline bool FusedF64(std::uint8_t op, void* dest, const void* x, const void* y) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (std::is_same_v<tbtExtended, long double>) {
    double& d = As<double>(dest);
    const double& a = As<double>(x);
    const double& b = As<double>(y);
    static constexpr double kMax = std::numeric_limits<double>::max();
    tbtExtended r;
    bool ok;
#define BRN_F64_STEP(insn)                                                                     \
  asm("fldl %[a]\n\t" insn " %[b]\n\t"                                                      \
      "fld %%st(0)\n\tfabs\n\tfldl %[max]\n\tfucomip %%st(1), %%st\n\tfstp %%st(0)"            \
      : "=t"(r), "=@ccae"(ok)                                                               \
      : [a] "m"(a), [b] "m"(b), [max] "m"(kMax)                                             \
      : "st(1)", "st(2)")
    switch (op) {
      case calcAdd: BRN_F64_STEP("faddl"); break;
      case calcSub: BRN_F64_STEP("fsubl"); break;
      case calcMul: BRN_F64_STEP("fmull"); break;
      default: BRN_F64_STEP("fdivl"); break;
    }
#undef BRN_F64_STEP
    if (!ok) [[unlikely]] {
      asm("fstp %%st(0)" : : "t"(r) : "st");
      return false;
    }
    asm("fstpl %0" : "=m"(d) : "t"(r) : "st");
    return true;
  }
#endif
  return FusedFloat(op, As<double>(dest), static_cast<tbtExtended>(As<double>(x)),
                    static_cast<tbtExtended>(As<double>(y)));
}

// The Double at `source` copied to `dest`, then the Double CALC `op` on it, as FusedF64, with the
// operand at the address `operand()` gives. The operand's address is taken and read after the copy,
// as it may be `dest` (taken before, it costs the loop a register).
template <typename Operand>
[[gnu::always_inline]] inline bool CopyThenCalcF64(void* dest, const void* source, std::uint8_t op,
                                                   Operand operand) {
  std::memcpy(dest, source, 8);
  return FusedF64(op, dest, source, operand());
}

template <typename T>
[[gnu::always_inline]] inline bool CompareOrdered(std::uint8_t op, T x, T y) {
  switch (op) {
    case cmpGreaterEqual: return x >= y;
    case cmpLessEqual: return x <= y;
    case cmpGreater: return x > y;
    case cmpLess: return x < y;
    case cmpNotEqual: return x != y;
    default: return x == y;
  }
}

// A float destination of base type `db` := an Extended value.
[[gnu::always_inline]] inline void StoreExtended(void* dd, BaseType db, tbtExtended v) {
  if (db == btDouble) As<double>(dd) = static_cast<double>(v);
  else if (db == btExtended) As<tbtExtended>(dd) = v;
  else As<float>(dd) = static_cast<float>(v);
}

// A float destination of base type `db` := a float or "S32" source: a float of the same width
// copied with a fixed size, anything else through Extended.
[[gnu::always_inline]] inline void StoreFloat(void* dd, BaseType db, const void* sd, BaseType sb) {
  if (db == sb) {
    if (db == btDouble) std::memcpy(dd, sd, 8);
    else if (db == btSingle) std::memcpy(dd, sd, 4);
    else std::memcpy(dd, sd, sizeof(tbtExtended));
    return;
  }
  StoreExtended(dd, db, RealOf(sd, sb));
}

// The plain cases of ASSIGN: a scalar of the same type, a 32-bit integer, a float from a float or
// an "S32"; false for the others, which the ASSIGN instruction takes.
[[gnu::always_inline]] inline bool AssignPlain(void* dd, BaseType db, std::uint32_t size, const void* sd, BaseType sb) {
  if (db == sb && IsPlainScalar(db)) {
    switch (size) {
      case 1: As<std::uint8_t>(dd) = As<std::uint8_t>(sd); break;
      case 4: As<std::uint32_t>(dd) = As<std::uint32_t>(sd); break;
      case 8: std::memcpy(dd, sd, 8); break;
      default: std::memcpy(dd, sd, size); break;
    }
    return true;
  }
  if ((db == btS32 || db == btU32) && (sb == btS32 || sb == btU32)) {
    As<std::uint32_t>(dd) = As<std::uint32_t>(sd);
    return true;
  }
  if (IsFloatType(db) && (IsFloatType(sb) || sb == btS32)) {
    StoreFloat(dd, db, sd, sb);
    return true;
  }
  return false;
}

// ---- Running ----

bool TPSExec::RunMain() {
  // Without a loaded script the error of the failed load stays readable.
  if (status_ == ExecStatus::Unloaded) return false;
  if (status_ == ExecStatus::Loaded) FreeFrames();
  ResetError();
  stopRequested_ = false;
  switch (status_) {
    case ExecStatus::Loaded: {
      if (mainProcNo_ == kNoMainProc) return false;
      TPSProcRec* main = procs_[mainProcNo_].get();
      status_ = ExecStatus::Running;
      if (main->IsExternal()) {
        curProc_ = nullptr;
        RaiseError(erNoMainProc);
        status_ = ExecStatus::Loaded;
        return false;
      }
      frameBase_ = 0xFFFFFFFFu;
      // The main block's frame starts on an empty stack: its first item is Base[1].
      if (stack_.Count() != 0) stack_.Clear();
      if (!MakeFrameRoom(static_cast<TPSInternalProcRec*>(main), false)) {
        curProc_ = nullptr;
        RaiseError(erOutOfMemory);
        status_ = ExecStatus::Loaded;
        return false;
      }
      mainFramePointer_ = stack_.PushPosition();
      EnterProc(static_cast<TPSInternalProcRec*>(main), static_cast<TPSInternalProcRec*>(main)->Code->entry);
      break;
    }
    case ExecStatus::Paused: status_ = ExecStatus::Running; break;
    default: return false;
  }
  RunLoop();
  if (status_ == ExecStatus::Loaded) {
    stack_.Clear();
    FreeFrames();
    if (ResetGlobalsAfterRun) ResetGlobals();
  }
  return errorCode_ == ErNoError;
}

bool TPSExec::CallProc(const std::vector<TPSValueRef>& params, std::uint32_t procNo) {
  if (status_ == ExecStatus::Unloaded) return false;
  if (procNo >= procs_.size()) {
    RaiseError(erOutOfProcRange);
    return false;
  }
  const std::uint32_t stackCount = stack_.Count();
  const ExecStatus savedStatus = status_;
  TPSInternalProcRec* const savedProc = curProc_;
  const std::int32_t savedIp = ip_;
  const std::uint32_t savedFrameBase = frameBase_;
  const bool savedInNative = inNative_;
  const std::size_t frameCount = frames_.size();
  const std::size_t suspendedCount = suspended_.size();
  if (savedProc) suspended_.push_back(savedProc);
  auto restore = [&] {
    suspended_.resize(suspendedCount);
    while (frames_.size() > frameCount) frames_.pop_back();
    stack_.PopTo(stackCount);
    curProc_ = savedProc;
    ip_ = savedIp;
    frameBase_ = savedFrameBase;
    inNative_ = savedInNative;
    if (!(stopRequested_ && savedStatus == ExecStatus::Running)) status_ = savedStatus;
  };
  for (const TPSValueRef& param : params) {
    if (!param.data || !param.type) {
      restore();
      return false;
    }
    TPSVariable* item = stack_.PushType(firstPointerType_);
    if (!item) {
      restore();
      RaiseError(erOutOfMemory);
      return false;
    }
    PointerValue& p = As<PointerValue>(item->Data());
    if (param.type->baseType() == btPointer) {
      p.Address = As<PointerValue>(param.data).Address;
      p.Type = As<PointerValue>(param.data).Type;
    } else {
      p.Address = param.data;
      p.Type = param.type;
    }
  }
  // A barrier: errors of the nested run never unwind into the frames of an outer run.
  TPSExceptionHandler barrier;
  barrier.FrameBase = frameBase_;
  barrier.StackCount = stack_.Count();
  frames_.push_back(barrier);
  inNative_ = false;
  bool result = false;
  TPSProcRec* proc = procs_[procNo].get();
  if (proc->IsExternal()) {
    result = CallNative(static_cast<TPSExternalProcRec&>(*proc)) && errorCode_ == ErNoError;
  } else {
    auto* internal = static_cast<TPSInternalProcRec*>(proc);
    if (!internal->Code->pendingForms.empty()) CheckFramesLate(*internal);
    TPSVariable* ret = MakeFrameRoom(internal, true) ? stack_.PushType(returnAddressType_.get()) : nullptr;
    if (!ret) {
      restore();
      RaiseError(erOutOfMemory);
      return false;
    }
    As<ReturnAddressValue>(ret->Data()) = {nullptr, ip_, frameBase_, nullptr, ParamsState::Unchecked};
    frameBase_ = stack_.Count() - 1;
    EnterProc(internal, internal->Code->entry);
    status_ = ExecStatus::Running;
    RunLoop();
    result = errorCode_ == ErNoError;
  }
  restore();
  return result;
}

bool TPSExec::HasFrame(const TPSInternalProcRec* proc) const noexcept {
  if (curProc_ == proc) return true;
  for (const TPSInternalProcRec* p : suspended_)
    if (p == proc) return true;
  // Each return address names the procedure of the frame below it; CallProc's end one none.
  for (std::uint32_t base = frameBase_; base != 0xFFFFFFFFu;) {
    if (base >= stack_.Count() || stack_.Item(base)->FType != returnAddressType_.get()) return true;  // unsure: yes
    const ReturnAddressValue& ret = As<ReturnAddressValue>(stack_.Item(base)->Data());
    if (ret.Proc == proc) return true;
    base = ret.FrameBase;
  }
  return false;
}

void* const* TPSExec::runLabels_ = nullptr;

void* const* TPSExec::RunLabels() {
#if BRN_COMPUTED_GOTO
  // Called with no procedure, the loop only hands out its table (into runLabels_), once.
  [[maybe_unused]] static const bool handedOut = [this] {
    TPSInternalProcRec* const proc = std::exchange(curProc_, nullptr);
    Dispatch<false>();
    curProc_ = proc;
    return true;
  }();
  return runLabels_;
#else
  return nullptr;
#endif
}

void TPSExec::SetRun(Instr& instr, XOp form) noexcept {
  instr.run = form;
  instr.handler = HandlerOf(form);
}

void TPSExec::SetHandlers(std::vector<Instr>& instrs) {
  RunLabels();
  for (Instr& instr : instrs) instr.handler = HandlerOf(instr.run);
}

void TPSExec::CheckFramesLate(TPSInternalProcRec& proc) {
  ProcCode& code = *proc.Code;
  const std::uint32_t calls = ++code.calls;
  // On the second call, and where a frame of it was still on the stack then, on the fourth,
  // eighth ...: the walk over the frames costs no more than the calls did.
  if (calls < 2 || (calls & (calls - 1)) != 0 || HasFrame(&proc)) return;
  // The check starts from the forms of translation, on a copy, so that a failure leaves the
  // procedure as it was.
  std::vector<Instr> checked = code.instrs;
  for (std::size_t i = 0; i < checked.size(); ++i) {
    checked[i].run = static_cast<XOp>(code.pendingForms[i] & 0xFFu);
    checked[i].settled = (code.pendingForms[i] & 0x100u) != 0;
  }
  std::vector<Instr> unchecked = std::exchange(code.instrs, std::move(checked));
  try {
    VerifyFrames(code, firstPointerType_, *lateScratch_);
  } catch (...) {
    code.instrs.swap(unchecked);
    code.frameItems = code.frameBytes = 0;
    code.lazyItems.clear();
    code.lazyTop.clear();
    code.pendingForms.clear();  // not tried again
    return;
  }
  code.pendingForms.clear();
  code.pendingForms.shrink_to_fit();
  SetHandlers(code.instrs);
  proc.Instrs = code.instrs.data();
  proc.Entry = code.entry;
}

void TPSExec::EnterProc(TPSInternalProcRec* proc, std::int32_t index) {
  curProc_ = proc;
  ip_ = index;
}

bool TPSExec::MakeFrameRoom(const TPSInternalProcRec* proc, bool withReturn) {
  const ProcCode& code = *proc->Code;
  if (code.frameItems == 0) return true;
  const std::size_t ret = withReturn ? kReturnItemBytes : 0;
  return stack_.EnsureRoom(ret + code.frameBytes, code.frameItems + (withReturn ? 1 : 0));
}

unsigned char* TPSExec::FramePointer() const noexcept {
  if (frameBase_ == 0xFFFFFFFFu) return mainFramePointer_;
  if (frameBase_ >= stack_.Count()) return nullptr;
  return reinterpret_cast<unsigned char*>(stack_.Item(frameBase_)) + kReturnItemBytes;
}

void TPSExec::DropLazyItems(std::int32_t index, unsigned char* fp) noexcept {
  const ProcCode& code = *curProc_->Code;
  if (!fp || index < 0 || static_cast<std::size_t>(index) >= code.lazyTop.size()) return;
  std::uint32_t items = 0, start = 0;
  for (std::int32_t n = code.lazyTop[static_cast<std::size_t>(index)]; n >= 0;
       n = code.lazyItems[static_cast<std::size_t>(n)].below) {
    ++items;
    start = code.lazyItems[static_cast<std::size_t>(n)].start;
  }
  // Only when the table holds them (a run without an observer never leaves them there).
  if (items == 0 || stack_.Count() < items) return;
  TPSVariable* const bottom = stack_.Item(stack_.Count() - items);
  if (reinterpret_cast<unsigned char*>(bottom) != fp + start) return;
  stack_.PopPlainTo(stack_.Count() - items, bottom);
}

void TPSExec::RestoreLazyItems(std::int32_t index, unsigned char* fp) {
  const ProcCode& code = *curProc_->Code;
  if (!fp || index < 0 || static_cast<std::size_t>(index) >= code.lazyTop.size()) return;
  std::int32_t top = code.lazyTop[static_cast<std::size_t>(index)];
  if (top < 0) return;
  if (stack_.Count() != 0 &&
      reinterpret_cast<unsigned char*>(stack_.Top()) == fp + code.lazyItems[static_cast<std::size_t>(top)].start)
    return;  // already there
  std::vector<const ProcCode::LazyItem*> items;
  for (; top >= 0; top = code.lazyItems[static_cast<std::size_t>(top)].below)
    items.push_back(&code.lazyItems[static_cast<std::size_t>(top)]);
  // The room was made when the procedure was entered; the items go where they lie.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    stack_.PushRawUnchecked((*it)->type, TPSStack::ItemBytes((*it)->type->StorageSize));
}

bool TPSExec::ParamsInPlace(const ProcCode& code, std::uint32_t frameBase, const unsigned char* fp) const noexcept {
  for (const ProcCode::Param& p : code.params) {
    if (frameBase < p.k) return false;
    const TPSVariable* item = stack_.Item(frameBase - p.k);
    if (reinterpret_cast<const unsigned char*>(item) != fp + p.offset) return false;
    if (p.target ? item->FType->baseType() != btPointer : item->FType != p.type) return false;
  }
  return true;
}

void TPSExec::StepHook() {
  if (OnStep) OnStep(*this);
}

void TPSExec::RunLoop() {
  const bool step = HasStepHook();
  while (status_ == ExecStatus::Running) {
    try {
      if (step) Dispatch<true>();
      else Dispatch<false>();
    } catch (...) {
      RaiseMapped(std::current_exception());
    }
  }
}

void TPSExec::RaiseMapped(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EPSException& e) {
    // An error of an event the native routine called: reported where the script raised it.
    SetError(e.ProcNo(), e.Position(), nullptr, e.what(), erCustomError);
  } catch (const VariantError& e) {
    switch (e.kind()) {
      case VariantError::DivByZero: RaiseError(ErDivideByZero, e.what()); break;
      case VariantError::Overflow: RaiseError(ErMathError, e.what()); break;
      default: RaiseError(ErTypeMismatch, e.what()); break;
    }
  } catch (const std::bad_alloc&) {
    RaiseError(erOutOfMemory);
  } catch (const std::exception& e) {
    RaiseError(erException, e.what(), error);
  } catch (...) {
    RaiseError(erException, {}, error);
  }
}

bool TPSExec::CallNative(TPSExternalProcRec& proc) {
  const std::uint64_t serial = errorSerial_;
  const bool savedInNative = inNative_;
  inNative_ = true;
  bool ok = false;
  try {
    ok = proc.Handler ? proc.Handler(*this, proc, globals_, stack_) : false;
  } catch (...) {
    inNative_ = savedInNative;
    RaiseMapped(std::current_exception());
    return false;
  }
  inNative_ = savedInNative;
  if (errorSerial_ != serial && errorCode_ != ErNoError) {
    // Raised by the native (or by a script procedure it called): unwind now.
    SetError(errorProcNo_, errorPosition_, errorObject_, std::string(errorParam_), errorCode_);
    return false;
  }
  if (!ok) {
    RaiseError(erCouldNotCallProc);
    return false;
  }
  return true;
}

inline const ReturnAddressValue* TPSExec::FrameReturnAddress() const noexcept {
  const std::uint32_t base = frameBase_;
  if (base >= stack_.Count() || stack_.Item(base)->FType != returnAddressType_.get()) return nullptr;
  return &As<ReturnAddressValue>(stack_.Item(base)->Data());
}

inline ReturnAddressValue TPSExec::PopFrame() noexcept {
  const ReturnAddressValue ret = *FrameReturnAddress();
  stack_.PopTo(frameBase_);
  frameBase_ = ret.FrameBase;
  return ret;
}

bool TPSExec::DoRet(std::int32_t self) {
  while (!frames_.empty()) {
    TPSExceptionHandler& f = frames_.back();
    if (f.FrameBase != frameBase_ && (f.FrameBase == 0xFFFFFFFFu || f.FrameBase < frameBase_)) break;
    if (!f.FrameProc) break;
    stack_.PopTo(f.StackCount);
    frameBase_ = f.FrameBase;
    if (f.FinallyOffset >= 0) {
      ip_ = IndexAt(curProc_, f.FinallyOffset);
      f.FinallyOffset = -1;
      f.Pending = self;
      return true;
    }
    if (f.SecondFinallyOffset >= 0) {
      ip_ = IndexAt(curProc_, f.SecondFinallyOffset);
      f.SecondFinallyOffset = -1;
      f.Pending = self;
      return true;
    }
    frames_.pop_back();
  }
  if (frameBase_ == 0xFFFFFFFFu) {
    status_ = ExecStatus::Loaded;
    return false;
  }
  if (!FrameReturnAddress()) {
    RaiseError(erOutOfStackRange);
    return true;
  }
  const ReturnAddressValue ret = PopFrame();
  if (!ret.Proc) {
    ip_ = ret.Resume;
    status_ = ExecStatus::Loaded;
    return false;
  }
  curProc_ = ret.Proc;
  ip_ = ret.Resume;
  return true;
}

void TPSExec::DoPopException(std::uint8_t code, std::int32_t self, std::int32_t next) {
  if (frames_.empty() || !frames_.back().FrameProc) {
    RaiseError(ErOutOfRange);
    return;
  }
  TPSExceptionHandler& f = frames_.back();
  auto jump = [&](std::int64_t& offset) {
    ip_ = IndexAt(curProc_, offset);
    offset = -1;
  };
  auto leaveTo = [&](std::int32_t pending, std::int64_t end) {
    frames_.pop_back();
    ip_ = pending >= 0 ? pending : IndexAt(curProc_, end);
  };
  auto finish = [&] {
    const std::int32_t pending = f.Pending;
    const std::int64_t end = f.EndOffset;
    frames_.pop_back();
    if (errorCode_ != ErNoError) {
      SetError(errorProcNo_, errorPosition_, errorObject_, std::string(errorParam_), errorCode_);
      return;
    }
    ip_ = pending >= 0 ? pending : IndexAt(curProc_, end);
  };
  switch (code) {
    case ebEndOfTry:
      if (f.FinallyOffset >= 0) jump(f.FinallyOffset);
      else if (f.SecondFinallyOffset >= 0) {
        f.ExceptOffset = -1;
        jump(f.SecondFinallyOffset);
      } else finish();
      return;
    case ebEndOfFinally:
      if (errorCode_ != ErNoError && f.ExceptOffset >= 0) {
        ip_ = IndexAt(curProc_, f.ExceptOffset);
        f.ExceptOffset = -2;
        f.CaughtCode = errorCode_;
        f.CaughtObject = errorObject_;
        f.CaughtParam = errorParam_;
        errorCode_ = ErNoError;
        errorObject_ = nullptr;
      } else if (f.SecondFinallyOffset >= 0) {
        jump(f.SecondFinallyOffset);
      } else {
        finish();
      }
      return;
    case ebEndOfExcept:
      f.ExceptOffset = -1;
      if (f.SecondFinallyOffset >= 0) jump(f.SecondFinallyOffset);
      else leaveTo(f.Pending, f.EndOffset);
      return;
    case ebEndOfSecondFinally: finish(); return;
    case ebLeave:
      // Runs the remaining finally parts, then comes back behind this instruction.
      f.ExceptOffset = -1;
      if (f.FinallyOffset >= 0) {
        f.Pending = next;
        jump(f.FinallyOffset);
      } else if (f.SecondFinallyOffset >= 0) {
        f.Pending = next;
        jump(f.SecondFinallyOffset);
      } else {
        frames_.pop_back();
        errorCode_ = ErNoError;  // leaving a finally part that ran for an error drops the error
        errorObject_ = nullptr;
        ip_ = next;
      }
      return;
    default: ip_ = next; return;
  }
  (void)self;
}

// ---- The dispatch loop ----
//
// One function runs the instructions of the current procedure with the instruction index in a
// local. With GNU C++ each instruction ends by jumping straight to the next one's code (labels as
// values): without an observer to the instruction's handler, the address of the code for its run
// form, which it keeps itself; with one through the table of the opcodes' code. Elsewhere a switch
// does the same. Without an observer (kStep false) nothing but an
// instruction itself can change the status, so the loop tests it only where an instruction may have
// changed it (errors, calls, returns, the end of protected parts). With an observer StepHook runs
// before every instruction and sees every instruction, none of them fused with the next.
//
// Without an observer the loop runs an instruction's `run` form: its opcode's general form until
// that has run with a global, frame variable or constant of a common type pair, then the typed
// form for those types (exec_typed_forms.cpp). A typed form checks the types of its frame variables
// each time (those of globals and constants cannot change) and on a mismatch hands the instruction back to the general form for good; its errors are raised as
// the general form raises them, at the same position.
//
// Without an observer the loop also runs fused pairs (exec_fuse.cpp): an instruction goes on at its
// runNext, past a GOTO behind it, and the run forms PushAssign..., PushSetPointer and Pop... do the
// second instruction of their pair in the same step when it has its plain case, and otherwise go on
// with it as a single instruction, so that it raises its errors itself.

template <bool kStep>
void TPSExec::Dispatch() {
#if BRN_COMPUTED_GOTO
  static void* const kLabels[] = {
#define BRN_OPCODE(code, Name, ...) &&L_##Name,
#include "engine/util/opcodes.def"
      &&L_Fail,
      &&L_OutOfRange,
#define BRN_TYPED_XOP(Name, Opcode) &&L_##Name,
      BRN_TYPED_XOPS(BRN_TYPED_XOP)
#undef BRN_TYPED_XOP
#define BRN_GUARDED_XOP(Name) &&L_Guarded##Name,
      BRN_GUARDED_XOPS(BRN_GUARDED_XOP)
#undef BRN_GUARDED_XOP
  };
  if constexpr (!kStep) {
    // RunLabels: the table is all that is asked for.
    if (!curProc_) [[unlikely]] {
      runLabels_ = kLabels;
      return;
    }
  }
#endif
  ExecLoop loop{*this};
  const OpContext ctx{&budget_, variantType_.get()};
  Instr* code = curProc_->Code->instrs.data();
  std::int32_t ip = ip_;
  Instr* I = nullptr;
#if !BRN_COMPUTED_GOTO
  XOp form = XOp::opNop;  // the form the switch runs
#endif
  // The current frame's first item: checked-frame forms find frame variables from here.
  unsigned char* fp = FramePointer();
  if constexpr (!kStep) DropLazyItems(ip, fp);
#define BRN_RELOAD()                           \
  do {                                         \
    code = curProc_->Code->instrs.data();      \
    ip = ip_;                                  \
    fp = FramePointer();                       \
  } while (0)
#define BRN_FAIL(err)                           \
  do {                                          \
    RaiseError(err);                            \
    if (status_ != ExecStatus::Running) return; \
    BRN_RELOAD();                               \
    BRN_NEXT();                                 \
  } while (0)
#define BRN_CHECK(expr)                         \
  do {                                          \
    if (TKVException e_ = (expr)) BRN_FAIL(e_); \
  } while (0)
// The general operations may reach host code (variant conversions, interface releases): when that
// ended or paused the run, the loop ends behind the instruction.
#define BRN_SLOW(expr)                                            \
  do {                                                            \
    BRN_CHECK(expr);                                              \
    if (!kStep && status_ != ExecStatus::Running) {               \
      ip_ = I->nextIdx;                                           \
      return;                                                     \
    }                                                             \
  } while (0)
// A checked-frame form's error: the temporaries kept off the table go into it first.
#define BRN_VCHECK(expr)                    \
  do {                                      \
    if (TKVException e_ = (expr)) {         \
      RestoreLazyItems(ip, fp);             \
      BRN_FAIL(e_);                         \
    }                                       \
  } while (0)
#define BRN_FETCH(operand, ref, follow) BRN_CHECK(loop.Fetch(operand, ref, follow))
#define BRN_GO(index) \
  do {                \
    ip = (index);     \
    BRN_NEXT();       \
  } while (0)
// The end of an instruction that has runNext (exec_fuse.cpp): past a GOTO behind it, when nobody
// observes single instructions.
#define BRN_GO_ON() BRN_GO_SEQ(kStep ? I->nextIdx : I->runNext)
// The instruction behind (nextIdx): usually ip + 1, then reached without waiting for the load.
#define BRN_GO_NEXT() BRN_GO_SEQ(I->nextIdx)
// Goes to `index`, which is usually the instruction behind: then the next index is found without
// waiting for the load of `index` (the branch is predicted).
#define BRN_GO_SEQ(index) BRN_GO_SKIP(index, 1)
// Goes to `index`, which is usually `ip + k` for the instruction at hand: then the next index is
// found without waiting for the load of `index`. `k` is read once, before ip moves: it may be
// computed from ip.
#define BRN_GO_SKIP(index, k)                          \
  do {                                                 \
    const std::int32_t to_ = (index);                  \
    const std::int32_t skip_ = (k);                    \
    if (to_ == ip + skip_) [[likely]] {                \
      ip += skip_;                                     \
      I += skip_;                                      \
      asm("" : "+r"(ip), "+r"(I));                     \
      BRN_DISPATCH();                                  \
    }                                                  \
    ip = to_;                                          \
    BRN_NEXT();                                        \
  } while (0)
// The general form switches to a typed one for the operand types it has just met (once).
#define BRN_QUICKEN(...)                          \
  do {                                            \
    if (!I->settled) {                            \
      SetRun(*I, TypedForm(*I, __VA_ARGS__));     \
      I->settled = I->run == I->op;               \
    }                                             \
  } while (0)
// A typed form met other operand types: the instruction keeps its general form from now on.
#define BRN_GENERAL(Name) \
  do {                    \
    SetRun(*I, I->op);    \
    I->settled = true;    \
    goto L_##Name;        \
  } while (0)

// Fuzz builds (SetRunBudget): without an observer the run ends as Stop ends it, before the
// instruction at ip, once its budget of dispatched instructions is spent. Elsewhere: nothing.
#ifdef BRN_RUN_BUDGET
#define BRN_SPEND_BUDGET()                                    \
  if (!kStep && runBudget_-- == 0) [[unlikely]] {             \
    runBudget_ = 0;                                           \
    ip_ = ip;                                                 \
    status_ = ExecStatus::Loaded;                             \
    stopRequested_ = true;                                    \
    return;                                                   \
  }
#else
#define BRN_SPEND_BUDGET()
#endif
#if BRN_COMPUTED_GOTO
  // The observed loop runs `op`, through the table; its address, opaque to the optimiser from
  // here on, stays in a register instead of being loaded again at every dispatch. The loop
  // without an observer jumps to each instruction's handler instead.
  void* const* labels = kLabels;
  if constexpr (kStep) asm("" : "+r"(labels));
#define BRN_CASE(Name) L_##Name:
// A jump to the next instruction's code leaves the scopes it is made from without running
// destructors: no handler jumps on while it holds an object that owns anything.
#define BRN_NEXT()                                            \
  do {                                                        \
    if constexpr (!kStep) I = &code[ip];                      \
    BRN_DISPATCH();                                           \
  } while (0)
// Runs the instruction at ip, which is at I when nobody observes single instructions.
#define BRN_DISPATCH()                                        \
  do {                                                        \
    if constexpr (kStep) {                                    \
      goto next_instruction;                                  \
    } else {                                                  \
      BRN_SPEND_BUDGET();                                     \
      ip_ = ip;                                               \
      BRN_CHECK_HANDLER();                                    \
      goto* I->handler;                                       \
    }                                                         \
  } while (0)
// Debug builds check that whoever changed an instruction's run form changed its handler too.
#ifdef NDEBUG
#define BRN_CHECK_HANDLER()
#else
#define BRN_CHECK_HANDLER()                                                                  \
  do {                                                                                       \
    if (I->handler != labels[static_cast<std::size_t>(I->run)]) [[unlikely]] std::abort(); \
  } while (0)
#endif
#else
#define BRN_CASE(Name) \
  case XOp::Name:      \
  L_##Name: __attribute__((unused));
#define BRN_NEXT()         \
  do {                     \
    BRN_SPEND_BUDGET();    \
    goto next_instruction; \
  } while (0)
#define BRN_DISPATCH() BRN_NEXT()
#endif

next_instruction: __attribute__((unused));
  if constexpr (kStep) {
    if (status_ != ExecStatus::Running) {
      ip_ = ip;
      return;
    }
    ip_ = ip;
    StepHook();
    if (status_ != ExecStatus::Running) return;
    BRN_RELOAD();
  } else {
    ip_ = ip;
  }
  I = &code[ip];
#if BRN_COMPUTED_GOTO
  if constexpr (kStep) {
    goto* labels[static_cast<std::size_t>(I->op)];
  } else {
    BRN_CHECK_HANDLER();
    goto* I->handler;
  }
#define BRN_RUN_FORM(form) goto* labels[static_cast<std::size_t>(form)]
#else
  form = kStep ? I->op : I->run;
run_form:
  switch (form) {
#define BRN_RUN_FORM(f) \
  do {                  \
    form = (f);         \
    goto run_form;      \
  } while (0)
#endif
  BRN_CASE(opAssign) {
    {
      void *dd, *sd;
      const TPSTypeRec *dt, *st;
      if (I->a.fetch != XFetch::Constant && loop.DirectValue(I->a, dd, dt) && loop.DirectValue(I->b, sd, st)) {
        const BaseType db = dt->baseType(), sb = st->baseType();
        BRN_QUICKEN(db, sb);
        if (AssignPlain(dd, db, dt->StorageSize, sd, sb)) BRN_GO_ON();
        if (db == btString && sb == btString) {
          As<ScriptString>(dd) = As<ScriptString>(sd);
          BRN_GO_ON();
        }
      }
    }
    Ref d, s;
    BRN_FETCH(I->a, d, true);
    if (d.temp) BRN_FAIL(erInvalidOpcodeParameter);
    BRN_FETCH(I->b, s, true);
    const BaseType db = d.type->baseType();
    if (db == s.type->baseType() && IsPlainScalar(db)) {
      if (d.type->StorageSize == 4) As<std::uint32_t>(d.data) = As<std::uint32_t>(s.data);
      else std::memcpy(d.data, s.data, d.type->StorageSize);
    } else {
      BRN_SLOW(AssignValue(ctx, d.data, d.type, s.data, s.type));
    }
    BRN_GO_ON();
  }
  BRN_CASE(opCalc) {
    {
      void *dd, *sd;
      const TPSTypeRec *dt, *st;
      if (I->a.fetch != XFetch::Constant && loop.DirectValue(I->a, dd, dt) && loop.DirectValue(I->b, sd, st)) {
        const BaseType db = dt->baseType(), sb = st->baseType();
        BRN_QUICKEN(db, sb);
        if (db == btS32 && sb == btS32) {
          BRN_CHECK(CalcS32(I->sub, As<std::uint32_t>(dd), As<std::int32_t>(sd)));
          BRN_GO_ON();
        }
        if (IsFloatType(db) && (IsFloatType(sb) || sb == btS32)) {
          const tbtExtended y = RealOf(sd, sb);
          if (db == btDouble) BRN_CHECK(CalcFloat(I->sub, As<double>(dd), y));
          else if (db == btExtended) BRN_CHECK(CalcFloat(I->sub, As<tbtExtended>(dd), y));
          else BRN_CHECK(CalcFloat(I->sub, As<float>(dd), y));
          BRN_GO_ON();
        }
        if (db == btString && sb == btString && I->sub == calcAdd) {
          // Appends in place when the destination's text is not shared.
          ScriptString& x = As<ScriptString>(dd);
          const ScriptString& y = As<ScriptString>(sd);
          if (x.size() + y.size() > budget_.limit) BRN_FAIL(erOutOfMemory);
          x += y;
          BRN_GO_ON();
        }
        if (db == btU8 && sb == btU8 && I->sub >= calcAnd) {
          // Booleans: and, or, xor of the bytes.
          std::uint8_t& x = As<std::uint8_t>(dd);
          const std::uint8_t y = As<std::uint8_t>(sd);
          x = CalcBool(I->sub, x, y);
          BRN_GO_ON();
        }
      }
    }
    Ref d, s;
    BRN_FETCH(I->a, d, true);
    if (d.temp) BRN_FAIL(erInvalidOpcodeParameter);
    BRN_FETCH(I->b, s, true);
    const BaseType db = d.type->baseType(), sb = s.type->baseType();
    if (db == btS32 && (sb == btS32 || sb == btU8)) {
      const std::int32_t y = sb == btS32 ? As<std::int32_t>(s.data) : As<std::uint8_t>(s.data);
      BRN_CHECK(CalcS32(I->sub, As<std::uint32_t>(d.data), y));
    } else {
      BRN_SLOW(CalcValue(ctx, I->sub, d.data, d.type, s.data, s.type));
    }
    BRN_GO_ON();
  }
  BRN_CASE(opPush) {
    Ref s;
    BRN_FETCH(I->a, s, true);
    TPSVariable* item = stack_.PushType(s.type);
    if (!item) BRN_FAIL(erOutOfMemory);
    if (IsPlainScalar(s.type->baseType())) std::memcpy(item->Data(), s.data, s.type->StorageSize);
    else if (!CopyValues(item->Data(), s.data, 1, s.type)) BRN_FAIL(ErTypeMismatch);
    BRN_GO_NEXT();
  }
  BRN_CASE(opPushVar) {
    Ref s;
    BRN_FETCH(I->a, s, true);
    if (s.temp) BRN_FAIL(erInvalidOpcodeParameter);
    // Every field written: no clearing first.
    TPSVariable* item = stack_.PushRaw(firstPointerType_->StorageSize);
    if (!item) BRN_FAIL(erOutOfMemory);
    item->FType = firstPointerType_;
    RetainArrayBlock(s.block);
    As<PointerValue>(item->Data()) = {s.data, s.type, s.block, s.blockElement, 0, 0};
    BRN_GO_NEXT();
  }
  BRN_CASE(opPop) {
    if (stack_.Count() == 0 || stack_.Top()->FType == returnAddressType_.get()) BRN_FAIL(erOutOfStackRange);
    stack_.Pop();
    BRN_GO_ON();
  }
  BRN_CASE(opCall)
  BRN_CASE(opCallVar) {
    std::uint32_t number = I->number;
    if (I->op == XOp::opCallVar) {
      Ref s;
      BRN_FETCH(I->a, s, true);
      if (s.type->baseType() != btProcPtr) BRN_FAIL(ErTypeMismatch);
      const ProcPtrValue& pp = As<ProcPtrValue>(s.data);
      if (pp.ProcNo == 0 && pp.Code) {
        // A native method pointer: the bridge's generic handler with the type's declaration.
        // (The record is gone before the loop jumps on: a jump to the next instruction's code
        // leaves a scope without running destructors.)
        bool ok;
        {
          TPSExternalProcRec method;
          method.Decl = static_cast<const TPSTypeRec_ProcPtr*>(s.type)->ParamDecl;
          method.Handler = NativeMethodHandler(pp);
          ok = CallNative(method);
        }
        if (status_ != ExecStatus::Running) return;
        if (!ok) {
          BRN_RELOAD();
          BRN_NEXT();
        }
        BRN_GO_NEXT();
      }
      number = pp.ProcNo;
      if (number >= procs_.size() || number == mainProcNo_) BRN_FAIL(erOutOfProcRange);
    }
    if (number >= procs_.size()) BRN_FAIL(erOutOfProcRange);
    TPSProcRec* proc = procs_[number].get();
    if (proc->IsExternal()) {
      const bool ok = CallNative(static_cast<TPSExternalProcRec&>(*proc));
      if (status_ != ExecStatus::Running) return;
      if (!ok) {
        BRN_RELOAD();
        BRN_NEXT();
      }
      BRN_GO_NEXT();
    }
    auto* const callee = static_cast<TPSInternalProcRec*>(proc);
    if (!callee->Code->pendingForms.empty()) CheckFramesLate(*callee);
    if (!MakeFrameRoom(callee, true)) BRN_FAIL(erOutOfMemory);
    TPSVariable* ret = stack_.PushRaw(returnAddressType_->StorageSize);
    if (!ret) BRN_FAIL(erOutOfMemory);
    ret->FType = returnAddressType_.get();
    As<ReturnAddressValue>(ret->Data()) = {curProc_, I->nextIdx, frameBase_, fp, ParamsState::Unchecked};
    frameBase_ = stack_.Count() - 1;
    fp = reinterpret_cast<unsigned char*>(ret) + kReturnItemBytes;
    curProc_ = callee;
    code = curProc_->Code->instrs.data();
    BRN_GO(curProc_->Code->entry);
  }
  BRN_CASE(opGoto) BRN_GO(I->targetIdx);
  BRN_CASE(opCondGoto)
  BRN_CASE(opCondNotGoto) {
    {
      void* data;
      const TPSTypeRec* type;
      if (loop.DirectValue(I->a, data, type) && type->baseType() == btU8)
      {
        if ((As<std::uint8_t>(data) != 0) == (I->op == XOp::opCondGoto)) BRN_GO(I->targetIdx);
        BRN_GO_NEXT();
      }
    }
    Ref s;
    BRN_FETCH(I->a, s, true);
    bool truth = false;
    if (s.type->baseType() == btU8) truth = As<std::uint8_t>(s.data) != 0;
    else if (!OrdinalTruth(s.data, s.type, truth)) BRN_FAIL(erInvalidType);
    if (truth == (I->op == XOp::opCondGoto)) BRN_GO(I->targetIdx);
    BRN_GO_NEXT();
  }
  BRN_CASE(opRet) {
    if constexpr (!kStep) {
      // The common return, without DoRet: no protected part is open and the frame is a call's.
      const ReturnAddressValue* frameRet = frames_.empty() ? FrameReturnAddress() : nullptr;
      if (frameRet && frameRet->Proc) {
        const ReturnAddressValue ret = PopFrame();
        curProc_ = ret.Proc;
        if (status_ != ExecStatus::Running) {  // a finalised local reached host code that ended the run
          ip_ = ret.Resume;
          return;
        }
        code = curProc_->Code->instrs.data();
        fp = FramePointer();
        BRN_GO(ret.Resume);
      }
    }
    if (!DoRet(ip)) return;
    if (status_ != ExecStatus::Running) return;
    BRN_RELOAD();
    BRN_NEXT();
  }
  BRN_CASE(opPushType) {
    if (!I->type) BRN_FAIL(erInvalidType);
    if (!stack_.PushType(I->type)) BRN_FAIL(erOutOfMemory);
    BRN_GO_NEXT();
  }
// The FLAGGOTO `k` instructions on, for a COMPARE of XFuse::FlagJump.
#define BRN_FLAG_JUMP(k, result)                                                            \
  do {                                                                                      \
    const Instr& F = I[k];                                                                  \
    conditionFlag_ = F.sub != 0 ? !(result) : (result);                                     \
    if (F.a.rel != 0) stack_.PopPlain(F.a.rel, F.a.index);                                  \
    if (conditionFlag_) BRN_GO(F.targetIdx);                                                \
    BRN_GO_SKIP(F.nextIdx, (k) + 1);                                                        \
  } while (0)
#define BRN_COMPARED(result)                                                                \
  do {                                                                                      \
    if constexpr (!kStep) {                                                                 \
      if (I->fuse == XFuse::CondJump) {                                                     \
        const Instr& J = I[1];                                                              \
        if ((result) == (J.op == XOp::opCondGoto)) BRN_GO(J.targetIdx);                     \
        BRN_GO_SKIP(J.nextIdx, 2);                                                          \
      }                                                                                     \
      if (I->fuse == XFuse::SetFlag) {                                                      \
        const Instr& J = I[1];                                                              \
        conditionFlag_ = J.sub != 0 ? !(result) : (result);                                 \
        BRN_GO_SKIP(J.runNext, 2);                                                          \
      }                                                                                     \
      if (I->fuse == XFuse::FlagJump) {                                                     \
        /* The FLAGGOTO is a few instructions on: found without waiting for runNext. */     \
        const std::int32_t flag_ = I->runNext;                                              \
        if (flag_ == ip + 2) BRN_FLAG_JUMP(2, result);                                      \
        if (flag_ == ip + 3) BRN_FLAG_JUMP(3, result);                                      \
        if (flag_ == ip + 4) BRN_FLAG_JUMP(4, result);                                      \
        BRN_FLAG_JUMP(flag_ - ip, result);                                                  \
      }                                                                                     \
    }                                                                                       \
    BRN_GO_ON();                                                                            \
  } while (0)
  BRN_CASE(opCompare) {
    {
      void *dd, *ld, *rd;
      const TPSTypeRec *dt, *lt, *rt;
      if (I->a.fetch != XFetch::Constant && I->sub <= cmpEqual && loop.DirectValue(I->a, dd, dt) &&
          dt->baseType() == btU8 && loop.DirectValue(I->b, ld, lt) && loop.DirectValue(I->c, rd, rt)) {
        const BaseType lb = lt->baseType(), rb = rt->baseType();
        BRN_QUICKEN(btU8, lb, rb);
        bool result;
        if (lb == btS32 && rb == btS32) result = CompareOrdered(I->sub, As<std::int32_t>(ld), As<std::int32_t>(rd));
        else if (IsFloatType(lb) && (IsFloatType(rb) || rb == btS32))
          result = CompareOrdered(I->sub, RealOf(ld, lb), RealOf(rd, rb));
        else goto compare_general;
        As<std::uint8_t>(dd) = result;
        BRN_COMPARED(result);
      }
    }
  compare_general:
    Ref d, l, r;
    BRN_FETCH(I->a, d, true);
    if (d.temp) BRN_FAIL(erInvalidOpcodeParameter);
    BRN_FETCH(I->b, l, true);
    BRN_FETCH(I->c, r, true);
    bool result = false;
    const BaseType lb = l.type->baseType(), rb = r.type->baseType();
    if (lb == btS32 && rb == btS32 && I->sub <= cmpEqual) {
      result = CompareOrdered(I->sub, As<std::int32_t>(l.data), As<std::int32_t>(r.data));
    } else if (I->sub == cmpIs) {
      if (lb != btClass || rb != btU32) BRN_FAIL(ErTypeMismatch);
      const TPSTypeRec* classType = Type(As<std::uint32_t>(r.data));
      if (!classType || classType->baseType() != btClass) BRN_FAIL(ErTypeMismatch);
      TObject* object = ObjectHandleTable::Instance().Find(As<std::uint32_t>(l.data));
      result = object && object->InheritsFrom(static_cast<const TPSTypeRec_Class*>(classType)->ClassName);
    } else {
      BRN_CHECK(CompareValues(ctx, I->sub, l.data, l.type, r.data, r.type, result));
    }
    if (!kStep && status_ != ExecStatus::Running) {  // see BRN_SLOW
      ip_ = I->nextIdx;
      return;
    }
    if (d.type->baseType() == btU8) {
      As<std::uint8_t>(d.data) = result;
      BRN_COMPARED(result);
    }
    BRN_CHECK(StoreBoolean(d.data, d.type, result));
    // A COMPARE of XFuse::FlagJump keeps its FLAGGOTO at runNext: the instructions behind run.
    BRN_GO_SEQ(kStep || I->fuse == XFuse::FlagJump ? I->nextIdx : I->runNext);
  }
  BRN_CASE(opSetPointer)
  BRN_CASE(opSetCopyPointer) {
    if (I->op == XOp::opSetPointer && I->a.fetch != XFetch::Constant && I->b.fetch != XFetch::Constant) {
      // The common var parameter: a "Pointer" item made to refer to a plain variable.
      TPSVariable* dv = loop.Direct(I->a);
      TPSVariable* sv = loop.Direct(I->b);
      if (dv && sv && dv->FType->baseType() == btPointer && sv->FType->baseType() != btPointer) {
        PointerValue& p = As<PointerValue>(dv->Data());
        FinalizePointer(p, dv->FType);
        p.Address = sv->Data();
        p.Type = sv->FType;
        p.Keep = nullptr;
        p.KeepElement = nullptr;
        p.Owns = 0;
        BRN_GO_NEXT();
      }
      // A "Pointer" made to refer to an element or field (a var parameter, a field access).
      Ref e;
      if (dv && !sv && I->b.kind >= OperandElement && dv->FType->baseType() == btPointer &&
          loop.DirectElement(I->b, e.data, e.type, &e) && e.type->baseType() != btPointer) {
        PointAt(dv, e);
        BRN_GO_NEXT();
      }
    }
    Ref d, s;
    BRN_FETCH(I->a, d, false);
    if (d.temp || d.type->baseType() != btPointer) BRN_FAIL(erInvalidOpcodeParameter);
    BRN_FETCH(I->b, s, false);
    PointerValue& p = As<PointerValue>(d.data);
    if (I->op == XOp::opSetPointer) {
      if (s.temp) BRN_FAIL(erInvalidOpcodeParameter);
      if (s.type->baseType() == btPointer) {
        const PointerValue src = As<PointerValue>(s.data);
        s.data = src.Address;
        s.type = src.Type;
        s.block = src.Keep;
        s.blockElement = src.KeepElement;
      }
      RetainArrayBlock(s.block);
      // An owned target is destroyed, a kept block released.
      FinalizePointer(p, d.type);
      p.Address = s.data;
      p.Type = s.type;
      p.Keep = s.block;
      p.KeepElement = s.blockElement;
      p.Owns = 0;
    } else {
      void* source = s.data;
      const TPSTypeRec* type = s.type;
      if (type->baseType() == btPointer) {
        const PointerValue& src = As<PointerValue>(s.data);
        source = src.Address;
        type = src.Type;
      }
      if (!source || !type) {
        FinalizeValue(&p, d.type);
        p.Address = nullptr;
        p.Type = nullptr;
        p.Owns = 0;
      } else {
        void* copy = CreateValue(type);
        if (!CopyValues(copy, source, 1, type)) {
          DestroyValue(copy, type);
          BRN_FAIL(ErTypeMismatch);
        }
        FinalizeValue(&p, d.type);
        p.Address = copy;
        p.Type = type;
        p.Owns = 1;
      }
    }
    BRN_GO_NEXT();
  }
  BRN_CASE(opBoolNot)
  BRN_CASE(opMinus)
  BRN_CASE(opIntNot) {
    Ref s;
    BRN_FETCH(I->a, s, true);
    if (!s.temp) {
      if (I->op == XOp::opBoolNot) BRN_CHECK(BoolNotValue(s.data, s.type));
      else if (I->op == XOp::opMinus) BRN_CHECK(MinusValue(s.data, s.type));
      else BRN_CHECK(IntNotValue(s.data, s.type));
    }
    BRN_GO_NEXT();
  }
  BRN_CASE(opSetFlag) {
    {
      void* data;
      const TPSTypeRec* type;
      if (loop.DirectValue(I->a, data, type) && type->baseType() == btU8) {
        const bool truth = As<std::uint8_t>(data) != 0;
        conditionFlag_ = I->sub != 0 ? !truth : truth;
        BRN_GO_ON();
      }
    }
    Ref s;
    BRN_FETCH(I->a, s, true);
    bool truth = false;
    if (!OrdinalTruth(s.data, s.type, truth)) BRN_FAIL(erInvalidType);
    conditionFlag_ = I->sub != 0 ? !truth : truth;
    BRN_GO_ON();
  }
  BRN_CASE(opFlagGoto) {
    if (conditionFlag_) BRN_GO(I->targetIdx);
    BRN_GO_NEXT();
  }
  BRN_CASE(opPushException) {
    const auto length = static_cast<std::int64_t>(curProc_->CodeBlock.size());
    const std::array<std::int32_t, 4>& handlers = curProc_->Code->handlers[I->number];
    for (std::int64_t h : handlers)
      if (h >= length) BRN_FAIL(ErOutOfRange);
    TPSExceptionHandler& frame = frames_.emplace_back();
    frame.FrameProc = curProc_;
    frame.FrameBase = frameBase_;
    frame.StackCount = stack_.Count();
    frame.FinallyOffset = handlers[0];
    frame.ExceptOffset = handlers[1];
    frame.SecondFinallyOffset = handlers[2];
    frame.EndOffset = handlers[3];
    BRN_GO_NEXT();
  }
  BRN_CASE(opPopException) {
    DoPopException(I->sub, ip, I->nextIdx);
    if (status_ != ExecStatus::Running) return;
    BRN_RELOAD();
    BRN_NEXT();
  }
  BRN_CASE(opInc)
  BRN_CASE(opDec) {
    {
      void* data;
      const TPSTypeRec* type;
      if (I->a.fetch != XFetch::Constant && loop.DirectValue(I->a, data, type) && type->baseType() == btS32) {
        As<std::uint32_t>(data) += I->op == XOp::opInc ? 1u : 0xFFFFFFFFu;
        BRN_GO_ON();
      }
    }
    Ref s;
    BRN_FETCH(I->a, s, true);
    if (s.temp) BRN_FAIL(erInvalidOpcodeParameter);
    const std::int64_t delta = I->op == XOp::opInc ? 1 : -1;
    if (s.type->baseType() == btS32) As<std::uint32_t>(s.data) += static_cast<std::uint32_t>(delta);
    else BRN_CHECK(IncDecValue(s.data, s.type, delta));
    BRN_GO_ON();
  }
  BRN_CASE(opPopGoto)
  BRN_CASE(opPop2Goto) {
    const int count = I->op == XOp::opPopGoto ? 1 : 2;
    for (int i = 0; i < count; ++i) {
      if (stack_.Count() == 0 || stack_.Top()->FType == returnAddressType_.get()) BRN_FAIL(erOutOfStackRange);
      stack_.Pop();
    }
    BRN_GO(I->targetIdx);
  }

  // ---- Typed forms (see exec_typed_forms.cpp) and checked-frame forms (exec_verify.cpp) ----
  // Operand n of a checked-frame form X: a frame variable at the frame pointer plus its index, or
  // the value of a global's or a constant's item; and its base type where the form is a float one.
#define BRN_VDATA(X, o, n)                                                                           \
  ((((X).vslots >> (n)) & 1u) ? fp + static_cast<std::int32_t>((o).index) /* below it: parameters */ \
                              : static_cast<unsigned char*>((o).item->Data()))
#define BRN_VBASE(X, n) kVBaseTypes[((X).vbases >> (2 * (n))) & 3u]
#define BRN_TYPED2(Name, maskA, maskB)                                       \
  BaseType ba, bb;                                                           \
  void* const da = ExecLoop::Typed(*this, I->a, (maskA), ba);                \
  void* const db = da ? ExecLoop::Typed(*this, I->b, (maskB), bb) : nullptr; \
  if (!db) BRN_GENERAL(Name)
  BRN_CASE(AssignS32) {
    BRN_TYPED2(opAssign, kInt32Mask, kInt32Mask);
    As<std::uint32_t>(da) = As<std::uint32_t>(db);
    BRN_GO_ON();
  }
  BRN_CASE(AssignU8) {
    BRN_TYPED2(opAssign, 1u << btU8, 1u << btU8);
    As<std::uint8_t>(da) = As<std::uint8_t>(db);
    BRN_GO_ON();
  }
  BRN_CASE(AssignFloat) {
    BRN_TYPED2(opAssign, kFloatMask, kFloatMask | 1u << btS32);
    StoreFloat(da, ba, db, bb);
    BRN_GO_ON();
  }
  BRN_CASE(AssignString) {
    BRN_TYPED2(opAssign, 1u << btString, 1u << btString);
    As<ScriptString>(da) = As<ScriptString>(db);
    BRN_GO_ON();
  }
// The target of the "Pointer" frame item whose value is at fp + a.index (a var parameter or a
// function's result) when it is an "S32"; otherwise the instruction's general form runs.
#define BRN_VTARGET_S32(General)                                                           \
  ({                                                                                       \
    const PointerValue& p_ = As<PointerValue>(fp + static_cast<std::int32_t>(I->a.index)); \
    if (!p_.Address || p_.Type->baseType() != btS32) [[unlikely]]                          \
      goto L_##General;                                                                    \
    p_.Address;                                                                            \
  })
// The typed form and the checked-frame forms (in place and through a "Pointer") of a 32-bit CALC
// that cannot fail.
#define BRN_CALC_S32_STEP(dest, source, expr)                       \
  do {                                                              \
    std::uint32_t& x = As<std::uint32_t>(dest);                     \
    const std::uint32_t y = As<std::uint32_t>(source);              \
    x = (expr);                                                     \
    BRN_GO_ON();                                                    \
  } while (0)
#define BRN_CALC_S32(Name, expr)                                                             \
  BRN_CASE(Name) {                                                                           \
    BRN_TYPED2(opCalc, 1u << btS32, 1u << btS32);                                            \
    BRN_CALC_S32_STEP(da, db, expr);                                                         \
  }                                                                                          \
  BRN_CASE(V##Name) BRN_CALC_S32_STEP(BRN_VDATA(*I, I->a, 0), BRN_VDATA(*I, I->b, 1), expr); \
  BRN_CASE(V##Name##P) BRN_CALC_S32_STEP(BRN_VTARGET_S32(opCalc), BRN_VDATA(*I, I->b, 1), expr);
  BRN_CALC_S32(CalcAddS32, x + y)
  BRN_CALC_S32(CalcSubS32, x - y)
  BRN_CALC_S32(CalcMulS32, x * y)
  BRN_CALC_S32(CalcAndS32, x & y)
  BRN_CALC_S32(CalcOrS32, x | y)
  BRN_CALC_S32(CalcXorS32, x ^ y)
#undef BRN_CALC_S32
  BRN_CASE(VAssign32P) {
    As<std::uint32_t>(BRN_VTARGET_S32(opAssign)) = As<std::uint32_t>(BRN_VDATA(*I, I->b, 1));
    BRN_GO_ON();
  }
#undef BRN_VTARGET_S32
#undef BRN_CALC_S32_STEP
  BRN_CASE(CalcS32) {
    BRN_TYPED2(opCalc, 1u << btS32, 1u << btS32);
    BRN_CHECK(CalcS32(I->sub, As<std::uint32_t>(da), As<std::int32_t>(db)));
    BRN_GO_ON();
  }
  BRN_CASE(CalcFloat) {
    BRN_TYPED2(opCalc, kFloatMask, kFloatMask | 1u << btS32);
    const tbtExtended y = RealOf(db, bb);
    if (ba == btDouble) BRN_CHECK(CalcFloat(I->sub, As<double>(da), y));
    else if (ba == btExtended) BRN_CHECK(CalcFloat(I->sub, As<tbtExtended>(da), y));
    else BRN_CHECK(CalcFloat(I->sub, As<float>(da), y));
    BRN_GO_ON();
  }
  BRN_CASE(CalcBoolU8) {
    BRN_TYPED2(opCalc, 1u << btU8, 1u << btU8);
    std::uint8_t& x = As<std::uint8_t>(da);
    const std::uint8_t y = As<std::uint8_t>(db);
    x = CalcBool(I->sub, x, y);
    BRN_GO_ON();
  }
#undef BRN_TYPED2
// The end of COMPARE's typed forms: the jump or SETFLAG behind reads this very U8 back, and takes
// the result here when the pair is fused.
#define BRN_COMPARE_TYPED(Name, maskL, maskR, compare, read)                                \
  BRN_CASE(Name) {                                                                          \
    BaseType bd, bl, br;                                                                    \
    void* const dd = ExecLoop::Typed(*this, I->a, 1u << btU8, bd);                          \
    void* const ld = dd ? ExecLoop::Typed(*this, I->b, (maskL), bl) : nullptr;              \
    void* const rd = ld ? ExecLoop::Typed(*this, I->c, (maskR), br) : nullptr;              \
    if (!rd) BRN_GENERAL(opCompare);                                                        \
    const bool result = compare(read(ld, bl), read(rd, br));                                \
    As<std::uint8_t>(dd) = result;                                                          \
    BRN_COMPARED(result);                                                                   \
  }
#define BRN_ORDERED(x, y) CompareOrdered(I->sub, x, y)
#define BRN_LESS(x, y) ((x) < (y))
#define BRN_LESS_EQUAL(x, y) ((x) <= (y))
#define BRN_EQUAL(x, y) ((x) == (y))
  BRN_COMPARE_TYPED(CompareLessS32, 1u << btS32, 1u << btS32, BRN_LESS, S32Of)
  BRN_COMPARE_TYPED(CompareLessEqualS32, 1u << btS32, 1u << btS32, BRN_LESS_EQUAL, S32Of)
  BRN_COMPARE_TYPED(CompareEqualS32, 1u << btS32, 1u << btS32, BRN_EQUAL, S32Of)
  BRN_COMPARE_TYPED(CompareS32, 1u << btS32, 1u << btS32, BRN_ORDERED, S32Of)
  BRN_COMPARE_TYPED(CompareFloat, kFloatMask, kFloatMask | 1u << btS32, BRN_ORDERED, RealOf)
#undef BRN_COMPARE_TYPED

  // ---- Checked-frame forms (exec_verify.cpp) ----
  BRN_CASE(VAssign32) {
    As<std::uint32_t>(BRN_VDATA(*I, I->a, 0)) = As<std::uint32_t>(BRN_VDATA(*I, I->b, 1));
    BRN_GO_ON();
  }
  BRN_CASE(VAssign8) {
    As<std::uint8_t>(BRN_VDATA(*I, I->a, 0)) = As<std::uint8_t>(BRN_VDATA(*I, I->b, 1));
    BRN_GO_ON();
  }
  BRN_CASE(VAssignFloat) {
    StoreFloat(BRN_VDATA(*I, I->a, 0), BRN_VBASE(*I, 0), BRN_VDATA(*I, I->b, 1), BRN_VBASE(*I, 1));
    BRN_GO_ON();
  }
  BRN_CASE(VAssignString) {
    As<ScriptString>(BRN_VDATA(*I, I->a, 0)) = As<ScriptString>(BRN_VDATA(*I, I->b, 1));
    BRN_GO_ON();
  }
  BRN_CASE(VCalcS32) {
    BRN_VCHECK(CalcS32(I->sub, As<std::uint32_t>(BRN_VDATA(*I, I->a, 0)), As<std::int32_t>(BRN_VDATA(*I, I->b, 1))));
    BRN_GO_ON();
  }
  BRN_CASE(VCalcFloat) {
    void* const da = BRN_VDATA(*I, I->a, 0);
    const BaseType ba = BRN_VBASE(*I, 0);
    const tbtExtended y = RealOf(BRN_VDATA(*I, I->b, 1), BRN_VBASE(*I, 1));
    if (ba == btDouble) BRN_VCHECK(CalcFloat(I->sub, As<double>(da), y));
    else if (ba == btExtended) BRN_VCHECK(CalcFloat(I->sub, As<tbtExtended>(da), y));
    else BRN_VCHECK(CalcFloat(I->sub, As<float>(da), y));
    BRN_GO_ON();
  }
  BRN_CASE(VCalcBoolU8) {
    std::uint8_t& x = As<std::uint8_t>(BRN_VDATA(*I, I->a, 0));
    const std::uint8_t y = As<std::uint8_t>(BRN_VDATA(*I, I->b, 1));
    x = CalcBool(I->sub, x, y);
    BRN_GO_ON();
  }
  BRN_CASE(VCalcBoolU8J) {
    std::uint8_t& x = As<std::uint8_t>(BRN_VDATA(*I, I->a, 0));
    const std::uint8_t y = As<std::uint8_t>(BRN_VDATA(*I, I->b, 1));
    x = CalcBool(I->sub, x, y);
    const std::int32_t at_ = I->runNext;
    const Instr& J = code[at_];
    if ((x != 0) == (J.run == XOp::VCondGoto)) BRN_GO(J.targetIdx);
    BRN_GO_SKIP(J.nextIdx, at_ - ip + 1);
  }
#define BRN_VCOMPARE_AS(Name, compare, read, then)                                          \
  BRN_CASE(Name) {                                                                          \
    const bool result = compare(read(BRN_VDATA(*I, I->b, 1), BRN_VBASE(*I, 1)),             \
                                read(BRN_VDATA(*I, I->c, 2), BRN_VBASE(*I, 2)));            \
    As<std::uint8_t>(BRN_VDATA(*I, I->a, 0)) = result;                                      \
    then(result);                                                                           \
  }
// The ends of the compares for a fusion known at load (the forms ...J and ...F).
#define BRN_COMPARED_JUMP(result)                                                           \
  do {                                                                                      \
    const Instr& J = I[1];                                                                  \
    if ((result) == (J.op == XOp::opCondGoto)) BRN_GO(J.targetIdx);                         \
    BRN_GO_SKIP(J.nextIdx, 2);                                                              \
  } while (0)
#define BRN_COMPARED_FLAG(result)                                                           \
  do {                                                                                      \
    const std::int32_t flag_ = I->runNext;                                                  \
    if (flag_ == ip + 2) BRN_FLAG_JUMP(2, result);                                          \
    if (flag_ == ip + 3) BRN_FLAG_JUMP(3, result);                                          \
    if (flag_ == ip + 4) BRN_FLAG_JUMP(4, result);                                          \
    BRN_FLAG_JUMP(flag_ - ip, result);                                                      \
  } while (0)
#define BRN_VCOMPARE(Name, compare, read)                    \
  BRN_VCOMPARE_AS(Name, compare, read, BRN_COMPARED)         \
  BRN_VCOMPARE_AS(Name##J, compare, read, BRN_COMPARED_JUMP) \
  BRN_VCOMPARE_AS(Name##F, compare, read, BRN_COMPARED_FLAG)
  BRN_VCOMPARE(VCompareLessS32, BRN_LESS, S32Of)
  BRN_VCOMPARE(VCompareLessEqualS32, BRN_LESS_EQUAL, S32Of)
  BRN_VCOMPARE(VCompareEqualS32, BRN_EQUAL, S32Of)
  BRN_VCOMPARE(VCompareS32, BRN_ORDERED, S32Of)
  BRN_VCOMPARE_AS(VCompareFloat, BRN_ORDERED, RealOf, BRN_COMPARED)
#undef BRN_VCOMPARE
#undef BRN_VCOMPARE_AS
#undef BRN_COMPARED_JUMP
#undef BRN_COMPARED_FLAG
#undef BRN_ORDERED
#undef BRN_LESS
#undef BRN_LESS_EQUAL
#undef BRN_EQUAL
  BRN_CASE(VCompareES32) {
    // One of the two sides is an element (vbases bit 1 or 2).
    const void* const l = (I->vbases & 2u) ? VElement(I->b, fp, I->velement[0], I->velement[1], 4)
                                           : BRN_VDATA(*I, I->b, 1);
    const void* const r = (I->vbases & 4u) ? VElement(I->c, fp, I->velement[0], I->velement[1], 4)
                                           : BRN_VDATA(*I, I->c, 2);
    if (!l || !r) goto L_opCompare;
    const bool result = CompareOrdered(I->sub, As<std::int32_t>(l), As<std::int32_t>(r));
    As<std::uint8_t>(BRN_VDATA(*I, I->a, 0)) = result;
    BRN_COMPARED(result);
  }
  BRN_CASE(VAssignE) {
    // Elements: the destination's (vbases bit 1) at velement, the source's (bit 2) there too or,
    // when both are elements, at c.rel and c.index.
    const std::uint32_t size = I->sub;
    void* const d = (I->vbases & 1u) ? VElement(I->a, fp, I->velement[0], I->velement[1], size)
                                     : BRN_VDATA(*I, I->a, 0);
    const void* s;
    if (!(I->vbases & 2u)) s = BRN_VDATA(*I, I->b, 1);
    else if (I->vbases & 1u)
      s = VElement(I->b, fp, static_cast<std::int32_t>(I->c.rel), static_cast<std::int32_t>(I->c.index), size);
    else s = VElement(I->b, fp, I->velement[0], I->velement[1], size);
    if (!d || !s) goto L_opAssign;
    switch (size) {
      case 1: As<std::uint8_t>(d) = As<std::uint8_t>(s); break;
      case 2: As<std::uint16_t>(d) = As<std::uint16_t>(s); break;
      case 4: As<std::uint32_t>(d) = As<std::uint32_t>(s); break;
      default: std::memcpy(d, s, 8); break;
    }
    BRN_GO_ON();
  }
  BRN_CASE(VCondGoto) {
    if (As<std::uint8_t>(BRN_VDATA(*I, I->a, 0)) != 0) BRN_GO(I->targetIdx);
    BRN_GO_NEXT();
  }
  BRN_CASE(VCondNotGoto) {
    if (As<std::uint8_t>(BRN_VDATA(*I, I->a, 0)) == 0) BRN_GO(I->targetIdx);
    BRN_GO_NEXT();
  }
  BRN_CASE(VSetFlag) {
    const bool truth = As<std::uint8_t>(BRN_VDATA(*I, I->a, 0)) != 0;
    conditionFlag_ = I->sub != 0 ? !truth : truth;
    BRN_GO_ON();
  }
  BRN_CASE(VIncS32) {
    As<std::uint32_t>(BRN_VDATA(*I, I->a, 0)) += 1u;
    BRN_GO_ON();
  }
  BRN_CASE(VDecS32) {
    As<std::uint32_t>(BRN_VDATA(*I, I->a, 0)) -= 1u;
    BRN_GO_ON();
  }
// The value of the item a checked-frame PUSHTYPE of a small type makes, zeroed: a new item in
// the table, or (lazy) one kept off it at fp + a.index.
#define BRN_VPUSH_VALUE(lazy) \
  ((lazy) ? ZeroSmallValue(fp + I->a.index) : stack_.PushSmallUnchecked(I->type)->Data())
#define BRN_VPUSH_SMALL(Name, lazy)            \
  BRN_CASE(Name) {                             \
    (void)BRN_VPUSH_VALUE(lazy);               \
    BRN_GO_NEXT();                             \
  }
  BRN_VPUSH_SMALL(VPushSmall, false)
  BRN_VPUSH_SMALL(VLPushSmall, true)
#undef BRN_VPUSH_SMALL
  // A case statement's labels (exec_verify.cpp, ChooseCaseTables): the compare C's Boolean
  // written as the last compare of the chain would write it, and on where that one goes.
#define BRN_CASE_LOOKUP(C)                                                                          \
  do {                                                                                              \
    const CaseTable& t_ = *(C).caseTable;                                                           \
    const std::int32_t x_ =                                                                         \
        As<std::int32_t>(t_.selector == 1 ? BRN_VDATA(C, (C).b, 1) : BRN_VDATA(C, (C).c, 2));      \
    const std::uint32_t at_ = static_cast<std::uint32_t>(x_) - static_cast<std::uint32_t>(t_.low); \
    const std::int32_t to_ = at_ < t_.arms.size() ? t_.arms[at_] : -1;                              \
    As<std::uint8_t>(BRN_VDATA(C, (C).a, 0)) = to_ >= 0;                                            \
    BRN_GO(to_ >= 0 ? to_ : t_.otherwise);                                                          \
  } while (0)
  BRN_CASE(VCaseS32) BRN_CASE_LOOKUP(*I);
  BRN_CASE(VLPushCaseS32) {
    (void)BRN_VPUSH_VALUE(true);
    BRN_CASE_LOOKUP(I[1]);
  }
#undef BRN_CASE_LOOKUP
  BRN_CASE(VCallIntrinsic) {
    // The step goes on behind the last POP, I[c.rel + 2].
    CallIntrinsic(stack_, *I, fp, BRN_VDATA(*I, I->a, 0));
    BRN_GO_SKIP(I[I->c.rel + 2].runNext, static_cast<std::int32_t>(I->c.rel) + 3);
  }
  BRN_CASE(VPushLength) {
    // The ASSIGN of the text to LENGTH's argument is I[2]; the step goes on behind the last POP.
    const Instr& A = I[2];
    As<std::int32_t>(BRN_VPUSH_VALUE(false)) =
        static_cast<std::int32_t>(As<ScriptString>(BRN_VDATA(A, A.b, 1)).size());
    BRN_GO_SKIP(I[6].runNext, 7);
  }
  BRN_CASE(VPushCompareS32F) {
    // The Boolean the compare (I[1]) would write is taken off by its FLAGGOTO and read by nobody
    // else: neither pushed nor popped.
    const Instr& C = I[1];
    const bool result = CompareOrdered(C.sub, As<std::int32_t>(BRN_VDATA(C, C.b, 1)),
                                       As<std::int32_t>(BRN_VDATA(C, C.c, 2)));
    const std::int32_t at_ = C.runNext;
    const Instr& F = code[at_];
    conditionFlag_ = F.sub != 0 ? !result : result;
    if (conditionFlag_) BRN_GO(F.targetIdx);
    BRN_GO_SKIP(F.nextIdx, at_ - ip + 1);
  }
  // The Boolean pushed, then written by the compare (I[1]), whose COND_GOTO or COND_NOT_GOTO (I[2])
  // jumps on it.
#define BRN_VPUSH_COMPARE_JUMP(Name, compare)                                                      \
  BRN_CASE(Name) {                                                                                 \
    (void)BRN_VPUSH_VALUE(true);                                                                   \
    const Instr& C = I[1];                                                                         \
    const bool result = compare(As<std::int32_t>(BRN_VDATA(C, C.b, 1)), As<std::int32_t>(BRN_VDATA(C, C.c, 2))); \
    As<std::uint8_t>(BRN_VDATA(C, C.a, 0)) = result;                                               \
    const Instr& J = I[2];                                                                         \
    if (result == (J.op == XOp::opCondGoto)) BRN_GO(J.targetIdx);                                  \
    BRN_GO_SKIP(J.nextIdx, 3);                                                                     \
  }
#define BRN_C_LESS(x, y) ((x) < (y))
#define BRN_C_LESS_EQUAL(x, y) ((x) <= (y))
#define BRN_C_EQUAL(x, y) ((x) == (y))
#define BRN_C_ORDERED(x, y) CompareOrdered(C.sub, x, y)
  BRN_VPUSH_COMPARE_JUMP(VLPushCompareLessS32J, BRN_C_LESS)
  BRN_VPUSH_COMPARE_JUMP(VLPushCompareLessEqualS32J, BRN_C_LESS_EQUAL)
  BRN_VPUSH_COMPARE_JUMP(VLPushCompareEqualS32J, BRN_C_EQUAL)
  BRN_VPUSH_COMPARE_JUMP(VLPushCompareS32J, BRN_C_ORDERED)
#undef BRN_C_LESS
#undef BRN_C_LESS_EQUAL
#undef BRN_C_EQUAL
#undef BRN_C_ORDERED
#undef BRN_VPUSH_COMPARE_JUMP
#define BRN_VPUSH_ASSIGN(Name, lazy, store)    \
  BRN_CASE(Name) {                             \
    void* const value = BRN_VPUSH_VALUE(lazy); \
    const Instr& J = I[1];                     \
    store;                                     \
    BRN_GO_SKIP(J.runNext, 2);                 \
  }
#define BRN_STORE32 As<std::uint32_t>(value) = As<std::uint32_t>(BRN_VDATA(J, J.b, 1))
#define BRN_STORE64 std::memcpy(value, BRN_VDATA(J, J.b, 1), 8)
#define BRN_STORE_FLOAT StoreFloat(value, BRN_VBASE(J, 0), BRN_VDATA(J, J.b, 1), BRN_VBASE(J, 1))
  BRN_VPUSH_ASSIGN(VPushAssign32, false, BRN_STORE32)
  BRN_VPUSH_ASSIGN(VLPushAssign32, true, BRN_STORE32)
  BRN_VPUSH_ASSIGN(VPushAssign64, false, BRN_STORE64)
  BRN_VPUSH_ASSIGN(VLPushAssign64, true, BRN_STORE64)
  BRN_VPUSH_ASSIGN(VPushAssignFloat, false, BRN_STORE_FLOAT)
  BRN_VPUSH_ASSIGN(VLPushAssignFloat, true, BRN_STORE_FLOAT)
#undef BRN_STORE32
#undef BRN_STORE64
#undef BRN_STORE_FLOAT
#undef BRN_VPUSH_ASSIGN
  BRN_CASE(VSkip) BRN_GO_ON();
#define BRN_FRAME_PARAMS As<ReturnAddressValue>(fp - kReturnItemBytes + sizeof(TPSVariable)).Params
#define BRN_GUARDED_XOP(Name)                                               \
  BRN_CASE(Guarded##Name) {                                                 \
    if (BRN_FRAME_PARAMS == ParamsState::InPlace) [[likely]] goto L_##Name; \
    goto L_VGuard;                                                          \
  }
  BRN_GUARDED_XOPS(BRN_GUARDED_XOP)
#undef BRN_GUARDED_XOP
  BRN_CASE(VGuard) {
    // Parameters are read in place in a frame that has them there: the first VGuard of the frame
    // looks. (Only called procedures have parameters to guard: their frames start behind a
    // return address; the main block's has none.)
    ParamsState& params = BRN_FRAME_PARAMS;
    if (params == ParamsState::InPlace) [[likely]]
      BRN_RUN_FORM(I->guarded);
    if (params == ParamsState::Unchecked) {
      params = ParamsInPlace(*curProc_->Code, frameBase_, fp) ? ParamsState::InPlace : ParamsState::Elsewhere;
      if (params == ParamsState::InPlace) BRN_RUN_FORM(I->guarded);
    }
    BRN_RUN_FORM(I->op);
  }
#undef BRN_FRAME_PARAMS
  BRN_CASE(VPop) {
    stack_.PopPlain(1, I->a.index);
    BRN_GO_ON();
  }
  BRN_CASE(VCallLate) {
    // A call of a procedure whose frames are checked late: VCall once they are.
    TPSInternalProcRec* const callee = I->callee;
    if (!callee->Code->pendingForms.empty()) CheckFramesLate(*callee);
    if (callee->Code->pendingForms.empty()) SetRun(*I, XOp::VCall);
    goto L_VCall;
  }
  BRN_CASE(VCall) {
    TPSInternalProcRec* const callee = I->callee;
    ProcCode& cc = *callee->Code;
    if (!stack_.EnsureRoom(kReturnItemBytes + cc.frameBytes, cc.frameItems + 1)) BRN_FAIL(erOutOfMemory);
    TPSVariable* const ret = stack_.PushRawUnchecked(returnAddressType_.get(), kReturnItemBytes);
    // The frame check proved the parameters' types and places, if the return address lies right
    // behind the caller's items (and not in a fresh chunk).
    const ParamsState params = I->sub != 0 && reinterpret_cast<unsigned char*>(ret) == fp + I->a.index
                                   ? ParamsState::InPlace
                                   : ParamsState::Unchecked;
    As<ReturnAddressValue>(ret->Data()) = {curProc_, I->nextIdx, frameBase_, fp, params};
    frameBase_ = stack_.Count() - 1;
    fp = reinterpret_cast<unsigned char*>(ret) + kReturnItemBytes;
    curProc_ = callee;
    code = callee->Instrs;
    BRN_GO(callee->Entry);
  }
  BRN_CASE(VSetPointerElement) {
    // The "Pointer" frame variable made to refer to an element: the element's variable and index
    // variable are globals or frame variables (c.rel, c.index: their items' offsets; c.item,
    // c.ref: their items).
    TPSVariable* const base = (I->vslots & 2u) ? reinterpret_cast<TPSVariable*>(fp + I->c.rel) : I->c.item;
    TPSVariable* ix = nullptr;
    if (I->b.kind == OperandElementByVariable)
      ix = (I->vslots & 4u) ? reinterpret_cast<TPSVariable*>(fp + I->c.index) : I->c.ref;
    Ref e;
    if (!ExecLoop::ElementOf(base, ix, I->b.index, e.data, e.type, &e) || e.type->baseType() == btPointer)
      goto L_opSetPointer;
    PointAt(reinterpret_cast<TPSVariable*>(fp + I->a.index) - 1, e);
    BRN_GO_NEXT();
  }
  BRN_CASE(VPushVar) {
    // The variable's type from its item, which lies right before its value (a global's, or a frame
    // variable's in the table); runNext is nextIdx, or for a PUSHTYPE and SETPOINTER the index
    // behind the SETPOINTER.
    void* const data = BRN_VDATA(*I, I->a, 0);
    TPSVariable* const item = stack_.PushRawUnchecked(firstPointerType_, I->b.index);
    As<PointerValue>(item->Data()) = {data, (static_cast<TPSVariable*>(data) - 1)->FType, nullptr, nullptr, 0, 0};
    BRN_GO_SKIP(I->runNext, 1);
  }
  BRN_CASE(VPushVarP) {
    if (!PushThrough(stack_, firstPointerType_, fp + static_cast<std::int32_t>(I->a.index), I->b.index))
      [[unlikely]] goto L_opPushVar;
    BRN_GO_NEXT();
  }
  BRN_CASE(VPushElementField) {
    if (!PushElementField(stack_, *I, fp)) [[unlikely]] goto L_PushSetPointer;
    BRN_GO_SKIP(I[6].nextIdx, 7);
  }
  BRN_CASE(VPopN) {
    if (I->b.index == 1u) {
      // The common case behind a call: one "Pointer", to a result or a var parameter, on top.
      TPSVariable* const top = stack_.Top();
      FinalizePointer(As<PointerValue>(top->Data()), top->FType);
    } else {
      for (std::uint32_t marks = I->b.index, n = stack_.Count() - 1; marks != 0; marks >>= 1, --n) {
        if (!(marks & 1u)) continue;
        TPSVariable* const item = stack_.Item(n);
        FinalizePointer(As<PointerValue>(item->Data()), item->FType);
      }
    }
    stack_.PopPlain(I->a.rel, I->a.index);
    BRN_GO(I->b.rel);  // the last POP's runNext
  }
  BRN_CASE(VPopFlagGoto) {
    stack_.PopPlain(I->a.rel, I->a.index);
    if (conditionFlag_) BRN_GO(I[1].targetIdx);
    BRN_GO_SKIP(I[1].nextIdx, 2);
  }
  BRN_CASE(VPopSetFlag) {
    stack_.PopPlain(I->a.rel, I->a.index);
    const Instr& J = I[1];
    const bool truth = As<std::uint8_t>(BRN_VDATA(J, J.a, 0)) != 0;
    conditionFlag_ = J.sub != 0 ? !truth : truth;
    BRN_GO_SKIP(J.runNext, 2);
  }
  BRN_CASE(VPopManaged) {
    TPSVariable* const item = stack_.Top();
    if (I->type->baseType() == btPointer) FinalizePointer(As<PointerValue>(item->Data()), I->type);
    else FinalizeValue(item->Data(), I->type);
    stack_.PopPlain(1, I->a.index);
    BRN_GO_ON();
  }
  BRN_CASE(VPopRet) {
    // The POP's item goes with the frame, where VRet takes the frame off.
    if (frameBase_ == 0xFFFFFFFFu ||
        !As<ReturnAddressValue>(reinterpret_cast<TPSVariable*>(fp - kReturnItemBytes)->Data()).Proc)
      BRN_RUN_FORM(I->guarded);
    goto L_VRet;
  }
  BRN_CASE(VRet) {
    // A call's frame (not the main block's, not CallProc's) with items that need no finalisation;
    // a procedure with checked frames opens no exception frame, so none is to be closed.
    if (frameBase_ == 0xFFFFFFFFu) goto L_opRet;
    TPSVariable* const retItem = reinterpret_cast<TPSVariable*>(fp - kReturnItemBytes);
    const ReturnAddressValue& ret = As<ReturnAddressValue>(retItem->Data());
    if (!ret.Proc) goto L_opRet;
    const std::uint32_t base = frameBase_;
    curProc_ = ret.Proc;
    frameBase_ = ret.FrameBase;
    fp = ret.FramePointer;
    ip = ret.Resume;
    code = ret.Proc->Instrs;
    stack_.PopPlainTo(base, retItem);
    // Most calls are followed by the VPopN that takes one "Pointer" and their parameters off: it
    // runs right away.
    if constexpr (!kStep) {
      const Instr& P = code[ip];
      if (P.run == XOp::VPopN && P.b.index == 1u) {
        TPSVariable* const top = stack_.Top();
        FinalizePointer(As<PointerValue>(top->Data()), top->FType);
        stack_.PopPlain(P.a.rel, P.a.index);
        ip = P.b.rel;
      }
    }
    BRN_NEXT();
  }
  BRN_CASE(VAssign64) {
    std::memcpy(BRN_VDATA(*I, I->a, 0), BRN_VDATA(*I, I->b, 1), 8);
    BRN_GO_ON();
  }
  BRN_CASE(VAssignCalcF64) {
    const Instr& J = I[1];
    if (CopyThenCalcF64(BRN_VDATA(*I, I->a, 0), BRN_VDATA(*I, I->b, 1), J.sub,
                        [&] { return BRN_VDATA(J, J.b, 1); })) [[likely]]
      BRN_GO_SKIP(J.runNext, 2);
    BRN_GO_NEXT();
  }
  // Compared in the wider of the two types (two Doubles as Doubles: the same result as in
  // Extended, both converting exactly).
#define BRN_VCOMPARE_FLOAT(Name, L, R, W)                                                               \
  BRN_CASE(Name) {                                                                                      \
    const bool result = CompareOrdered(I->sub, static_cast<W>(As<L>(BRN_VDATA(*I, I->b, 1))),           \
                                       static_cast<W>(As<R>(BRN_VDATA(*I, I->c, 2))));                  \
    As<std::uint8_t>(BRN_VDATA(*I, I->a, 0)) = result;                                                  \
    BRN_COMPARED(result);                                                                               \
  }
  BRN_VCOMPARE_FLOAT(VCompareF64, double, double, double)
  BRN_VCOMPARE_FLOAT(VCompareF64F80, double, tbtExtended, tbtExtended)
  BRN_VCOMPARE_FLOAT(VCompareF80F64, tbtExtended, double, tbtExtended)
#undef BRN_VCOMPARE_FLOAT
#define BRN_VCALC_FLOAT(Name, D, op, read)                                    \
  BRN_CASE(Name) {                                                            \
    const tbtExtended y = read;                                               \
    D& d_ = As<D>(BRN_VDATA(*I, I->a, 0));                                    \
    if (!FusedFloat(op, d_, d_, y)) [[unlikely]]                              \
      BRN_VCHECK(CalcFloat(op, d_, y));                                       \
    BRN_GO_ON();                                                              \
  }
  // Double op Double: the operands left in memory for FusedF64; the source read again where it
  // fails.
#define BRN_VCALC_F64(Name, op)                                               \
  BRN_CASE(Name) {                                                            \
    void* const d_ = BRN_VDATA(*I, I->a, 0);                                  \
    if (!FusedF64(op, d_, d_, BRN_VDATA(*I, I->b, 1))) [[unlikely]]           \
      BRN_VCHECK(CalcFloat(op, As<double>(d_), BRN_F64_SOURCE));              \
    BRN_GO_ON();                                                              \
  }
#define BRN_F64_SOURCE static_cast<tbtExtended>(As<double>(BRN_VDATA(*I, I->b, 1)))
#define BRN_ANY_SOURCE RealOf(BRN_VDATA(*I, I->b, 1), BRN_VBASE(*I, 1))
  BRN_VCALC_F64(VAddF64, calcAdd)
  BRN_VCALC_F64(VSubF64, calcSub)
  BRN_VCALC_F64(VMulF64, calcMul)
  BRN_VCALC_F64(VDivF64, calcDiv)
  BRN_VCALC_FLOAT(VAddF80, tbtExtended, calcAdd, BRN_ANY_SOURCE)
  BRN_VCALC_FLOAT(VSubF80, tbtExtended, calcSub, BRN_ANY_SOURCE)
  BRN_VCALC_FLOAT(VMulF80, tbtExtended, calcMul, BRN_ANY_SOURCE)
  BRN_VCALC_FLOAT(VDivF80, tbtExtended, calcDiv, BRN_ANY_SOURCE)
  BRN_VCALC_FLOAT(VAddF80D, tbtExtended, calcAdd, BRN_F64_SOURCE)
  BRN_VCALC_FLOAT(VSubF80D, tbtExtended, calcSub, BRN_F64_SOURCE)
  BRN_VCALC_FLOAT(VMulF80D, tbtExtended, calcMul, BRN_F64_SOURCE)
  BRN_VCALC_FLOAT(VDivF80D, tbtExtended, calcDiv, BRN_F64_SOURCE)
#undef BRN_VCALC_FLOAT
#undef BRN_VCALC_F64
  // VPushAssign32 and the CALC behind on the new item; T is the type the operation works on.
#define BRN_VPUSH_CALC(Name, lazy, T, op)                                   \
  BRN_CASE(Name) {                                                          \
    void* const value = BRN_VPUSH_VALUE(lazy);                              \
    const Instr& J = I[1];                                                  \
    const Instr& K = I[2];                                                  \
    T& x = As<T>(value);                                                    \
    x = As<T>(BRN_VDATA(J, J.b, 1));                                        \
    x = x op As<T>(BRN_VDATA(K, K.b, 1));                                   \
    BRN_GO_SKIP(K.runNext, 3);                                              \
  }
#define BRN_VPUSH_CALCS(Name, T, op)               \
  BRN_VPUSH_CALC(VPush##Name, false, T, op)        \
  BRN_VPUSH_CALC(VLPush##Name, true, T, op)
  BRN_VPUSH_CALCS(AddS32, std::uint32_t, +)
  BRN_VPUSH_CALCS(SubS32, std::uint32_t, -)
  BRN_VPUSH_CALCS(MulS32, std::uint32_t, *)
  BRN_VPUSH_CALCS(AndS32, std::uint32_t, &)
  BRN_VPUSH_CALCS(OrS32, std::uint32_t, |)
  BRN_VPUSH_CALCS(XorS32, std::uint32_t, ^)
  BRN_VPUSH_CALCS(DivS32, std::int32_t, /)  // by a constant other than 0 and -1
  BRN_VPUSH_CALCS(ModS32, std::int32_t, %)
#undef BRN_VPUSH_CALCS
#undef BRN_VPUSH_CALC
  // VPushAssign64 and the Double CALC behind on the new item; the CALC's own form runs where the
  // fused step's plain case does not hold.
#define BRN_VPUSH_CALC_FLOAT(Name, lazy)                                                      \
  BRN_CASE(Name) {                                                                            \
    void* const value = BRN_VPUSH_VALUE(lazy);                                                \
    const Instr& J = I[1];                                                                    \
    const Instr& K = I[2];                                                                    \
    if (CopyThenCalcF64(value, BRN_VDATA(J, J.b, 1), K.sub,                                   \
                        [&] { return BRN_VDATA(K, K.b, 1); })) [[likely]]                     \
      BRN_GO_SKIP(K.runNext, 3);                                                              \
    BRN_GO_SKIP(ip + 2, 2);                                                                   \
  }
#define BRN_ASSIGN_FLOAT StoreFloat(value, BRN_VBASE(J, 0), BRN_VDATA(J, J.b, 1), BRN_VBASE(J, 1))
  BRN_VPUSH_CALC_FLOAT(VPushCalcF64, false)
  BRN_VPUSH_CALC_FLOAT(VLPushCalcF64, true)
// The Extended CALCs at I[first] ... I[first + count - 1] on the Extended `d`, whose value is in
// `x`: in a register from one to the next, `d` written at the end (not when it `dies` behind the
// ASSIGN), and copied by the ASSIGN behind when `assigns`. Where one of them does not have
// the plain case (a result that is not finite, a division by zero), `d` gets the value before it
// (`restore` for the first) and its own form runs; the chain's own first CALC raises here.
#define BRN_CALC_CHAIN(first, count, assigns, dies, restore)                         \
  do {                                                                               \
    const std::int32_t end_ = (first) + (count);                                     \
    for (std::int32_t k_ = (first);;) {                                              \
      const Instr& C = I[k_];                                                        \
      const tbtExtended y = RealOf(BRN_VDATA(C, C.b, 1), BRN_VBASE(C, 1));           \
      tbtExtended r;                                                                 \
      if (!CalcExtended(C.sub, x, y, r) || !FiniteExtended(r)) [[unlikely]] {        \
        if ((first) == 0 && k_ == 0) {                                               \
          /* the chain's own first CALC: as its form would */                        \
          BRN_VCHECK(CalcFloat(C.sub, d, y));                                        \
          BRN_GO_SKIP(C.runNext, 1);                                                 \
        }                                                                            \
        if (k_ == (first)) restore;                                                  \
        else d = x;                                                                  \
        BRN_GO_SKIP(ip + k_, k_);                                                    \
      }                                                                              \
      x = r;                                                                         \
      if (++k_ == end_) {                                                            \
        if (!(dies)) d = x;                                                          \
        if (assigns) {                                                               \
          const Instr& A = I[k_];                                                    \
          StoreExtended(BRN_VDATA(A, A.a, 0), BRN_VBASE(A, 0), x);                   \
          BRN_GO_SKIP(A.runNext, k_ + 1);                                            \
        }                                                                            \
        BRN_GO_SKIP(C.runNext, k_);                                                  \
      }                                                                              \
    }                                                                                \
  } while (0)
  // VPushAssignFloat of an Extended, the CALC behind and the chain it starts (VCalcChainF80).
#define BRN_VPUSH_CALC_F80(Name, lazy)                                                                    \
  BRN_CASE(Name) {                                                                                        \
    void* const value = BRN_VPUSH_VALUE(lazy);                                                            \
    const Instr& J = I[1];                                                                                \
    const Instr& K = I[2];                                                                                \
    tbtExtended& d = As<tbtExtended>(value);                                                              \
    tbtExtended x = RealOf(BRN_VDATA(J, J.b, 1), BRN_VBASE(J, 1));                                        \
    if (K.run == XOp::VCalcChainF80) BRN_CALC_CHAIN(2, K.chain.calcs, K.chain.assigns, K.chain.dies, BRN_ASSIGN_FLOAT); \
    BRN_CALC_CHAIN(2, 1, 0, false, BRN_ASSIGN_FLOAT);                                                            \
  }
  BRN_VPUSH_CALC_F80(VPushCalcF80, false)
  BRN_VPUSH_CALC_F80(VLPushCalcF80, true)
#undef BRN_VPUSH_CALC_F80
  BRN_CASE(VCalcChainF80) {
    tbtExtended& d = As<tbtExtended>(BRN_VDATA(*I, I->a, 0));
    tbtExtended x = d;
    BRN_CALC_CHAIN(0, I->chain.calcs, I->chain.assigns, I->chain.dies, (void)0);
  }
#undef BRN_CALC_CHAIN
#undef BRN_ASSIGN_FLOAT
#undef BRN_VPUSH_CALC_FLOAT
#undef BRN_VPUSH_VALUE
  BRN_CASE(VDivS32) {
    std::int32_t& x = As<std::int32_t>(BRN_VDATA(*I, I->a, 0));
    x = x / As<std::int32_t>(BRN_VDATA(*I, I->b, 1));
    BRN_GO_ON();
  }
  BRN_CASE(VModS32) {
    std::int32_t& x = As<std::int32_t>(BRN_VDATA(*I, I->a, 0));
    x = x % As<std::int32_t>(BRN_VDATA(*I, I->b, 1));
    BRN_GO_ON();
  }
#undef BRN_F64_SOURCE
#undef BRN_ANY_SOURCE
#undef BRN_COMPARED
#undef BRN_VDATA
#undef BRN_VBASE
  BRN_CASE(PushTypeSmall) {
    if (!stack_.PushSmall(I->type)) BRN_FAIL(erOutOfMemory);
    BRN_GO_NEXT();
  }
  BRN_CASE(PushAssign) {
    // A temporary that starts as a copy: PUSHTYPE, and the ASSIGN behind when it names the new
    // item and its source is one the ASSIGN copies without a call; otherwise the ASSIGN runs.
    TPSVariable* const item = stack_.PushSmall(I->type);
    if (!item) BRN_FAIL(erOutOfMemory);
    Instr* const J = &I[1];
    void* sd;
    const TPSTypeRec* st;
    if (frameBase_ + J->a.rel == stack_.Count() - 1 && loop.DirectValue(J->b, sd, st) &&
        AssignPlain(item->Data(), I->type->baseType(), I->type->StorageSize, sd, st->baseType()))
      BRN_GO_SKIP(J->runNext, 2);
    BRN_GO_NEXT();
  }
  BRN_CASE(PushAssignS32) {
    TPSVariable* const item = stack_.PushSmall(I->type);
    if (!item) BRN_FAIL(erOutOfMemory);
    const Instr& J = I[1];
    BaseType bs;
    void* const sd = frameBase_ + J.a.rel == stack_.Count() - 1 ? ExecLoop::Typed(*this, J.b, kInt32Mask, bs) : nullptr;
    if (!sd) BRN_GO_NEXT();
    As<std::uint32_t>(item->Data()) = As<std::uint32_t>(sd);
    BRN_GO_SKIP(J.runNext, 2);
  }
  BRN_CASE(PushAssignFloat) {
    TPSVariable* const item = stack_.PushSmall(I->type);
    if (!item) BRN_FAIL(erOutOfMemory);
    const Instr& J = I[1];
    BaseType bs;
    void* const sd = frameBase_ + J.a.rel == stack_.Count() - 1 ? ExecLoop::Typed(*this, J.b, kFloatMask | 1u << btS32, bs) : nullptr;
    if (!sd) BRN_GO_NEXT();
    StoreFloat(item->Data(), I->type->baseType(), sd, bs);
    BRN_GO_SKIP(J.runNext, 2);
  }
  BRN_CASE(PushSetPointer) {
    // The new item is a cleared "Pointer": SETPOINTER's fast path on it has nothing to release.
    TPSVariable* const item = stack_.PushType(I->type);
    if (!item) BRN_FAIL(erOutOfMemory);
    const Instr& J = I[1];
    TPSVariable* const sv = frameBase_ + J.a.rel == stack_.Count() - 1 ? loop.Direct(J.b) : nullptr;
    if (!sv || sv->FType->baseType() == btPointer) BRN_GO_NEXT();
    PointerValue& p = As<PointerValue>(item->Data());
    p.Address = sv->Data();
    p.Type = sv->FType;
    BRN_GO_SKIP(I[1].nextIdx, 2);
  }
  BRN_CASE(PopPop) {
    // Both items checked first: an error is the first POP's, or the second's after the first ran.
    const std::uint32_t count = stack_.Count();
    const TPSTypeRec* const ret = returnAddressType_.get();
    if (count < 2 || stack_.Item(count - 1)->FType == ret || stack_.Item(count - 2)->FType == ret) goto L_opPop;
    stack_.Pop();
    stack_.Pop();
    BRN_GO_SKIP(I[1].runNext, 2);
  }
  BRN_CASE(PopSetFlag) {
    if (stack_.Count() == 0 || stack_.Top()->FType == returnAddressType_.get()) BRN_FAIL(erOutOfStackRange);
    stack_.Pop();
    const Instr& J = I[1];
    void* data;
    const TPSTypeRec* type;
    if (!loop.DirectValue(J.a, data, type) || type->baseType() != btU8) BRN_GO_NEXT();
    const bool truth = As<std::uint8_t>(data) != 0;
    conditionFlag_ = J.sub != 0 ? !truth : truth;
    BRN_GO_SKIP(J.runNext, 2);
  }
  BRN_CASE(PopFlagGoto) {
    if (stack_.Count() == 0 || stack_.Top()->FType == returnAddressType_.get()) BRN_FAIL(erOutOfStackRange);
    stack_.Pop();
    if (conditionFlag_) BRN_GO(I[1].targetIdx);
    BRN_GO_SKIP(I[1].nextIdx, 2);
  }
  BRN_CASE(opNop) BRN_GO_NEXT();
  BRN_CASE(opSetStackType) BRN_FAIL(erInvalidOpcode);
  BRN_CASE(Fail) BRN_FAIL(I->fail);
  BRN_CASE(OutOfRange) BRN_FAIL(ErOutOfRange);
#if !BRN_COMPUTED_GOTO
  }
#endif
#undef BRN_QUICKEN
#undef BRN_GENERAL
#undef BRN_RELOAD
#undef BRN_FAIL
#undef BRN_CHECK
#undef BRN_FETCH
#undef BRN_SLOW
#undef BRN_GO
#undef BRN_GO_ON
#undef BRN_CASE
#undef BRN_NEXT
#undef BRN_RUN_FORM
}

template void TPSExec::Dispatch<true>();
template void TPSExec::Dispatch<false>();

}  // namespace brn
