// Built-ins on containers and ordinals: Length, SetLength, GetArrayLength, SetArrayLength, Low,
// High, Inc, Dec, Include, Exclude, SizeOf and the hidden Assigned. Their parameters take the
// argument's type, so each looks at the kind it is given.
#include <limits>

#include "engine/runtime/builtins.h"

namespace brn {
namespace {

// Implements natives that accept values of several kinds: each takes parameter 0 as a typed
// reference, and most switch on its base type to read or change the storage in place. Apart from
// SizeOf, a reference without a type makes the routine fail, as does a kind it does not list.
// Resizing goes through ResizeArray or TextFits, so the executor's data budget can refuse it.
// Paired natives such as Low and High share one routine that is bound twice with a flag or a step.
std::int32_t StaticCount(const TPSTypeRec* type) { return static_cast<const TPSTypeRec_StaticArray*>(type)->ElementCount; }
std::int32_t StaticLow(const TPSTypeRec* type) { return static_cast<const TPSTypeRec_StaticArray*>(type)->StartOffset; }

bool Length(NativeCall& call) {
  const TPSValueRef v = call.Value(0);
  if (!v.type) return call.Fail(ErTypeMismatch);
  std::int64_t n = 0;
  switch (v.type->baseType()) {
    case btString: n = static_cast<std::int64_t>(As<ScriptString>(v.data).size()); break;
    case btArray: n = GetArrayLength(v.data, v.type); break;
    case btStaticArray: n = StaticCount(v.type); break;
    case btChar: n = 1; break;
    case btWideString: case btUnicodeString: n = static_cast<std::int64_t>(As<WideString>(v.data).size()); break;
    // A variant is measured by its text form: 16-bit units when it holds a wide string, otherwise
    // the size of what ToString() returns.
    case btVariant: {
      const Variant& var = As<Variant>(v.data);
      n = static_cast<std::int64_t>(var.kind() == VarKind::WideString ? var.ToWide().size() : var.ToString().size());
      break;
    }
    default: return call.Fail(ErTypeMismatch);
  }
  call.Result(static_cast<std::int32_t>(n));
  return true;
}

// Shared by SETLENGTH and SETARRAYLENGTH. The executor's mutable budget goes along with the
// request, and a refusal becomes erOutOfMemory for the script.
bool ResizeArray(NativeCall& call, const TPSValueRef& v, std::int64_t length) {
  if (!SetArrayLength(v.data, v.type, length, &call.Exec().MutableBudget())) return call.Fail(erOutOfMemory);
  return true;
}

// SETLENGTH (-1 var x, -2 n): arrays, and texts keeping their prefix with new characters #0.
bool SetLength(NativeCall& call) {
  const TPSValueRef v = call.Value(0);
  if (!v.type) return false;
  // A negative length acts as 0, so -5 empties the value. The clamp also keeps the size_t casts
  // below from turning a negative number into a huge size.
  const std::int64_t n = std::max<std::int64_t>(call.Param<std::int32_t>(1), 0);
  switch (v.type->baseType()) {
    case btArray: return ResizeArray(call, v, n);
    case btString:
      // The whole new length is compared with the free budget, not just the growth: going from 100
      // to 110 characters needs room for 110.
      if (!TextFits(call, n, 1)) return false;
      As<ScriptString>(v.data).SetLength(static_cast<std::size_t>(n));
      return true;
    case btWideString: case btUnicodeString:
      if (!TextFits(call, n, 2)) return false;
      As<WideString>(v.data).SetLength(static_cast<std::size_t>(n));
      return true;
    default: return false;
  }
}

// For integer kinds the bounds come from the type alone; for strings and dynamic arrays the upper
// bound depends on the current value.
bool LowHigh(NativeCall& call, bool high) {
  const TPSValueRef v = call.Value(0);
  if (!v.type) return false;
  std::int64_t r = 0;
  switch (v.type->baseType()) {
    case btU8: r = high ? 255 : 0; break;
    case btS8: r = high ? 127 : -128; break;
    case btU16: r = high ? 65535 : 0; break;
    case btS16: r = high ? 32767 : -32768; break;
    case btU32: r = high ? 4294967295LL : 0; break;
    case btS32: r = high ? 2147483647LL : -2147483648LL; break;
    case btS64: r = high ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min(); break;
    // Strings count from 1, so an empty one gives Low 1 and High 0, and a loop from Low to High
    // does not run.
    case btString: r = high ? static_cast<std::int64_t>(As<ScriptString>(v.data).size()) : 1; break;
    // Dynamic arrays count from 0; an empty one has High -1.
    case btArray: r = high ? GetArrayLength(v.data, v.type) - 1 : 0; break;
    // With a StartOffset of 5 and 3 elements, Low is 5 and High is 5 + 3 - 1 = 7.
    case btStaticArray: r = StaticLow(v.type) + (high ? StaticCount(v.type) - 1 : 0); break;
    default: return false;
  }
  // Stored from 64 bits because 4294967295, the upper bound of btU32, does not fit a signed 32-bit
  // result.
  call.Result(r);
  return true;
}

// INC, DEC (-1 var x): wrap-around on the integer kinds of 8 to 64 bits.
bool Step(NativeCall& call, int delta) {
  const TPSValueRef v = call.Value(0);
  if (!v.type) return false;
  switch (v.type->baseType()) {
    // Signed and unsigned kinds share the unsigned arithmetic, since the resulting bits are the
    // same: stepping 0 down stores 255, which a btS8 variable reads as -1.
    case btU8: case btS8: As<std::uint8_t>(v.data) = static_cast<std::uint8_t>(As<std::uint8_t>(v.data) + delta); break;
    case btU16: case btS16:
      As<std::uint16_t>(v.data) = static_cast<std::uint16_t>(As<std::uint16_t>(v.data) + delta);
      break;
    case btU32: case btS32:
      // Converting delta to unsigned makes the addition wrap by definition; signed overflow would
      // be undefined behaviour.
      As<std::uint32_t>(v.data) = As<std::uint32_t>(v.data) + static_cast<std::uint32_t>(delta);
      break;
    case btS64: As<std::uint64_t>(v.data) = As<std::uint64_t>(v.data) + static_cast<std::uint64_t>(delta); break;
    default: return false;
  }
  return true;
}

// INCLUDE, EXCLUDE (-1 var set, -2 element): an element outside the set's storage is refused.
bool SetBit(NativeCall& call, bool on) {
  const TPSValueRef set = call.Value(0), element = call.Value(1);
  if (!set.type || !element.type || set.type->baseType() != btSet || element.type->baseType() != btU8) return false;
  const std::uint32_t bit = As<std::uint8_t>(element.data);
  // This must come before the byte is addressed, because an element from BitSize upwards has no
  // bit in the set's storage.
  if (bit >= static_cast<const TPSTypeRec_Set*>(set.type)->BitSize) return call.Fail(erOutofRecordRange);
  // Eight elements share a byte, lowest bit first: element 10 is bit 2 of byte 1, so its mask is
  // 4.
  auto& byte = static_cast<std::uint8_t*>(set.data)[bit / 8];
  const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
  byte = static_cast<std::uint8_t>(on ? byte | mask : byte & ~mask);
  return true;
}

// True for a non-zero number, a non-empty text or a non-null pointer. Kinds outside the switch
// fail the call instead of answering false.
bool Assigned(NativeCall& call) {
  const TPSValueRef v = call.Value(0);
  if (!v.type) return false;
  bool r = false;
  switch (v.type->baseType()) {
    case btU8: case btS8: r = As<std::uint8_t>(v.data) != 0; break;
    case btU16: case btS16: r = As<std::uint16_t>(v.data) != 0; break;
    case btU32: case btS32: case btClass: r = As<std::uint32_t>(v.data) != 0; break;
    case btString: case btPChar: r = !As<ScriptString>(v.data).empty(); break;
    // Tests the block pointer itself and does not look at the length.
    case btArray: r = As<ArrayBlock*>(v.data) != nullptr; break;
    case btInterface: r = As<TPSInterface*>(v.data) != nullptr; break;
    case btWideString: case btUnicodeString: r = !As<WideString>(v.data).empty(); break;
    default: return false;
  }
  call.Result(r);
  return true;
}

}  // namespace

// Names are bound in upper case. A kind added to LowHigh, Step or SetBit takes effect for both
// natives of the pair.
void RegisterContainerBuiltins(TPSExec& exec) {
  BindBuiltin(exec, "LENGTH", Length);
  exec.MarkIntrinsic("LENGTH", NativeIntrinsic::Length);
  BindBuiltin(exec, "SETLENGTH", SetLength);
  BindBuiltin(exec, "GETARRAYLENGTH", [](NativeCall& call) {
    const TPSValueRef v = call.Value(0);
    if (!v.type) return false;
    // Unlike LENGTH, this accepts arrays only; texts, characters and variants fail the call.
    if (v.type->baseType() == btStaticArray) call.Result(StaticCount(v.type));
    else if (v.type->baseType() == btArray) call.Result(static_cast<std::int32_t>(GetArrayLength(v.data, v.type)));
    else return false;
    return true;
  });
  BindBuiltin(exec, "SETARRAYLENGTH", [](NativeCall& call) {
    const TPSValueRef v = call.Value(0);
    // Static arrays are refused, as their element count belongs to the type and not to the value.
    if (!v.type || v.type->baseType() != btArray) return false;
    return ResizeArray(call, v, call.Param<std::int32_t>(1));
  });
  BindBuiltin(exec, "LOW", [](NativeCall& call) { return LowHigh(call, false); });
  BindBuiltin(exec, "HIGH", [](NativeCall& call) { return LowHigh(call, true); });
  BindBuiltin(exec, "INC", [](NativeCall& call) { return Step(call, 1); });
  BindBuiltin(exec, "DEC", [](NativeCall& call) { return Step(call, -1); });
  BindBuiltin(exec, "INCLUDE", [](NativeCall& call) { return SetBit(call, true); });
  BindBuiltin(exec, "EXCLUDE", [](NativeCall& call) { return SetBit(call, false); });
  // The logical size scripts see, of the argument's type (a "Pointer" item's target type).
  BindBuiltin(exec, "SIZEOF", [](NativeCall& call) {
    const TPSValueRef v = call.Value(0);
    // The size is taken from the type record without reading the value; a missing type gives 0
    // instead of a failure.
    call.Result(static_cast<std::int32_t>(v.type ? v.type->RealSize : 0));
    return true;
  });
  BindBuiltin(exec, "!ASSIGNED", Assigned);
}

}  // namespace brn
