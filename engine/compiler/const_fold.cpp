// Constant folding: operations on constant values at compile time, with the typing rules of
// expressions and the arithmetic the executor uses at run time (integers wrap in their type,
// division by zero and float faults are errors), so that folded and computed results agree.
#include <cmath>
#include <limits>

#include "engine/compiler/uPSCompiler.h"

namespace brn {
namespace {

// Computes operators, negation, complement and casts on constant values while compiling. The Fold
// methods resolve the operand types, pick a rule by base type and leave the result in their first
// or only operand; they return false after reporting an error. Integers, characters, enumerations,
// booleans and Currency share the field i, other reals use f, narrow text s, wide text ws and sets
// a byte array. The helpers above the methods convert between these forms, so the type has to
// match the field in use whenever one of them is called.
std::uint8_t BaseOf(const TPSConstValue& v) { return Resolve(v.type)->BaseType(); }

// Wraps an integer into the range of an integer base type.
std::int64_t Wrap(std::uint8_t bt, std::uint64_t v) {
  // The cast keeps the low bits and then extends them to 64 again: 300 becomes 44 as btU8, and 200
  // becomes -56 as btS8. Taking the value unsigned lets callers add, subtract and multiply without
  // signed overflow, which C++ leaves undefined.
  switch (bt) {
    case btU8: return static_cast<std::uint8_t>(v);
    case btS8: return static_cast<std::int8_t>(v);
    case btU16: return static_cast<std::uint16_t>(v);
    case btS16: return static_cast<std::int16_t>(v);
    case btU32: return static_cast<std::uint32_t>(v);
    case btS32: return static_cast<std::int32_t>(v);
    default: return static_cast<std::int64_t>(v);
  }
}

int Bits(std::uint8_t bt) {
  switch (bt) {
    case btU8: case btS8: return 8;
    case btU16: case btS16: return 16;
    case btU32: case btS32: return 32;
    default: return 64;
  }
}

long double AsReal(const TPSConstValue& v) {
  const std::uint8_t bt = BaseOf(v);
  // Currency is held in i as ten-thousandths, so a stored 12345 stands for 1.2345.
  if (bt == btCurrency) return static_cast<long double>(v.i) / 10000;
  if (IsRealType(bt)) return v.f;
  return static_cast<long double>(v.i);
}

bool IsNarrowText(std::uint8_t bt) { return bt == btString || bt == btPChar || bt == btChar; }
bool IsWideText(std::uint8_t bt) { return bt == btWideString || bt == btUnicodeString || bt == btWideChar; }

std::string AsNarrow(const TPSConstValue& v) {
  // A character constant has its code in i and nothing in s, so a string of length one is built
  // from it.
  return BaseOf(v) == btChar ? std::string(1, static_cast<char>(v.i)) : v.s;
}

std::u16string AsWide(const TPSConstValue& v) {
  switch (BaseOf(v)) {
    case btWideChar: return std::u16string(1, static_cast<char16_t>(v.i));
    case btWideString:
    case btUnicodeString: return v.ws;
    // Narrow text is read as UTF-8 when it meets wide text, so several bytes can become one wide
    // character.
    default: return DecodeUtf8(AsNarrow(v));
  }
}

template <class T>
int Compare(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

void TPSPascalCompiler::Warn(const TPSConstValue& at, std::uint8_t code, std::string_view param) {
  // Nothing is warned about while registering_ is set.
  if (registering_) return;
  MakeWarning("", code, param)->SetCustomPos(at.pos, at.row, at.col);
}

void TPSPascalCompiler::WarnConstantBoolean(std::uint8_t op, const TPSConstValue& left, const TPSConstValue& right) {
  // Judges each operand by itself, so one operation can give two warnings. For True and False, the
  // left side is reported as not needed and the right side as making the result False.
  if (op == otAnd) {
    if (left.i != 0) Warn(left, ewIsNotNeeded, "\"True and\"");
    else Warn(left, ewCalculationAlwaysEvaluatesTo, "False");
    if (right.i != 0) Warn(right, ewIsNotNeeded, "\"and True\"");
    else Warn(right, ewCalculationAlwaysEvaluatesTo, "False");
  } else {
    if (left.i == 0) Warn(left, ewIsNotNeeded, "\"False or\"");
    else Warn(left, ewCalculationAlwaysEvaluatesTo, "True");
    if (right.i == 0) Warn(right, ewIsNotNeeded, "\"or False\"");
    else Warn(right, ewCalculationAlwaysEvaluatesTo, "True");
  }
}

// The result replaces l and r stays as it was. For integers the result keeps the left operand's
// type, so the order of operands decides where the value wraps.
bool TPSPascalCompiler::FoldBinary(std::uint8_t op, TPSConstValue& l, const TPSConstValue& r) {
  TPSType* lt = Resolve(l.type);
  TPSType* rt = Resolve(r.type);
  const std::uint8_t lb = lt->BaseType(), rb = rt->BaseType();
  const bool ints = IsIntegerType(lb) && IsIntegerType(rb);
  const bool nums = IsNumericType(lb) && IsNumericType(rb);
  // Types are compared as resolved pointers, so two different boolean types do not mix, while a
  // link to a type counts as that type.
  const bool sameBoolean = IsBoolean(lt) && lt == rt;
  const bool sameSets = lb == btSet && rb == btSet && lt == rt;

  auto setBoolean = [&](bool b) {
    l.type = booleanType_;
    l.i = b ? 1 : 0;
    return true;
  };
  auto storeReal = [&](TPSType* type, long double x) {
    if (!std::isfinite(x)) return Fail(ecMathError);
    const std::uint8_t bt = type->BaseType();
    l.type = type;
    if (bt == btCurrency) {
      // Rounds to four decimals: 1.23456 gives 12345.6 and is stored as 12346. The limit lies just
      // under the 64-bit maximum, and the negated test also catches a product that has become
      // infinite.
      const long double scaled = std::nearbyint(x * 10000);
      if (!(std::fabs(scaled) < 9.2e18L)) return Fail(ecMathError);
      l.i = static_cast<std::int64_t>(scaled);
      return true;
    }
    // The range is tested before the narrowing casts below, because converting a value that is too
    // large for the target type is undefined in C++.
    if (bt == btSingle && std::fabs(x) > std::numeric_limits<float>::max()) return Fail(ecMathError);
    if (bt == btDouble && std::fabs(x) > std::numeric_limits<double>::max()) return Fail(ecMathError);
    l.f = bt == btSingle ? static_cast<float>(x) : bt == btDouble ? static_cast<double>(x) : x;
    return true;
  };
  // The real one of two numeric types (the left one when both are real).
  TPSType* realType = IsRealType(lb) ? lt : rt;

  // Unsigned copies of the operands, so that the sums, products and shifts below wrap instead of
  // overflowing.
  const auto a = static_cast<std::uint64_t>(l.i), b = static_cast<std::uint64_t>(r.i);
  switch (op) {
    case otAdd:
    case otSub:
    case otMul:
      if (ints) {
        const std::uint64_t v = op == otAdd ? a + b : op == otSub ? a - b : a * b;
        // With a btU8 on the left, 250 + 10 gives 260 and is stored as 4.
        l.i = Wrap(lb, v);
        return true;
      }
      if (nums) {
        const long double x = AsReal(l), y = AsReal(r);
        // An integer operand takes on the real type, and of two reals the left one decides, so
        // Single plus Double is rounded to Single.
        return storeReal(realType, op == otAdd ? x + y : op == otSub ? x - y : x * y);
      }
      if (sameSets) {
        // Works byte by byte: + is union, - is difference and * is intersection.
        for (std::size_t i = 0; i < l.set.size() && i < r.set.size(); ++i)
          l.set[i] = op == otAdd ? (l.set[i] | r.set[i])
                     : op == otSub ? static_cast<std::uint8_t>(l.set[i] & ~r.set[i])
                                   : (l.set[i] & r.set[i]);
        return true;
      }
      if (op == otAdd && IsTextType(lb) && IsTextType(rb) && lb != btPChar && rb != btPChar) {
        if (IsNarrowText(lb) && IsNarrowText(rb)) {
          // Both operands are converted before l.type changes, since AsNarrow and AsWide choose
          // the field to read by that type. Two characters 'a' and 'b' give the string 'ab'.
          l.s = AsNarrow(l) + AsNarrow(r);
          l.type = FindBaseType(btString);
        } else {
          l.ws = AsWide(l) + AsWide(r);
          l.type = FindBaseType(btUnicodeString);
        }
        return true;
      }
      return Fail(ecTypeMismatch);
    case otDiv:
    case otIntDiv:
    case otMod:
      if (ints) {
        if (r.i == 0) return Fail(ecDivideByZero);
        // For btS32, -2147483648 divided by -1 is 2147483648, which wraps back to -2147483648; the
        // remainder is 0.
        if (r.i == -1) {  // the most negative value divided by -1 wraps instead of trapping
          l.i = op == otMod ? 0 : Wrap(lb, 0 - a);
          return true;
        }
        // Division truncates toward zero, so -7 and 2 give the quotient -3 and the remainder -1.
        l.i = Wrap(lb, static_cast<std::uint64_t>(op == otMod ? l.i % r.i : l.i / r.i));
        return true;
      }
      // Two integers have been dealt with above even for otDiv, so 7 over 2 folds to 3 and not to
      // 3.5.
      if (op != otMod && nums) {
        const long double y = AsReal(r);
        if (y == 0) return Fail(ecDivideByZero);
        return storeReal(realType, AsReal(l) / y);
      }
      return Fail(ecTypeMismatch);
    case otShl:
    case otShr: {
      if (!ints) return Fail(ecTypeMismatch);
      if (Bits(lb) < 64) {
        // Narrow types shift as 32-bit values with the count taken modulo 32, so a count of 33
        // shifts by one. The right shift brings in zeros: -8 shr 1 as btS32 is 2147483644.
        const std::uint32_t value = static_cast<std::uint32_t>(a), count = static_cast<std::uint32_t>(b) % 32;
        l.i = Wrap(lb, op == otShl ? value << count : value >> count);
      } else {
        // A count of 64 or more gives 0, because C++ does not define such a shift. A negative
        // count is huge once unsigned and gives 0 too.
        l.i = b >= 64 ? 0 : static_cast<std::int64_t>(op == otShl ? a << b : a >> b);
      }
      return true;
    }
    case otAnd:
    case otOr:
    case otXor:
      if (ints) {
        l.i = Wrap(lb, op == otAnd ? (a & b) : op == otOr ? (a | b) : (a ^ b));
        return true;
      }
      if (sameBoolean) {
        // Has to come before l.i is overwritten, since the warnings look at the original operands.
        if (op != otXor) WarnConstantBoolean(op, l, r);
        const bool x = l.i != 0, y = r.i != 0;
        l.i = op == otAnd ? (x && y) : op == otOr ? (x || y) : (x != y);
        return true;
      }
      return Fail(ecTypeMismatch);
    case otEqual:
    case otNotEqual:
    case otGreaterEqual:
    case otLessEqual:
    case otGreater:
    case otLess: {
      const bool equality = op == otEqual || op == otNotEqual;
      int order;
      if (ints) {
        order = Compare(l.i, r.i);
      } else if (nums) {
        order = Compare(AsReal(l), AsReal(r));
      } else if (IsTextType(lb) && IsTextType(rb) && ((lb == btPChar) == (rb == btPChar) || !equality) &&
                 (equality || (lb != btPChar && rb != btPChar))) {
        order = IsNarrowText(lb) && IsNarrowText(rb) ? Compare(AsNarrow(l), AsNarrow(r))
                                                     : Compare(AsWide(l), AsWide(r));
      } else if (sameSets && (equality || op == otGreaterEqual || op == otLessEqual)) {
        bool leftHasRight = true, rightHasLeft = true;
        for (std::size_t i = 0; i < l.set.size() && i < r.set.size(); ++i) {
          // A set contains another when masking with it leaves the other's bytes unchanged; >= and
          // <= are these two tests.
          leftHasRight = leftHasRight && (l.set[i] & r.set[i]) == r.set[i];
          rightHasLeft = rightHasLeft && (l.set[i] & r.set[i]) == l.set[i];
        }
        if (op == otGreaterEqual) return setBoolean(leftHasRight);
        if (op == otLessEqual) return setBoolean(rightHasLeft);
        // Sets have no order here, so 1 just means different. The operators that reach this point
        // are = and <>.
        order = leftHasRight && rightHasLeft ? 0 : 1;
      } else if (equality && lt == rt && (lb == btEnum || IsIntegerType(lb))) {
        order = Compare(l.i, r.i);
      } else {
        return Fail(ecTypeMismatch);
      }
      switch (op) {
        case otEqual: return setBoolean(order == 0);
        case otNotEqual: return setBoolean(order != 0);
        case otGreaterEqual: return setBoolean(order >= 0);
        case otLessEqual: return setBoolean(order <= 0);
        case otGreater: return setBoolean(order > 0);
        default: return setBoolean(order < 0);
      }
    }
    default:
      return Fail(ecTypeMismatch);
  }
}

bool TPSPascalCompiler::FoldNegate(TPSConstValue& v) {
  const std::uint8_t bt = BaseOf(v);
  if (IsIntegerType(bt)) {
    // Negating wraps as well: 5 as btU8 becomes 251, and the lowest btS32 value stays what it is.
    v.i = Wrap(bt, 0 - static_cast<std::uint64_t>(v.i));
    return true;
  }
  if (bt == btCurrency) {
    v.i = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v.i));
    return true;
  }
  if (IsRealType(bt)) {
    v.f = -v.f;
    return true;
  }
  return Fail(ecTypeMismatch);
}

bool TPSPascalCompiler::FoldNot(TPSConstValue& v) {
  TPSType* t = Resolve(v.type);
  if (IsBoolean(t)) {
    v.i = v.i == 0 ? 1 : 0;
    return true;
  }
  if (IsIntegerType(t->BaseType())) {
    // The complement is cut back to the type, so not 5 is 250 for btU8 and -6 for btS32.
    v.i = Wrap(t->BaseType(), ~static_cast<std::uint64_t>(v.i));
    return true;
  }
  return Fail(ecTypeMismatch);
}

bool TPSPascalCompiler::FoldCast(TPSType* dest, TPSConstValue& v) {
  dest = Resolve(dest);
  TPSType* src = Resolve(v.type);
  if (!IsCompatibleType(dest, src, true)) return Fail(ecTypeMismatch);
  const std::uint8_t d = dest->BaseType(), s = src->BaseType();
  // All work is done on a copy, so v is unchanged when the cast fails.
  TPSConstValue result = v;
  result.type = dest;
  if (IsIntegerType(d) || d == btEnum) {
    if (!IsIntegerType(s) && s != btEnum) return Fail(ecTypeMismatch);
    // An integer cast keeps the low bits, so 70000 becomes 4464 as btU16. Enumerations keep 32
    // bits and are not checked against their highest member.
    result.i = d == btEnum ? static_cast<std::uint32_t>(v.i) : Wrap(d, static_cast<std::uint64_t>(v.i));
  } else if (IsRealType(d)) {
    const long double x = AsReal(v);
    if (d == btCurrency) result.i = static_cast<std::int64_t>(std::nearbyint(x * 10000));
    else result.f = d == btSingle ? static_cast<float>(x) : d == btDouble ? static_cast<double>(x) : x;
  } else if (d == btString || d == btPChar) {
    if (IsWideText(s)) return Fail(ecTypeMismatch);  // narrowing wide constants is done at run time
    result.s = AsNarrow(v);
  } else if (d == btChar || d == btWideChar) {
    if (s != btChar && s != btWideChar) return Fail(ecTypeMismatch);
    result.i = d == btChar ? (v.i & 0xFF) : v.i;
  } else if (d == btWideString || d == btUnicodeString) {
    result.ws = AsWide(v);
  } else if (d == btSet && s == btSet) {
    // The new set has the size of the destination type: missing bytes are zero and surplus ones
    // are dropped.
    result.set.assign(static_cast<TPSSetType*>(dest)->ByteSize(), 0);
    for (std::size_t i = 0; i < result.set.size() && i < v.set.size(); ++i) result.set[i] = v.set[i];
  } else if (d != s || dest != src) {
    return Fail(ecTypeMismatch);
  }
  v = std::move(result);
  return true;
}

}  // namespace brn
