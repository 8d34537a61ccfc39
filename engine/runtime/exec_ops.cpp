// Assignment, arithmetic and comparison by kind.
#include "engine/runtime/exec_ops.h"

#include <cmath>

#include "engine/util/name_hash.h"
#include "platform/classes/object_handles.h"

namespace brn {
namespace {

// Carries out assignment, arithmetic, comparison and in-place changes on raw storage, choosing the
// behaviour from the base type of a run-time type descriptor. In the two-operand operations the
// destination or left operand mostly decides the kind of work, and the other side is converted to
// it by the ValueAs helpers. CalcValue reads its left operand from the destination and writes the
// result back there, going through AssignValue when a variant result must return to a 32-bit
// integer. Failures are reported as TKVException codes, and OpContext supplies the variant type
// descriptor and an optional memory budget.
bool IsOrdinal32(BaseType b) {
  return b == btU8 || b == btS8 || b == btU16 || b == btS16 || b == btU32 || b == btS32 || b == btChar ||
         b == btWideChar;
}
// Unsigned and character kinds give false. CalcValue uses this to choose between signed and
// unsigned 32-bit arithmetic, which differ for division and remainder.
bool IsSigned(BaseType b) { return b == btS8 || b == btS16 || b == btS32 || b == btS64; }

// Writes the low bits of `value` into an ordinal of 8 to 32 bits.
void StoreOrdinal(void* data, BaseType b, std::uint32_t value) {
  // Signed and unsigned kinds of one width share a case because their low bits are the same.
  // Storing 300 in a byte keeps 44. Any kind not listed writes four bytes, so callers must pass
  // only ordinals of up to 32 bits.
  switch (b) {
    case btU8: case btS8: case btChar: As<std::uint8_t>(data) = static_cast<std::uint8_t>(value); break;
    case btU16: case btS16: case btWideChar: As<std::uint16_t>(data) = static_cast<std::uint16_t>(value); break;
    default: As<std::uint32_t>(data) = value; break;
  }
}

// Widens to 32 bits so that the arithmetic needs only one width. Signed kinds are sign-extended: a
// btS8 byte 0xFF becomes 0xFFFFFFFF, which reads as -1 once cast to int32. Unsigned and character
// kinds are zero-extended, so the same byte in a btU8 gives 255.
std::uint32_t ReadOrdinal(const void* data, BaseType b) {
  switch (b) {
    case btU8: case btChar: return As<std::uint8_t>(data);
    case btS8: return static_cast<std::uint32_t>(static_cast<std::int32_t>(As<std::int8_t>(data)));
    case btU16: case btWideChar: return As<std::uint16_t>(data);
    case btS16: return static_cast<std::uint32_t>(static_cast<std::int32_t>(As<std::int16_t>(data)));
    default: return As<std::uint32_t>(data);
  }
}

// Kinds other than btSingle and btDouble are read as long double, so the caller must have
// established that the storage holds a float.
tbtExtended ReadFloat(const void* data, BaseType b) {
  return b == btSingle ? As<float>(data) : b == btDouble ? As<double>(data) : As<long double>(data);
}
// Narrowing to float or double can turn a finite value into infinity. Nothing is reported here, so
// CalcValue reads the value back after storing it.
void StoreFloat(void* data, BaseType b, tbtExtended v) {
  if (b == btSingle) As<float>(data) = static_cast<float>(v);
  else if (b == btDouble) As<double>(data) = static_cast<double>(v);
  else As<long double>(data) = v;
}

// A plain cast, so the VarOp enumerators must keep the same numeric values as the calc codes.
// CalcValue rejects codes above calcXor before it gets here.
VarOp ToVarOp(std::uint8_t op) { return static_cast<VarOp>(op); }

// Reuses the assignment rules by describing the variant with ctx.variantType, which must therefore
// be a descriptor whose base type is btVariant.
TKVException FromVariant(void* dest, const TPSTypeRec* destType, const Variant& v, const OpContext& ctx) {
  return AssignValue(ctx, dest, destType, &v, ctx.variantType);
}

// 32-bit integer arithmetic with the wrap-around rules; false for division by zero.
template <typename T>
TKVException Int32Calc(std::uint8_t op, T& x, T y) {
  using U = std::make_unsigned_t<T>;
  // Also instantiated for 64-bit integers. Shifts have no case here and would end as a type
  // mismatch, so CalcValue deals with them before calling. On an error x is left as it was.
  switch (op) {
    // Signed overflow is undefined in C++, so the sum is formed in the unsigned type, where it
    // wraps. For int32, 2147483647 + 1 gives -2147483648. Subtraction and multiplication follow
    // the same route.
    case calcAdd: x = static_cast<T>(static_cast<U>(x) + static_cast<U>(y)); return ErNoError;
    case calcSub: x = static_cast<T>(static_cast<U>(x) - static_cast<U>(y)); return ErNoError;
    case calcMul: x = static_cast<T>(static_cast<U>(x) * static_cast<U>(y)); return ErNoError;
    case calcDiv:
    case calcMod:
      if (y == 0) return ErDivideByZero;
      if constexpr (std::is_signed_v<T>) {
        // Dividing the smallest signed value by -1 overflows and can trap on the processor, so
        // this divisor avoids the division. Negating in the unsigned type wraps: -2147483648
        // divided by -1 stays -2147483648. The remainder by -1 is 0 for any x.
        if (y == -1) {
          x = op == calcDiv ? static_cast<T>(U(0) - static_cast<U>(x)) : T(0);
          return ErNoError;
        }
      }
      x = op == calcDiv ? static_cast<T>(x / y) : static_cast<T>(x % y);
      return ErNoError;
    case calcAnd: x = x & y; return ErNoError;
    case calcOr: x = x | y; return ErNoError;
    case calcXor: x = x ^ y; return ErNoError;
    default: return ErTypeMismatch;
  }
}

}  // namespace

TKVException StoreBoolean(void* dest, const TPSTypeRec* destType, bool value) {
  // The value fills the full width of the destination as 1 or 0, so no old upper bytes survive.
  // Kinds outside the list, btS64 among them, are refused and left untouched.
  switch (destType->baseType()) {
    case btU8: case btS8: As<std::uint8_t>(dest) = value; return ErNoError;
    case btU16: case btS16: As<std::uint16_t>(dest) = value; return ErNoError;
    case btU32: case btS32: As<std::uint32_t>(dest) = value; return ErNoError;
    case btVariant: As<Variant>(dest) = Variant::FromBool(value); return ErNoError;
    default: return ErTypeMismatch;
  }
}

// ---- Assignment ----

TKVException AssignValue(const OpContext& ctx, void* dest, const TPSTypeRec* destType, const void* source,
                         const TPSTypeRec* sourceType) {
  const BaseType d = destType->baseType();
  const BaseType s = sourceType->baseType();
  // The destination kind picks the case and the source kind is checked inside it. Some cases list
  // the sources they accept, while others leave the conversion entirely to a ValueAs helper.
  switch (d) {
    case btU8: case btU16: case btChar: case btWideChar:
      // A variant's Boolean True is -1 as a number; a Boolean destination takes 1.
      if (s == btVariant && destType->IsBoolean()) As<std::uint8_t>(dest) = As<Variant>(source).ToBool() ? 1 : 0;
      else StoreOrdinal(dest, d, ValueAsUInt(source, sourceType));
      return ErNoError;
    case btS8: case btS16:
      StoreOrdinal(dest, d, static_cast<std::uint32_t>(ValueAsInt(source, sourceType)));
      return ErNoError;
    case btU32: case btS32:
      // A 64-bit source keeps its low 32 bits, so 4294967301 is stored as 5. Smaller signed
      // sources are sign-extended first, so a btS8 holding -1 gives -1 in a btS32 and 4294967295
      // in a btU32. Floats and strings are not accepted by this case.
      if (IsOrdinal32(s) || s == btS64) {
        As<std::uint32_t>(dest) = s == btS64 ? static_cast<std::uint32_t>(As<std::uint64_t>(source)) : ReadOrdinal(source, s);
        return ErNoError;
      }
      if (s == btVariant) {
        As<std::uint32_t>(dest) = d == btU32 ? As<Variant>(source).ToUInt() : static_cast<std::uint32_t>(As<Variant>(source).ToInt());
        return ErNoError;
      }
      // A class value is stored as a 32-bit number, so it can be copied straight into a btS32. The
      // btClass case below does the reverse for btU32 and btS32 sources.
      if (d == btS32 && s == btClass) {
        As<std::uint32_t>(dest) = As<std::uint32_t>(source);
        return ErNoError;
      }
      if (s == btPointer) {
        As<std::uint32_t>(dest) = ValueAsUInt(source, sourceType);
        return ErNoError;
      }
      return ErTypeMismatch;
    case btSingle: case btDouble: case btExtended:
      if (IsOrdinal32(s) || IsFloatType(s) || s == btS64 || s == btCurrency || s == btVariant || s == btPointer) {
        StoreFloat(dest, d, ValueAsReal(source, sourceType));
        return ErNoError;
      }
      return ErTypeMismatch;
    case btS64: As<std::int64_t>(dest) = ValueAsInt64(source, sourceType); return ErNoError;
    case btCurrency: As<std::int64_t>(dest) = ValueAsCurrency(source, sourceType); return ErNoError;
    case btString:
    case btPChar: As<ScriptString>(dest) = ValueAsString(source, sourceType); return ErNoError;
    case btWideString:
    case btUnicodeString: As<WideString>(dest) = ValueAsWideString(source, sourceType); return ErNoError;
    case btRecord:
    case btStaticArray:
    case btSet:
      // Types are matched by descriptor address, not by structure. Two record types with identical
      // fields but separate descriptors cannot be assigned to each other.
      if (destType != sourceType) return ErTypeMismatch;
      return CopyValues(dest, source, 1, destType) ? ErNoError : ErTypeMismatch;
    case btArray: {
      const TPSTypeRec* element = static_cast<const TPSTypeRec_Array*>(destType)->ElementType;
      // Dynamic arrays are more lenient than records: two different array descriptors are
      // compatible when they share the same element descriptor.
      if (s == btArray && (destType == sourceType || static_cast<const TPSTypeRec_Array*>(sourceType)->ElementType == element))
        return CopyValues(dest, source, 1, destType) ? ErNoError : ErTypeMismatch;
      if (s == btStaticArray && static_cast<const TPSTypeRec_StaticArray*>(sourceType)->ElementType == element) {
        const auto* sa = static_cast<const TPSTypeRec_StaticArray*>(sourceType);
        // Cutting the length to zero first drops the old elements, so the copy starts from newly
        // made ones rather than from leftovers.
        if (!SetArrayLength(dest, destType, 0, ctx.budget)) return erOutOfMemory;
        if (!SetArrayLength(dest, destType, sa->ElementCount, ctx.budget)) return erOutOfMemory;
        // An empty static array ends with length zero. The guard is needed because element 0,
        // whose address starts the block copy, does not exist then.
        if (sa->ElementCount > 0 &&
            !CopyValues(ArrayElement(dest, destType, 0), source, static_cast<std::uint32_t>(sa->ElementCount), element))
          return ErTypeMismatch;
        return ErNoError;
      }
      if (s == btVariant && As<Variant>(source).kind() == VarKind::Array) {
        const Variant& v = As<Variant>(source);
        const Variant keep = v;  // the source may live inside the destination
        if (!SetArrayLength(dest, destType, 0, ctx.budget)) return erOutOfMemory;
        if (!SetArrayLength(dest, destType, static_cast<std::int64_t>(keep.ArrayCount()), ctx.budget)) return erOutOfMemory;
        for (std::size_t i = 0; i < keep.ArrayCount(); ++i) {
          // Each element goes through the full assignment rules for the element type, so an array
          // held in a variant can fill nested arrays by recursion. The first failure stops the
          // loop, leaving the elements before it already assigned.
          const TKVException e =
              AssignValue(ctx, ArrayElement(dest, destType, static_cast<std::int64_t>(i)), element, &keep.ArrayAt(i), ctx.variantType);
          if (e != ErNoError) return e;
        }
        return ErNoError;
      }
      return ErTypeMismatch;
    }
    case btVariant:
      if (s == btVariant) As<Variant>(dest) = As<Variant>(source);
      else As<Variant>(dest) = ValueAsVariant(source, sourceType);
      return ErNoError;
    case btProcPtr:
      if (s == btU32) {
        As<ProcPtrValue>(dest).ProcNo = As<std::uint32_t>(source);
        return ErNoError;
      }
      if (s == btProcPtr) {
        As<ProcPtrValue>(dest) = As<ProcPtrValue>(source);
        return ErNoError;
      }
      return ErTypeMismatch;
    case btClass:
      // Both sides are 32 bits wide, so the number is copied unchanged, with no check here that it
      // refers to a live object.
      if (s == btClass || s == btU32 || s == btS32) {
        As<std::uint32_t>(dest) = As<std::uint32_t>(source);
        return ErNoError;
      }
      return ErTypeMismatch;
    case btInterface:
      if (s == btInterface) return CopyValues(dest, source, 1, destType) ? ErNoError : ErTypeMismatch;
      // No native class implements an interface in this system, and no variant holds one: an
      // empty or null variant is the nil interface, anything else is not supported.
      if (s == btClass) return erInterfaceNotSupported;
      if (s == btVariant) {
        const Variant& v = As<Variant>(source);
        if (!v.IsEmpty() && !v.IsNull()) return erInterfaceNotSupported;
        TPSInterface*& ref = As<TPSInterface*>(dest);
        // The destination owns a reference, which has to be given up before the pointer is
        // overwritten, or its count would never drop.
        if (ref) ref->Release();
        ref = nullptr;
        return ErNoError;
      }
      return ErTypeMismatch;
    case btPointer:
      if (s == btPointer) return CopyValues(dest, source, 1, destType) ? ErNoError : ErTypeMismatch;
      return ErTypeMismatch;
    default: return ErTypeMismatch;
  }
}

// ---- Arithmetic ----

TKVException CalcValue(const OpContext& ctx, std::uint8_t op, void* dest, const TPSTypeRec* destType,
                       const void* source, const TPSTypeRec* sourceType) {
  const BaseType d = destType->baseType();
  const BaseType s = sourceType->baseType();
  // The range tests on op, here and in the cases below, depend on the numeric order of the calc
  // codes. Reordering those constants would change which operations each kind accepts.
  if (op > calcXor) return ErTypeMismatch;
  switch (d) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32: case btChar: case btWideChar: {
      // Characters can only be added to or subtracted from, so the shifts and bitwise operations
      // are refused along with multiplication and division.
      if ((d == btChar || d == btWideChar) && op != calcAdd && op != calcSub) return ErTypeMismatch;
      // With a 32-bit destination the variant's own rules govern the arithmetic, and the result is
      // converted back once at the end. Narrower destinations skip this and convert the variant to
      // an integer first.
      if (s == btVariant && (d == btU32 || d == btS32)) {
        Variant v = ValueAsVariant(dest, destType);
        v.Apply(ToVarOp(op), As<Variant>(source));
        return FromVariant(dest, destType, v, ctx);
      }
      const bool sign = IsSigned(d);
      if (op == calcShl || op == calcShr) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so the count is reduced to 0
        // to 31 and a count of 33 shifts by 1. The shift works on unsigned bits, so a right shift
        // brings in zeros: a btS32 of -8 shifted right by 1 becomes 2147483644.
        const std::uint32_t count = ValueAsUInt(source, sourceType) & 31;
        const std::uint32_t x = ReadOrdinal(dest, d);
        StoreOrdinal(dest, d, op == calcShl ? x << count : x >> count);
        return ErNoError;
      }
      TKVException e = ErNoError;
      // The calculation runs in 32 bits and the store then cuts it to the destination width. For a
      // btS8, 100 + 100 gives 200, stored as -56; for a btU8, 250 + 10 gives 4. The store is
      // skipped on error, so a division by zero keeps the old value.
      if (sign) {
        std::int32_t x = static_cast<std::int32_t>(ReadOrdinal(dest, d));
        e = Int32Calc<std::int32_t>(op, x, ValueAsInt(source, sourceType));
        if (e == ErNoError) StoreOrdinal(dest, d, static_cast<std::uint32_t>(x));
      } else {
        std::uint32_t x = ReadOrdinal(dest, d);
        e = Int32Calc<std::uint32_t>(op, x, ValueAsUInt(source, sourceType));
        if (e == ErNoError) StoreOrdinal(dest, d, x);
      }
      return e;
    }
    case btS64: {
      std::int64_t& x = As<std::int64_t>(dest);
      const std::int64_t y = ValueAsInt64(source, sourceType);
      if (op == calcShl || op == calcShr) {
        const auto ux = static_cast<std::uint64_t>(x);
        const auto count = static_cast<std::uint64_t>(y);
        // Unlike the 32-bit case, the count is not masked: 64 or more clears the value. A negative
        // count becomes a huge unsigned number and therefore also gives 0.
        x = count >= 64 ? 0 : static_cast<std::int64_t>(op == calcShl ? ux << count : ux >> count);
        return ErNoError;
      }
      return Int32Calc<std::int64_t>(op, x, y);
    }
    case btSingle: case btDouble: case btExtended: {
      // Remainder, shifts and bitwise operations have no meaning for floats. This test also lets
      // the switch below treat its default branch as division.
      if (op > calcDiv) return ErTypeMismatch;
      const tbtExtended x = ReadFloat(dest, d), y = ValueAsReal(source, sourceType);
      tbtExtended r = 0;
      switch (op) {
        case calcAdd: r = x + y; break;
        case calcSub: r = x - y; break;
        case calcMul: r = x * y; break;
        default:
          if (y == 0) return ErDivideByZero;
          r = x / y;
          break;
      }
      // An infinite result is an error only when both operands were finite, meaning that the
      // operation itself overflowed. An infinity already present in an operand may pass through,
      // but a NaN result is refused whatever the operands were.
      if (!std::isfinite(r) && std::isfinite(x) && std::isfinite(y)) return ErMathError;
      if (std::isnan(r)) return ErMathError;
      StoreFloat(dest, d, r);
      // A result can fit the extended type yet overflow the destination. For a btSingle, 1e38 * 10
      // is finite as r but becomes infinity when stored, which only the read-back reveals.
      if (d != btExtended && !std::isfinite(ReadFloat(dest, d)) && std::isfinite(r)) return ErMathError;
      return ErNoError;
    }
    case btCurrency: {
      if (op > calcDiv) return ErTypeMismatch;
      std::int64_t& x = As<std::int64_t>(dest);
      const std::int64_t y = ValueAsCurrency(source, sourceType);
      tbtExtended r = 0;
      switch (op) {
        // Both operands carry the same factor of 10000, so they add directly. The sum wraps in 64
        // bits and does not go through the range check that multiplication and division use.
        case calcAdd: x = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(y)); return ErNoError;
        case calcSub: x = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)); return ErNoError;
        // The product of two scaled values carries the factor twice, so one is divided out: 1.5 *
        // 2 is 15000 * 20000 / 10000 = 30000, or 3. Division loses the factor and multiplies it
        // back in: 15000 * 10000 / 20000 = 7500, or 0.75.
        case calcMul: r = static_cast<tbtExtended>(x) * y / 10000; break;
        default:
          if (y == 0) return ErDivideByZero;
          r = static_cast<tbtExtended>(x) * 10000 / y;
          break;
      }
      r = std::nearbyintl(r);
      // Converting an out-of-range float to int64 is undefined, so the limits are tested first.
      // The upper test uses >= because 9223372036854775808 is one more than the largest int64,
      // while the lower limit is itself representable.
      if (!std::isfinite(r) || r < -9223372036854775808.0L || r >= 9223372036854775808.0L) return ErMathError;
      x = static_cast<std::int64_t>(r);
      return ErNoError;
    }
    case btVariant: {
      if (s == btVariant) As<Variant>(dest).Apply(ToVarOp(op), As<Variant>(source));
      else As<Variant>(dest).Apply(ToVarOp(op), ValueAsVariant(source, sourceType));
      return ErNoError;
    }
    case btString: {
      if (op != calcAdd) return ErTypeMismatch;
      ScriptString& x = As<ScriptString>(dest);
      const ScriptString y = ValueAsString(source, sourceType);
      // The combined length is checked before anything is appended, so a refusal leaves the string
      // unchanged. A null budget means no limit is applied here.
      if (ctx.budget && x.size() + y.size() > ctx.budget->limit) return erOutOfMemory;
      x += y;
      return ErNoError;
    }
    case btWideString: case btUnicodeString: {
      if (op != calcAdd) return ErTypeMismatch;
      WideString& x = As<WideString>(dest);
      const WideString y = ValueAsWideString(source, sourceType);
      // The limit is in bytes and a wide character counts as two, hence the doubling.
      if (ctx.budget && 2 * (x.size() + y.size()) > ctx.budget->limit) return erOutOfMemory;
      x.Append(y.view());
      return ErNoError;
    }
    case btSet: {
      // Only union, difference and intersection exist for sets, mapped to add, subtract and
      // multiply. With x = 0110 and y = 0011 in binary they give 0111, 0100 and 0010.
      if (destType != sourceType || op > calcMul) return ErTypeMismatch;
      auto* x = static_cast<std::uint8_t*>(dest);
      const auto* y = static_cast<const std::uint8_t*>(source);
      for (std::uint32_t i = 0; i < destType->StorageSize; ++i)
        x[i] = op == calcAdd ? (x[i] | y[i]) : op == calcSub ? (x[i] & ~y[i]) : (x[i] & y[i]);
      return ErNoError;
    }
    default: return ErTypeMismatch;
  }
}

