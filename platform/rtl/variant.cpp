/*
 * Implements a tagged value that owns an 8-byte payload, converts between kinds and does
 * arithmetic and comparison on mixed kinds. The kind tag decides which payload member is live, so
 * construction, copy, move and Clear keep the two in step; strings sit inside the payload bytes,
 * while arrays are a counted block shared between copies. Text is read by the two text-to-number
 * functions, on which the To... conversions rely. Apply settles arrays, Null, concatenation and
 * Boolean logic first, then promotes both sides to a common rank and calculates there. Compare
 * uses the same ranks without changing either side.
 */
#include "platform/rtl/variant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

namespace brn {
namespace {

constexpr double kCurrencyScale = 10000.0;

// Drops spaces and control characters at both ends. The cast to unsigned char matters where char
// is signed: bytes of 0x80 and above, as in UTF-8 text, would otherwise be negative and be trimmed
// too. The result is a view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Rounds half to even and checks the 64-bit range.
bool RoundToInt64(double value, std::int64_t& out) {
  if (!std::isfinite(value)) return false;
  const double rounded = std::nearbyint(value);
  // The upper test is >= because 2^63 is exact as a double but one more than the largest int64,
  // while -2^63 itself still fits. Casting a value outside this range would be undefined.
  if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0) return false;
  out = static_cast<std::int64_t>(rounded);
  return true;
}

// The three Wrap helpers calculate in unsigned 64-bit, where overflow wraps by definition; the
// same overflow in signed arithmetic would be undefined.
std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t WrapSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t WrapMul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// Numeric rank for promotion: 0 Integer, 1 Int64, 2 Currency, 3 Double.
int Rank(VarKind kind) {
  switch (kind) {
    case VarKind::Int64: return 1;
    case VarKind::Currency: return 2;
    case VarKind::Double:
    case VarKind::Date: return 3;
    // Empty and Boolean count as Integer here. Texts also land on 0, so a caller must convert them
    // or test IsText before relying on the rank.
    default: return 0;
  }
}

bool IsText(VarKind k) { return k == VarKind::String || k == VarKind::WideString; }

}  // namespace

const char* VarKindName(VarKind kind) noexcept {
  switch (kind) {
    case VarKind::Empty: return "Empty";
    case VarKind::Null: return "Null";
    case VarKind::Boolean: return "Boolean";
    case VarKind::Integer: return "Integer";
    case VarKind::Int64: return "Int64";
    case VarKind::Double: return "Double";
    case VarKind::Currency: return "Currency";
    case VarKind::Date: return "Date";
    case VarKind::String: return "String";
    case VarKind::WideString: return "WideString";
    case VarKind::Array: return "Array";
  }
  return "Unknown";
}

