// The variant model's conversions and operations, and wide strings.
#include <gtest/gtest.h>

#include <clocale>

#include "platform/rtl/variant.h"

namespace brn {
namespace {

// Tables of variants are converted, combined and compared, with the resulting kind checked as well
// as the value, since an operation may have to widen its type. Failures are expected as
// VariantError with a specific kind, so tests catch the error and look inside it. The last test
// covers wide strings, which share their text until one is changed and convert to and from UTF-8.
TEST(Variant, ConversionTable) {
  struct Case {
    Variant v;
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -1.5 gives -2. True counts
    // as -1.
    std::int64_t asInt;
    double asDouble;
    // Currency is built from ten-thousandths, so -15000 reads as -1.5. Text variants keep their
    // blanks and dollar sign here even though they convert as the number 31.
    const char* asText;
  } cases[] = {
      {Variant(), 0, 0, ""},
      {Variant::FromBool(true), -1, -1, "True"},
      {Variant::FromInt(-5), -5, -5, "-5"},
      {Variant::FromInt64(1LL << 40), 1LL << 40, 1099511627776.0, "1099511627776"},
      {Variant::FromDouble(2.5), 2, 2.5, "2.5"},
      {Variant::FromDouble(3.5), 4, 3.5, "3.5"},
      {Variant::FromCurrency(-15000), -2, -1.5, "-1.5"},
      {Variant::FromString(" $1F "), 31, 31, " $1F "},
      {Variant::FromString("1e3"), 1000, 1000, "1e3"},
      {Variant::FromWide(WideString(u"42")), 42, 42, "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asText);
    EXPECT_EQ(c.v.ToInt64(), c.asInt);
    EXPECT_DOUBLE_EQ(c.v.ToDouble(), c.asDouble);
    EXPECT_EQ(c.v.ToString().str(), c.asText);
  }
  // Null refuses conversion, whereas a default variant counts as 0. Text must be a number as a
  // whole, so leading digits do not help "12abc".
  for (const Variant& bad : {Variant::Null(), Variant::FromString("12abc"), Variant::FromArray({})}) {
    try {
      bad.ToInt64();
      ADD_FAILURE() << "converted " << VarKindName(bad.kind());
    } catch (const VariantError& e) {
      EXPECT_EQ(e.kind(), VariantError::TypeCast);
    }
  }
  EXPECT_THROW(Variant::FromDouble(1e300).ToInt64(), VariantError);
}

TEST(Variant, TextToNumberIgnoresTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The pointer from setlocale may be overwritten by the next call, so the name is copied before
  // the locale changes. The locale belongs to the whole process and is put back at the end.
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma locale when installed; C otherwise
  EXPECT_DOUBLE_EQ(Variant::FromString("1.25").ToDouble(), 1.25);
  EXPECT_THROW(Variant::FromString("1,25").ToDouble(), VariantError);
  EXPECT_EQ(Variant::FromDouble(0.1).ToString().str(), "0.1");
  std::setlocale(LC_ALL, saved.c_str());
}

struct OpCase {
  Variant left;
  VarOp op;
  Variant right;
  VarKind kind;
  const char* text;
};

// Integer results that do not fit widen to Int64, as INT32_MAX + 1 does. Division truncates toward
// zero: -7 by 2 gives -3, and the remainder -1 satisfies -3 * 2 - 1 = -7. The lowest Int64 divided
// by -1 has no representable result and keeps its value. A Null operand makes the result Null.
TEST(Variant, OperationTable) {
  const OpCase cases[] = {
      {Variant::FromInt(7), VarOp::Add, Variant::FromInt(5), VarKind::Integer, "12"},
      {Variant::FromInt(INT32_MAX), VarOp::Add, Variant::FromInt(1), VarKind::Int64, "2147483648"},
      {Variant::FromInt(-7), VarOp::Div, Variant::FromInt(2), VarKind::Integer, "-3"},
      {Variant::FromInt(-7), VarOp::Mod, Variant::FromInt(2), VarKind::Integer, "-1"},
      {Variant::FromInt64(INT64_MIN), VarOp::Div, Variant::FromInt(-1), VarKind::Int64, "-9223372036854775808"},
      {Variant::FromDouble(1), VarOp::Div, Variant::FromInt(4), VarKind::Double, "0.25"},
      {Variant::FromString("a"), VarOp::Add, Variant::FromString("b"), VarKind::String, "ab"},
      {Variant::FromString("a"), VarOp::Add, Variant::FromWide(WideString(u"b")), VarKind::WideString, "ab"},
      {Variant::FromString("2"), VarOp::Mul, Variant::FromInt(3), VarKind::Integer, "6"},
      {Variant::FromCurrency(15000), VarOp::Mul, Variant::FromInt(2), VarKind::Currency, "3"},
      {Variant::FromBool(true), VarOp::And, Variant::FromBool(false), VarKind::Boolean, "False"},
      {Variant::FromInt(6), VarOp::And, Variant::FromInt(3), VarKind::Integer, "2"},
      {Variant::Null(), VarOp::Add, Variant::FromInt(1), VarKind::Null, ""},
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Apply stores its result in the left operand, so it works on a copy of the constant case.
    Variant v = c.left;
    v.Apply(c.op, c.right);
    EXPECT_EQ(v.kind(), c.kind);
    if (c.kind != VarKind::Null) {
      EXPECT_EQ(v.ToString().str(), c.text);
    }
  }
  // Floating-point division by zero and overflow are errors too, instead of yielding infinity.
  struct ErrorCase {
    Variant left;
    VarOp op;
    Variant right;
    VariantError::Kind kind;
  } errors[] = {
      {Variant::FromInt(1), VarOp::Div, Variant::FromInt(0), VariantError::DivByZero},
      {Variant::FromDouble(1), VarOp::Div, Variant::FromDouble(0), VariantError::DivByZero},
      {Variant::FromString("x"), VarOp::Sub, Variant::FromInt(1), VariantError::TypeCast},
      {Variant::FromArray({}), VarOp::Add, Variant::FromInt(1), VariantError::InvalidOp},
      {Variant::FromDouble(1e308), VarOp::Mul, Variant::FromDouble(10), VariantError::Overflow},
  };
  for (auto& e : errors) {
    Variant v = e.left;
    try {
      v.Apply(e.op, e.right);
      ADD_FAILURE() << "no error";
    } catch (const VariantError& x) {
      EXPECT_EQ(x.kind(), e.kind) << x.what();
    }
  }
}

TEST(Variant, ComparisonAndSharing) {
  bool unordered = false;
  EXPECT_LT(Variant::FromString("abc").Compare(Variant::FromString("abd"), unordered), 0);
  // The text is compared as a number: 10 is greater than 9, while as text "10" would come first.
  EXPECT_EQ(Variant::FromString("10").Compare(Variant::FromInt(9), unordered), 1);
  // A result of 0 does not mean equal when the flag is set, so callers must look at unordered
  // first.
  EXPECT_EQ(Variant::Null().Compare(Variant::FromInt(1), unordered), 0);
  EXPECT_TRUE(unordered);
  EXPECT_TRUE(Variant::Null().Equals(Variant::Null()));
  EXPECT_FALSE(Variant::Null().Equals(Variant()));
  Variant a = Variant::FromArray({Variant::FromInt(1), Variant::FromString("x")});
  Variant b = a;
  EXPECT_EQ(b.ArrayCount(), 2u);
  EXPECT_EQ(b.ArrayAt(1).ToString().str(), "x");
  // The positive counterpart of INT32_MIN does not fit 32 bits, so negating has to widen.
  Variant n = Variant::FromInt(INT32_MIN);
  n.Negate();
  EXPECT_EQ(n.ToInt64(), 2147483648LL);
}

TEST(WideString, SharesCopiesAndConvertsUtf8) {
  WideString a(u"h\u00e9");
  WideString b = a;
  EXPECT_TRUE(a.SharesWith(b));
  b.Append(u"!");
  EXPECT_FALSE(a.SharesWith(b));
  EXPECT_EQ(a.view(), u"h\u00e9");
  EXPECT_EQ(Utf16ToUtf8(b.view()), "h\xC3\xA9!");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  // The literal is split because the hex escape would otherwise swallow the b. The invalid byte
  // becomes one replacement character and reading goes on after it.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");  // cut short
  // Half of a surrogate pair stands for no character, so it is written as a question mark.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "?");
}

}  // namespace
}  // namespace brn