// ---- Comparison ----

namespace {

template <typename T>
bool Ordered(std::uint8_t op, const T& x, const T& y) {
  // With a floating-point NaN on either side, the language's own rules make only cmpNotEqual true.
  // Codes without a case fall to equality, so callers must filter out cmpIn and cmpIs first.
  switch (op) {
    case cmpGreaterEqual: return x >= y;
    case cmpLessEqual: return x <= y;
    case cmpGreater: return x > y;
    case cmpLess: return x < y;
    case cmpNotEqual: return x != y;
    default: return x == y;
  }
}

// Plain fields by bytes, managed fields by reference identity, never padding.
bool SameRecordBytes(const void* a, const void* b, const TPSTypeRec* type) {
  // Descends field by field using the stored offsets, because the gaps between fields may hold
  // arbitrary bytes that would make equal records look different.
  if (type->baseType() == btRecord) {
    const auto* rec = static_cast<const TPSTypeRec_Record*>(type);
    for (std::size_t i = 0; i < rec->FieldTypes.size(); ++i)
      if (!SameRecordBytes(static_cast<const char*>(a) + rec->StorageOffsets[i],
                           static_cast<const char*>(b) + rec->StorageOffsets[i], rec->FieldTypes[i]))
        return false;
    return true;
  }
  if (type->baseType() == btStaticArray) {
    const auto* arr = static_cast<const TPSTypeRec_StaticArray*>(type);
    for (std::int32_t i = 0; i < arr->ElementCount; ++i)
      if (!SameRecordBytes(static_cast<const char*>(a) + static_cast<std::size_t>(i) * arr->ElementType->StorageSize,
                           static_cast<const char*>(b) + static_cast<std::size_t>(i) * arr->ElementType->StorageSize,
                           arr->ElementType))
        return false;
    return true;
  }
  std::uint32_t size = type->StorageSize;
  // An extended value has 10 meaningful bytes, and the rest of its storage is padding that must
  // not be compared.
  if (type->baseType() == btExtended) size = 10;
  if (type->baseType() == btProcPtr) return std::memcmp(a, b, sizeof(ProcPtrValue)) == 0;
  if (type->baseType() == btPointer) return std::memcmp(a, b, 2 * sizeof(void*)) == 0;
  if (type->baseType() == btVariant) return std::memcmp(a, b, 16) == 0;
  return std::memcmp(a, b, size) == 0;
}

}  // namespace