// Reads the whole text or fails; `value` is written only on success. The digits are gathered as an
// unsigned magnitude and the sign is applied last.
bool TextToInt64(std::string_view text, std::int64_t& value) {
  text = Trimmed(text);
  if (text.empty()) return false;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::uint64_t magnitude = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  // A negative decimal may reach 2^63, one more than a positive one, so that the lowest int64 can
  // be read. Hexadecimal skips this test and may fill all 64 bits: "$FFFFFFFFFFFFFFFF" reads as
  // -1.
  if (base == 10 && magnitude > (negative ? 9223372036854775808ull : 9223372036854775807ull)) return false;
  // Negating while still unsigned keeps the magnitude 2^63 well defined; it becomes the lowest
  // int64.
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

bool TextToDouble(std::string_view text, double& value) {
  text = Trimmed(text);
  std::int64_t integer = 0;
  // The integer reading goes first because from_chars for doubles knows no "$" form: "$FF" becomes
  // 255.0 here. Decimal integers too large for 64 bits fall through and are read as floats.
  if (TextToInt64(text, integer)) {
    value = static_cast<double>(integer);
    return true;
  }
  // from_chars rejects a leading plus sign, so it is removed by hand.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Unread characters at the end make the text invalid. For "1.5x" the result is false although
  // `value` already holds 1.5, so callers must not use it after a failure.
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string DoubleToText(double value) {
  char buffer[64];
  // Without a precision to_chars writes the shortest form that reads back exactly, fixed or
  // scientific, at most 24 characters for a double, so the buffer cannot run out.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// ---- Construction and lifetime ----

Variant::Variant(const Variant& other) : Variant() { *this = other; }

// Takes over the payload bytes as they are, without touching a reference count. The source must
// become Empty, or its destructor would release the same string or array again.
Variant::Variant(Variant&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
  other.kind_ = VarKind::Empty;
  other.payload_.i64 = 0;
}

Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  // The copy is completed before the old value is cleared. This matters when `other` is an element
  // of the array this variant holds: clearing first could destroy the element before it was read.
  Variant copy;
  copy.kind_ = other.kind_;
  switch (other.kind_) {
    case VarKind::String: new (copy.payload_.raw) ScriptString(other.Str()); break;
    case VarKind::WideString: new (copy.payload_.raw) WideString(other.Wide()); break;
    case VarKind::Array:
      copy.payload_.array = other.payload_.array;
      ++copy.payload_.array->refs;
      break;
    default: copy.payload_ = other.payload_; break;
  }
  *this = std::move(copy);
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this == &other) return *this;
  Clear();
  kind_ = other.kind_;
  payload_ = other.payload_;
  other.kind_ = VarKind::Empty;
  other.payload_.i64 = 0;
  return *this;
}

void Variant::Clear() noexcept {
  switch (kind_) {
    case VarKind::String: Str().~ScriptString(); break;
    case VarKind::WideString: Wide().~WideString(); break;
    case VarKind::Array:
      // The last owner deletes the block, and with it the element vector, whose variants clear
      // themselves in turn.
      if (--payload_.array->refs == 0) delete payload_.array;
      break;
    default: break;
  }
  kind_ = VarKind::Empty;
  payload_.i64 = 0;
}

Variant Variant::Null() { Variant v; v.kind_ = VarKind::Null; return v; }
Variant Variant::FromBool(bool value) { Variant v; v.kind_ = VarKind::Boolean; v.payload_.b = value; return v; }
Variant Variant::FromInt(std::int32_t value) { Variant v; v.kind_ = VarKind::Integer; v.payload_.i64 = 0; v.payload_.i32 = value; return v; }
Variant Variant::FromInt64(std::int64_t value) { Variant v; v.kind_ = VarKind::Int64; v.payload_.i64 = value; return v; }
Variant Variant::FromDouble(double value) { Variant v; v.kind_ = VarKind::Double; v.payload_.d = value; return v; }
Variant Variant::FromCurrency(std::int64_t scaled) { Variant v; v.kind_ = VarKind::Currency; v.payload_.i64 = scaled; return v; }
Variant Variant::FromDate(double days) { Variant v; v.kind_ = VarKind::Date; v.payload_.d = days; return v; }
Variant Variant::FromString(ScriptString value) {
  Variant v;
  // The payload is constructed before the kind is set, so the destructor never sees a String tag
  // over bytes that hold no string.
  new (v.payload_.raw) ScriptString(std::move(value));
  v.kind_ = VarKind::String;
  return v;
}
Variant Variant::FromWide(WideString value) {
  Variant v;
  new (v.payload_.raw) WideString(std::move(value));
  v.kind_ = VarKind::WideString;
  return v;
}
Variant Variant::FromArray(std::vector<Variant> elements) {
  Variant v;
  v.payload_.array = new ArrayBlock{1, std::move(elements)};
  v.kind_ = VarKind::Array;
  return v;
}

std::size_t Variant::ArrayCount() const noexcept { return kind_ == VarKind::Array ? payload_.array->items.size() : 0; }
// The kind is not checked, so the caller must know this is an array. A bad index makes at() throw
// std::out_of_range.
const Variant& Variant::ArrayAt(std::size_t index) const { return payload_.array->items.at(index); }

void Variant::SetArrayAt(std::size_t index, const Variant& value) {
  if (kind_ != VarKind::Array) CastError("Array");
  Variant keep = value;  // the value may be an element of this array
  // Copy on write: with other owners present, this variant leaves the shared block and gets its
  // own vector, so they keep the old element. The count was above 1, so the decrement cannot reach
  // zero.
  if (payload_.array->refs > 1) {
    --payload_.array->refs;
    payload_.array = new ArrayBlock{1, payload_.array->items};
  }
  payload_.array->items.at(index) = std::move(keep);
}

// ---- Conversions ----

void Variant::CastError(const char* target) const {
  // Always throws, which is why the conversion switches can end in this call without returning a
  // value. Null to Int64 reads "Could not convert variant of type (Null) into type (Int64)".
  throw VariantError(VariantError::TypeCast, std::string("Could not convert variant of type (") + VarKindName(kind_) +
                                                 ") into type (" + target + ")");
}

// Only for the two text kinds: whatever is not String is read as a WideString payload.
std::string Variant::TextAsUtf8() const {
  return kind_ == VarKind::String ? Str().str() : Utf16ToUtf8(Wide().view());
}

std::int64_t Variant::ToInt64() const {
  switch (kind_) {
    case VarKind::Empty: return 0;
    case VarKind::Boolean: return payload_.b ? -1 : 0;
    case VarKind::Integer: return payload_.i32;
    case VarKind::Int64: return payload_.i64;
    case VarKind::Currency: {
      std::int64_t out = 0;
      // Exact for the remainder: round half to even on the scaled integer.
      std::int64_t q = payload_.i64 / 10000, r = payload_.i64 % 10000;
      // At exactly half, only an odd quotient moves away from zero: 25000 (2.5) gives q = 2 and
      // stays 2, 35000 (3.5) gives q = 3 and becomes 4, and -15000 (-1.5) becomes -2 on the next
      // line.
      if (r > 5000 || (r == 5000 && (q & 1))) ++q;
      if (r < -5000 || (r == -5000 && (q & 1))) --q;
      out = q;
      return out;
    }
    case VarKind::Double:
    case VarKind::Date: {
      std::int64_t out = 0;
      if (!RoundToInt64(payload_.d, out)) throw VariantError(VariantError::Overflow, "Variant overflow");
      return out;
    }
    case VarKind::String:
    case VarKind::WideString: {
      const std::string text = TextAsUtf8();
      std::int64_t out = 0;
      if (TextToInt64(text, out)) return out;
      double d = 0;
      // Text that is no integer is read as a float and rounded, so "2.5" gives 2. A number beyond
      // the 64-bit range, such as "1e30", ends in the TypeCast error below, not in Overflow.
      if (TextToDouble(text, d) && RoundToInt64(d, out)) return out;
      CastError("Int64");
    }
    default: CastError("Int64");
  }
}

// Keeps the low 32 bits without a range check: 4294967297 becomes 1.
std::int32_t Variant::ToInt() const { return static_cast<std::int32_t>(static_cast<std::uint64_t>(ToInt64())); }

double Variant::ToDouble() const {
  switch (kind_) {
    case VarKind::Empty: return 0;
    case VarKind::Boolean: return payload_.b ? -1 : 0;
    case VarKind::Integer: return payload_.i32;
    case VarKind::Int64: return static_cast<double>(payload_.i64);
    case VarKind::Currency: return static_cast<double>(payload_.i64) / kCurrencyScale;
    case VarKind::Double:
    case VarKind::Date: return payload_.d;
    case VarKind::String:
    case VarKind::WideString: {
      double d = 0;
      if (TextToDouble(TextAsUtf8(), d)) return d;
      CastError("Double");
    }
    default: CastError("Double");
  }
}

std::int64_t Variant::ToCurrency() const {
  switch (kind_) {
    case VarKind::Currency: return payload_.i64;
    case VarKind::Integer: return static_cast<std::int64_t>(payload_.i32) * 10000;
    // Scaling an Int64 wraps on overflow, unlike the default branch, which throws Overflow.
    case VarKind::Int64: return WrapMul(payload_.i64, 10000);
    case VarKind::Null:
    case VarKind::Array: CastError("Currency");
    default: {
      std::int64_t out = 0;
      if (!RoundToInt64(ToDouble() * kCurrencyScale, out)) throw VariantError(VariantError::Overflow, "Variant overflow");
      return out;
    }
  }
}

bool Variant::ToBool() const {
  switch (kind_) {
    case VarKind::Empty: return false;
    case VarKind::Boolean: return payload_.b;
    case VarKind::String:
    case VarKind::WideString: {
      // Copied into a string within this statement, because the trimmed view points into the
      // temporary returned by TextAsUtf8.
      const std::string text(Trimmed(TextAsUtf8()));
      std::string upper = text;
      for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
      double d = 0;
      if (TextToDouble(text, d)) return d != 0;
      CastError("Boolean");
    }
    case VarKind::Null:
    case VarKind::Array: CastError("Boolean");
    default: return ToDouble() != 0;
  }
}

ScriptString Variant::ToString() const {
  switch (kind_) {
    case VarKind::Empty: return ScriptString();
    case VarKind::Boolean: return ScriptString(payload_.b ? "True" : "False");
    case VarKind::Integer: return ScriptString(std::to_string(payload_.i32));
    case VarKind::Int64: return ScriptString(std::to_string(payload_.i64));
    case VarKind::Currency: {
      const std::int64_t v = payload_.i64;
      std::string text = std::to_string(v / 10000);
      std::int64_t frac = v % 10000;
      if (frac != 0) {
        // Integer division loses the sign when the whole part is 0: -5000 gives "0", which must
        // become "-0" to end as "-0.5".
        if (v < 0 && v / 10000 == 0) text = "-" + text;
        if (frac < 0) frac = -frac;
        // Adding 10000 and dropping the first digit keeps leading zeros: for 10500 the remainder
        // 500 becomes "10500", then "0500", and without trailing zeros the text is "1.05".
        std::string digits = std::to_string(frac + 10000).substr(1);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        text += "." + digits;
      }
      return ScriptString(text);
    }
    case VarKind::Double:
    case VarKind::Date: return ScriptString(DoubleToText(payload_.d));
    case VarKind::String: return Str();
    case VarKind::WideString: return ScriptString(Utf16ToUtf8(Wide().view()));
    default: CastError("String");
  }
}

WideString Variant::ToWide() const {
  if (kind_ == VarKind::WideString) return Wide();
  return WideString(Utf8ToUtf16(ToString().view()));
}

// ---- Operations ----

void Variant::Apply(VarOp op, const Variant& right) {
  // Tested before Null, so an array combined with Null is an error and not Null.
  if (kind_ == VarKind::Array || right.kind_ == VarKind::Array)
    throw VariantError(VariantError::InvalidOp, "Invalid variant operation");
  if (kind_ == VarKind::Null || right.kind_ == VarKind::Null) {
    *this = Null();
    return;
  }
  const bool leftText = IsText(kind_) || kind_ == VarKind::Empty;
  const bool rightText = IsText(right.kind_) || right.kind_ == VarKind::Empty;
  // At least one side must be real text: Empty plus Empty goes on to the numbers and gives Integer
  // 0. "1" plus "2" gives "12", while "1" plus Integer 2 gives 3.
  if (op == VarOp::Add && leftText && rightText && (IsText(kind_) || IsText(right.kind_))) {
    if (kind_ == VarKind::WideString || right.kind_ == VarKind::WideString) {
      WideString joined = ToWide();
      joined.Append(right.ToWide().view());
      *this = FromWide(std::move(joined));
    } else {
      ScriptString joined = ToString();
      joined += right.ToString();
      *this = FromString(std::move(joined));
    }
    return;
  }
  if ((op == VarOp::And || op == VarOp::Or || op == VarOp::Xor) && kind_ == VarKind::Boolean &&
      right.kind_ == VarKind::Boolean) {
    // Both operands are read before the assignment, since `right` may be this same variant. A
    // Boolean paired with a number does not come here but is combined bitwise as -1 or 0.
    const bool a = payload_.b, b = right.payload_.b;
    *this = FromBool(op == VarOp::And ? (a && b) : op == VarOp::Or ? (a || b) : (a != b));
    return;
  }
  // Numbers: texts are converted first, to the kind their text reads as.
  auto numeric = [](const Variant& v) -> Variant {
    // Yields "12" as Integer, "3000000000" as Int64 and "1.5" as Double, so the text itself
    // decides the rank of the operation.
    if (!IsText(v.kind_)) return v;
    std::int64_t i = 0;
    const std::string text = v.TextAsUtf8();
    if (TextToInt64(text, i)) return i >= INT32_MIN && i <= INT32_MAX ? FromInt(static_cast<std::int32_t>(i)) : FromInt64(i);
    double d = 0;
    if (TextToDouble(text, d)) return FromDouble(d);
    v.CastError("Double");
  };
  const Variant a = numeric(*this), b = numeric(right);
  const int rank = std::max(Rank(a.kind_), Rank(b.kind_));
  // These operators skip the Double and Currency branches and work on rounded integers whatever
  // the rank: 5.5 Mod 2 becomes 6 Mod 2, which is 0.
  const bool bitwise = op == VarOp::Mod || op == VarOp::Shl || op == VarOp::Shr || op == VarOp::And ||
                       op == VarOp::Or || op == VarOp::Xor;
  // Date shares this rank, and the result is a plain Double: a Date plus 1 does not stay a Date.
  if (rank == 3 && !bitwise) {
    const double x = a.ToDouble(), y = b.ToDouble();
    double r = 0;
    switch (op) {
      case VarOp::Add: r = x + y; break;
      case VarOp::Sub: r = x - y; break;
      case VarOp::Mul: r = x * y; break;
      default:
        if (y == 0) throw VariantError(VariantError::DivByZero, "Division by zero");
        r = x / y;
        break;
    }
    if (!std::isfinite(r)) throw VariantError(VariantError::Overflow, "Floating point overflow");
    *this = FromDouble(r);
    return;
  }
  if (rank == 2 && !bitwise) {
    const std::int64_t x = a.ToCurrency(), y = b.ToCurrency();
    std::int64_t r = 0;
    switch (op) {
      case VarOp::Add: r = WrapAdd(x, y); break;
      case VarOp::Sub: r = WrapSub(x, y); break;
      case VarOp::Mul:
        // Both factors carry the scale, so one is divided out: 1.5 x 2 is 15000 x 20000 / 10000 =
        // 30000. In the division below the scales cancel and one is multiplied back: 30000 / 20000
        // x 10000 = 15000.
        if (!RoundToInt64(static_cast<double>(x) * static_cast<double>(y) / kCurrencyScale, r))
          throw VariantError(VariantError::Overflow, "Variant overflow");
        break;
      default:
        if (y == 0) throw VariantError(VariantError::DivByZero, "Division by zero");
        if (!RoundToInt64(static_cast<double>(x) / static_cast<double>(y) * kCurrencyScale, r))
          throw VariantError(VariantError::Overflow, "Variant overflow");
        break;
    }
    *this = FromCurrency(r);
    return;
  }
  const std::int64_t x = a.ToInt64(), y = b.ToInt64();
  std::int64_t r = 0;
  switch (op) {
    case VarOp::Add: r = WrapAdd(x, y); break;
    case VarOp::Sub: r = WrapSub(x, y); break;
    case VarOp::Mul: r = WrapMul(x, y); break;
    case VarOp::Div:
    case VarOp::Mod:
      if (y == 0) throw VariantError(VariantError::DivByZero, "Division by zero");
      // The lowest int64 divided by -1 does not fit and would be undefined, so -1 is handled
      // apart: the quotient is a wrapping negation and the remainder is 0.
      if (y == -1) r = op == VarOp::Div ? WrapSub(0, x) : 0;
      else r = op == VarOp::Div ? x / y : x % y;
      break;
    case VarOp::Shl: r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << (y & 63)); break;
    // The mask keeps the count in 0 to 63, as larger shifts are undefined; a count of -1 acts as
    // 63. Shifting unsigned fills with zeros, so -1 Shr 1 gives 9223372036854775807, even from an
    // Integer, which was widened first.
    case VarOp::Shr: r = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) >> (y & 63)); break;
    case VarOp::And: r = x & y; break;
    case VarOp::Or: r = x | y; break;
    case VarOp::Xor: r = x ^ y; break;
  }
  // Int64 is sticky: an Int64, Currency or Double operand leaves an Int64 result however small it
  // is. Two Integers widen only when needed, as 2147483647 + 1 does.
  const bool small = Rank(a.kind_) == 0 && Rank(b.kind_) == 0;
  if (small && r >= INT32_MIN && r <= INT32_MAX) *this = FromInt(static_cast<std::int32_t>(r));
  else *this = FromInt64(r);
}

