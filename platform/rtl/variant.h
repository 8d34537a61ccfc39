#pragma once
// Variant: the script's variant value, 16 bytes: a kind tag and one 8-byte payload.
//
// Kinds: Empty (unassigned), Null, Boolean, Integer (32-bit signed), Int64, Double, Currency (s64
// holding value x 10000), Date (days since 1899-12-30, a double), String (8-bit ScriptString),
// WideString (UTF-16), Array (a shared, reference-counted vector of variants).
//
// Conversions (To...). "error" throws VariantError{TypeCast}; "overflow" VariantError{Overflow}.
//   from \ to   Integer/Int64              Double             Currency           String           Boolean
//   Empty       0                          0                  0                  ""               False
//   Null        error                      error              error              error            error
//   Boolean     True -1, False 0           -1 / 0             -1 / 0             "True"/"False"   itself
//   Integer,
//   Int64       the value (Int64 -> Integer
//               keeps the low 32 bits)     the value          x 10000            decimal          <> 0
//   Double,Date rounded half to even;      the value          x 10000, rounded   shortest text    <> 0
//               NaN/inf/out of range:      (Date as days)                        with "."
//               overflow
//   Currency    rounded half to even       / 10000            itself             decimal text     <> 0
//   String,     the text as a number (see below); not a number: error;
//   WideString  to Boolean also "True"/"False" in any case
//   Array       error everywhere
// Text to number never depends on the locale: blanks around the text are ignored; an integer is an
// optional sign and decimal digits or "$" and hexadecimal digits; otherwise a float with "." as the
// decimal point and an optional exponent. Wide text is converted to UTF-8 first.
//
// Binary operations (Add, Sub, Mul, Div, Mod, Shl, Shr, And, Or, Xor):
//   - Null on either side gives Null; an Array on either side is an error.
//   - Add of two texts (String or WideString, Empty counts as "") concatenates: WideString when
//     either side is wide, else String.
//   - And, Or, Xor of two Booleans are logical and give a Boolean.
//   - Otherwise both sides are numbers (texts converted, Empty is 0, Boolean -1/0), promoted along
//     Integer < Int64 < Currency < Double (Date counts as Double):
//       Integer, Int64: wrap-around arithmetic in 64 bits; a result that fits 32 bits and comes
//         from two Integer-or-smaller sides is Integer, otherwise Int64. Div is integer division
//         truncating toward zero; Div or Mod by 0: VariantError{DivByZero}; the most negative
//         value divided by -1 wraps (Mod gives 0). Shl/Shr take the count modulo 64.
//       Currency: Add, Sub exact; Mul, Div through doubles, rounded; Mod, shifts and bit
//         operations on the rounded integers.
//       Double: Add, Sub, Mul, Div; Div by 0: DivByZero; a NaN or infinite result: Overflow; Mod,
//         shifts and bit operations on the rounded integers.
// Comparison (Compare): Null equals only Null, and any ordered comparison involving Null is false;
//   Empty equals Empty; two texts compare by their bytes (String) or code units (wide); a text and
//   a number compare as numbers; Booleans compare as -1/0; Arrays: error.
// Negate: numbers negated, Null stays, Empty gives Integer 0; Not: Boolean logical, numbers bitwise.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/script_string.h"
#include "platform/rtl/wide_string.h"

namespace brn {

class VariantError : public std::runtime_error {
 public:
  enum Kind : std::uint8_t { TypeCast, Overflow, DivByZero, InvalidOp };
  VariantError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

enum class VarKind : std::uint8_t { Empty = 0, Null, Boolean, Integer, Int64, Double, Currency, Date, String, WideString, Array };

// The name of a kind in error texts ("Integer", "String", ...).
const char* VarKindName(VarKind kind) noexcept;

enum class VarOp : std::uint8_t { Add, Sub, Mul, Div, Mod, Shl, Shr, And, Or, Xor };

class Variant {
 public:
  Variant() noexcept { payload_.i64 = 0; }
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() { Clear(); }

  static Variant Null();
  static Variant FromBool(bool value);
  static Variant FromInt(std::int32_t value);
  static Variant FromInt64(std::int64_t value);
  static Variant FromDouble(double value);
  static Variant FromCurrency(std::int64_t scaled);  // value x 10000
  static Variant FromDate(double days);
  static Variant FromString(ScriptString value);
  static Variant FromWide(WideString value);
  static Variant FromArray(std::vector<Variant> elements);

  VarKind kind() const noexcept { return kind_; }
  bool IsEmpty() const noexcept { return kind_ == VarKind::Empty; }
  bool IsNull() const noexcept { return kind_ == VarKind::Null; }
  void Clear() noexcept;

  std::int32_t ToInt() const;
  std::int64_t ToInt64() const;
  std::uint32_t ToUInt() const { return static_cast<std::uint32_t>(ToInt64()); }
  double ToDouble() const;
  std::int64_t ToCurrency() const;
  bool ToBool() const;
  ScriptString ToString() const;
  WideString ToWide() const;

  // Array access; element counts of non-arrays are 0.
  std::size_t ArrayCount() const noexcept;
  const Variant& ArrayAt(std::size_t index) const;
  // Replaces element `index` of an array (copied first when shared); the index must be valid.
  void SetArrayAt(std::size_t index, const Variant& value);

  // this := this op right.
  void Apply(VarOp op, const Variant& right);
  // -1, 0, 1 for ordered results; `unordered` is set (result 0) when Null takes part.
  int Compare(const Variant& right, bool& unordered) const;
  bool Equals(const Variant& right) const;
  void Negate();
  void Not();

 private:
  struct ArrayBlock {
    std::int32_t refs;
    std::vector<Variant> items;
  };
  [[noreturn]] void CastError(const char* target) const;
  std::string TextAsUtf8() const;

  VarKind kind_ = VarKind::Empty;
  union Payload {
    bool b;
    std::int32_t i32;
    std::int64_t i64;
    double d;
    ScriptString* unusedS;  // the String and WideString payloads are placed in `raw`
    ArrayBlock* array;
    unsigned char raw[8];
  } payload_;

  ScriptString& Str() noexcept { return *reinterpret_cast<ScriptString*>(payload_.raw); }
  const ScriptString& Str() const noexcept { return *reinterpret_cast<const ScriptString*>(payload_.raw); }
  WideString& Wide() noexcept { return *reinterpret_cast<WideString*>(payload_.raw); }
  const WideString& Wide() const noexcept { return *reinterpret_cast<const WideString*>(payload_.raw); }
};

static_assert(sizeof(Variant) == 16, "a variant occupies 16 bytes");

// Text to number without locale (see the table above). False when the text is no number.
bool TextToInt64(std::string_view text, std::int64_t& value);
bool TextToDouble(std::string_view text, double& value);
// The shortest text that reads back as the same double, "." as the decimal point.
std::string DoubleToText(double value);

}  // namespace brn