TKVException CompareValues(const OpContext& ctx, std::uint8_t op, const void* left, const TPSTypeRec* leftType,
                           const void* right, const TPSTypeRec* rightType, bool& result) {
  const BaseType l = leftType->baseType();
  const BaseType r = rightType->baseType();
  if (op > cmpIs) return erInvalidOpcodeParameter;
  if (op == cmpIn) {
    // Members are numbered from the lowest bit of the first byte, so member 10 is bit 2 of byte 1.
    // The value is taken as unsigned and checked against BitSize before the read, which keeps the
    // index inside the set's storage.
    if (r == btSet) {
      const std::uint32_t n = ValueAsUInt(left, leftType);
      if (n >= static_cast<const TPSTypeRec_Set*>(rightType)->BitSize) return erOutofRecordRange;
      result = (static_cast<const std::uint8_t*>(right)[n / 8] >> (n % 8)) & 1;
      return ErNoError;
    }
    // Membership in an array of variants is a linear search by Variant::Equals that stops at the
    // first match. An empty array gives false.
    if (r == btArray && static_cast<const TPSTypeRec_Array*>(rightType)->ElementType->baseType() == btVariant) {
      const Variant v = ValueAsVariant(left, leftType);
      const std::int64_t count = GetArrayLength(right, rightType);
      result = false;
      for (std::int64_t i = 0; i < count && !result; ++i)
        result = v.Equals(As<Variant>(ArrayElement(right, rightType, i)));
      return ErNoError;
    }
    return ErTypeMismatch;
  }
  if (op == cmpIs) {
    if (l != btClass || r != btU32) return ErTypeMismatch;
    (void)ctx;
    return ErTypeMismatch;  // answered by the executor, which knows the type table
  }
  // A character against a text compares as text.
  if (l == btChar && r != btChar && r != btU8 && r != btVariant) {
    result = Ordered(op, ValueAsString(left, leftType).view(), ValueAsString(right, rightType).view());
    return ErNoError;
  }
  if (l == btWideChar && r != btWideChar && r != btU16 && r != btVariant) {
    result = Ordered(op, ValueAsWideString(left, leftType).view(), ValueAsWideString(right, rightType).view());
    return ErNoError;
  }
  // The right operand is converted to the kind of the left, so exchanging the operands can change
  // the conversion used, for instance between signed and unsigned.
  switch (l) {
    case btU8: case btU16: case btU32: case btChar: case btWideChar:
      result = Ordered(op, ReadOrdinal(left, l), ValueAsUInt(right, rightType));
      return ErNoError;
    case btS8: case btS16: case btS32:
      result = Ordered(op, static_cast<std::int32_t>(ReadOrdinal(left, l)), ValueAsInt(right, rightType));
      return ErNoError;
    case btS64: result = Ordered(op, As<std::int64_t>(left), ValueAsInt64(right, rightType)); return ErNoError;
    case btSingle: case btDouble: case btExtended:
      result = Ordered(op, ReadFloat(left, l), ValueAsReal(right, rightType));
      return ErNoError;
    case btCurrency: result = Ordered(op, As<std::int64_t>(left), ValueAsCurrency(right, rightType)); return ErNoError;
    case btString: case btPChar: {
      const ScriptString y = ValueAsString(right, rightType);
      result = Ordered(op, As<ScriptString>(left).view(), y.view());
      return ErNoError;
    }
    case btWideString: case btUnicodeString: {
      const WideString y = ValueAsWideString(right, rightType);
      result = Ordered(op, As<WideString>(left).view(), y.view());
      return ErNoError;
    }
    case btVariant: {
      const Variant y = r == btVariant ? As<Variant>(right) : ValueAsVariant(right, rightType);
      bool unordered = false;
      const int c = As<Variant>(left).Compare(y, unordered);
      // Compare can report that two variants have no order. Then inequality is the only relation
      // that holds; otherwise the sign of c against 0 answers any of the six.
      if (unordered) result = op == cmpNotEqual;
      else result = Ordered(op, c, 0);
      return ErNoError;
    }
    case btSet: {
      // For sets >= means contains and <= means is contained in; the strict forms are refused.
      // With x = 0110 and y = 0010, x >= y holds because x & y equals y, while x <= y fails
      // because x & y is not x.
      if (leftType != rightType || op == cmpGreater || op == cmpLess) return ErTypeMismatch;
      const auto* x = static_cast<const std::uint8_t*>(left);
      const auto* y = static_cast<const std::uint8_t*>(right);
      bool holds = true;
      for (std::uint32_t i = 0; i < leftType->StorageSize; ++i) {
        if (op == cmpGreaterEqual) holds = holds && (x[i] & y[i]) == y[i];
        else if (op == cmpLessEqual) holds = holds && (x[i] & y[i]) == x[i];
        else holds = holds && x[i] == y[i];
      }
      result = op == cmpNotEqual ? !holds : holds;
      return ErNoError;
    }
    case btRecord:
      if (leftType != rightType || (op != cmpEqual && op != cmpNotEqual)) return ErTypeMismatch;
      // Comparing the outcome with (op == cmpEqual) inverts it for cmpNotEqual: equal records give
      // true == false, hence false.
      result = SameRecordBytes(left, right, leftType) == (op == cmpEqual);
      return ErNoError;
    case btClass: case btInterface:
      if (l != r || (op != cmpEqual && op != cmpNotEqual)) return ErTypeMismatch;
      result = (l == btClass ? As<std::uint32_t>(left) == As<std::uint32_t>(right)
                             : As<TPSInterface*>(left) == As<TPSInterface*>(right)) == (op == cmpEqual);
      return ErNoError;
    case btProcPtr: {
      if (r != btProcPtr || (op != cmpEqual && op != cmpNotEqual)) return ErTypeMismatch;
      const ProcPtrValue& x = As<ProcPtrValue>(left);
      const ProcPtrValue& y = As<ProcPtrValue>(right);
      // A non-zero ProcNo on either side makes the numbers decide, so 5 against 0 is unequal
      // whatever Code holds. Code is compared only when both numbers are 0.
      const bool same = (x.ProcNo != 0 || y.ProcNo != 0) ? x.ProcNo == y.ProcNo : x.Code == y.Code;
      result = same == (op == cmpEqual);
      return ErNoError;
    }
    default: return ErTypeMismatch;
  }
}