int Variant::Compare(const Variant& right, bool& unordered) const {
  unordered = false;
  if (kind_ == VarKind::Array || right.kind_ == VarKind::Array)
    throw VariantError(VariantError::InvalidOp, "Invalid variant operation");
  if (kind_ == VarKind::Null || right.kind_ == VarKind::Null) {
    // With one Null the returned 0 does not mean equal, so callers must look at `unordered` first.
    // Two Nulls are ordered and equal.
    unordered = !(kind_ == VarKind::Null && right.kind_ == VarKind::Null);
    return 0;
  }
  if (kind_ == VarKind::Empty && right.kind_ == VarKind::Empty) return 0;
  const bool lt = IsText(kind_) || kind_ == VarKind::Empty, rt = IsText(right.kind_) || right.kind_ == VarKind::Empty;
  // Two texts are compared as they stand, so "1" and "01" differ although both read as 1. Empty
  // acts as "" here, but as 0 against a number.
  if (lt && rt) {
    if (kind_ == VarKind::WideString || right.kind_ == VarKind::WideString) {
      const int c = ToWide().view().compare(right.ToWide().view());
      return (c > 0) - (c < 0);
    }
    const int c = ToString().view().compare(right.ToString().view());
    return (c > 0) - (c < 0);
  }
  const int rank = std::max(Rank(kind_), Rank(right.kind_));
  if (rank >= 2 || IsText(kind_) || IsText(right.kind_)) {
    const double x = ToDouble(), y = right.ToDouble();
    return (x > y) - (x < y);
  }
  const std::int64_t x = ToInt64(), y = right.ToInt64();
  return (x > y) - (x < y);
}