// ---- In-place operations ----

TKVException BoolNotValue(void* data, const TPSTypeRec* type) {
  const BaseType b = type->baseType();
  switch (b) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32:
      // This is logical negation, not bitwise: any non-zero value becomes 0 and only 0 becomes 1.
      // Character kinds are not accepted.
      StoreOrdinal(data, b, ReadOrdinal(data, b) == 0 ? 1 : 0);
      return ErNoError;
    case btS64: As<std::int64_t>(data) = As<std::int64_t>(data) == 0 ? 1 : 0; return ErNoError;
    case btVariant: {
      Variant& v = As<Variant>(data);
      v = Variant::FromBool(v.Equals(Variant::FromBool(false)));
      return ErNoError;
    }
    default: return ErTypeMismatch;
  }
}

TKVException MinusValue(void* data, const TPSTypeRec* type) {
  const BaseType b = type->baseType();
  switch (b) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32:
      // Unsigned subtraction wraps without undefined behaviour. A btU8 of 5 becomes 251, and a
      // btS8 of -128 stays -128 because 128 does not fit.
      StoreOrdinal(data, b, 0u - ReadOrdinal(data, b));
      return ErNoError;
    case btS64:
    // Currency shares the integer path because changing the sign does not affect its scale factor.
    case btCurrency: As<std::int64_t>(data) = static_cast<std::int64_t>(0 - As<std::uint64_t>(data)); return ErNoError;
    case btSingle: case btDouble: case btExtended: StoreFloat(data, b, -ReadFloat(data, b)); return ErNoError;
    case btVariant: As<Variant>(data).Negate(); return ErNoError;
    default: return ErTypeMismatch;
  }
}

TKVException IntNotValue(void* data, const TPSTypeRec* type) {
  const BaseType b = type->baseType();
  switch (b) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32:
      // The bits above the destination width are flipped too, but the store discards them: a btU8
      // of 5 becomes 250.
      StoreOrdinal(data, b, ~ReadOrdinal(data, b));
      return ErNoError;
    case btS64: As<std::uint64_t>(data) = ~As<std::uint64_t>(data); return ErNoError;
    case btVariant: As<Variant>(data).Not(); return ErNoError;
    default: return ErTypeMismatch;
  }
}

TKVException IncDecValue(void* data, const TPSTypeRec* type, std::int64_t delta) {
  const BaseType b = type->baseType();
  switch (b) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32:
      // Keeping the low 32 bits of a negative delta still subtracts, since the addition wraps: -1
      // becomes 0xFFFFFFFF, and a btU8 of 0 ends at 255.
      StoreOrdinal(data, b, ReadOrdinal(data, b) + static_cast<std::uint32_t>(delta));
      return ErNoError;
    case btS64: As<std::uint64_t>(data) += static_cast<std::uint64_t>(delta); return ErNoError;
    default: return ErTypeMismatch;
  }
}

// The return value says whether the type can be tested at all, and the answer itself goes into
// truth. For other kinds, including btS64 and btVariant, truth is left unset, so callers must
// check the return value first.
bool OrdinalTruth(const void* data, const TPSTypeRec* type, bool& truth) noexcept {
  const BaseType b = type->baseType();
  switch (b) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32:
      truth = ReadOrdinal(data, b) != 0;
      return true;
    default: return false;
  }
}

}  // namespace brn