// Inherits the errors of Compare: arrays, or a number against a text that is no number, throw and
// do not give false.
bool Variant::Equals(const Variant& right) const {
  bool unordered = false;
  const int c = Compare(right, unordered);
  return !unordered && c == 0 && !(kind_ == VarKind::Null) == !(right.kind_ == VarKind::Null);
}

void Variant::Negate() {
  switch (kind_) {
    case VarKind::Null: return;
    case VarKind::Empty: *this = FromInt(0); return;
    case VarKind::Integer:
      // The positive counterpart of the lowest 32-bit value does not fit in an Integer, so the
      // result widens to Int64.
      if (payload_.i32 == INT32_MIN) *this = FromInt64(2147483648LL);
      else payload_.i32 = -payload_.i32;
      return;
    case VarKind::Int64: payload_.i64 = WrapSub(0, payload_.i64); return;
    case VarKind::Currency: payload_.i64 = WrapSub(0, payload_.i64); return;
    case VarKind::Double:
    case VarKind::Date: payload_.d = -payload_.d; return;
    case VarKind::Boolean: *this = FromInt(payload_.b ? 1 : 0); return;
    case VarKind::String:
    case VarKind::WideString: {
      Variant zero = FromInt(0);
      // Subtracting from zero leaves the parsing to Apply: "5" becomes Integer -5 and "2.5"
      // becomes Double -2.5.
      zero.Apply(VarOp::Sub, *this);
      *this = std::move(zero);
      return;
    }
    default: throw VariantError(VariantError::InvalidOp, "Invalid variant operation");
  }
}

void Variant::Not() {
  switch (kind_) {
    case VarKind::Null: return;
    case VarKind::Boolean: payload_.b = !payload_.b; return;
    case VarKind::Array: throw VariantError(VariantError::InvalidOp, "Invalid variant operation");
    default: {
      // Other kinds are rounded to an integer first, so Empty gives -1 and Double 2.0 gives -3.
      // Apart from Int64, which keeps its kind, a result that fits 32 bits becomes Integer.
      const std::int64_t v = ~ToInt64();
      if (kind_ == VarKind::Int64 || v < INT32_MIN || v > INT32_MAX) *this = FromInt64(v);
      else *this = FromInt(static_cast<std::int32_t>(v));
    }
  }
}

}  // namespace brn
