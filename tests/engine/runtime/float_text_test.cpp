// FloatToStr and StrToFloat texts: fixed twelve decimals, "." whatever the locale, and the strict
// number grammar of StrToFloat.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "engine/runtime/builtins.h"

namespace brn {
namespace {

// Checks the texts FloatToText produces and the texts TextToFloat accepts. A table of values and
// expected texts is run by one shared function, which one test calls under the current locale and
// another after switching the process to a different one. The remaining tests give the parser good
// and bad texts, and send values through both functions and back.
struct FloatCase {
  long double value;
  const char* text;
};

// Rounding happens at the twelfth decimal: 2/3 ends in 7, and 1e-13 is less than half of the last
// digit and becomes all zeros. Negative zero loses its sign.
constexpr FloatCase kFloatTexts[] = {
    {1.0L, "1.000000000000"},
    {2.5L, "2.500000000000"},
    {-2.5L, "-2.500000000000"},
    {0.1L, "0.100000000000"},
    {1.0L / 3, "0.333333333333"},
    {2.0L / 3, "0.666666666667"},
    {1e-13L, "0.000000000000"},
    {-0.0L, "0.000000000000"},
    {123456789.125L, "123456789.125000000000"},
    {1e20L, "100000000000000000000.000000000000"},
    {std::numeric_limits<long double>::infinity(), "+Inf"},
    {-std::numeric_limits<long double>::infinity(), "-Inf"},
};

void CheckFloatTexts() {
  for (const FloatCase& c : kFloatTexts) EXPECT_EQ(FloatToText(c.value), c.text) << static_cast<double>(c.value);
  EXPECT_EQ(FloatToText(std::numeric_limits<long double>::quiet_NaN()), "Nan");
  // The largest Extended still fits: 4933 integer digits, the point and twelve decimals.
  EXPECT_EQ(FloatToText(std::numeric_limits<long double>::max()).size(), 4933u + 13u);
}

TEST(FloatText, FloatToStrHasTwelveDecimals) { CheckFloatTexts(); }

TEST(FloatText, TextsDoNotFollowTheLocale) {
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"};
  // The name is copied into a string because later setlocale calls may overwrite the buffer it was
  // returned in.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* used = nullptr;
  for (const char* l : locales)
    if ((used = std::setlocale(LC_ALL, l))) break;
  // Every attempt failed here, and a failed setlocale changes nothing, so there is no locale to
  // restore before skipping.
  if (!used) GTEST_SKIP() << "no other locale installed";
  CheckFloatTexts();
  long double v = 0;
  EXPECT_TRUE(TextToFloat("1.5", v));
  EXPECT_EQ(v, 1.5L);
  EXPECT_FALSE(TextToFloat("1,5", v));
  // The locale belongs to the whole process, so it is put back for the tests that follow. The
  // EXPECT checks above do not return early, so this line is reached even when they fail.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(FloatText, StrToFloatReadsDecimalNumbersOnly) {
  struct Case {
    const char* text;
    bool ok;
    long double value;
  };
  const Case cases[] = {
      {"0", true, 0},          {"2.5", true, 2.5L},      {"  -2.5  ", true, -2.5L}, {"+7", true, 7},
      {".5", true, 0.5L},      {"5.", true, 5},          {"1e3", true, 1000},       {"1.5E-2", true, 0.015L},
      {"1e-99999", true, 0},   {"1e99999", false, 0},    {"", false, 0},            {" ", false, 0},
      {"abc", false, 0},       {"1,5", false, 0},        {"1.5x", false, 0},        {"1e", false, 0},
      {"e5", false, 0},        {".", false, 0},          {"--1", false, 0},         {"$10", false, 0},
      {"0x10", false, 0},      {"inf", false, 0},        {"nan", false, 0},         {"1 2", false, 0},
      {"\t1", false, 0},
  };
  for (const Case& c : cases) {
    // No expected value is -1, so an accepted text that leaves v unwritten fails the comparison.
    long double v = -1;
    EXPECT_EQ(TextToFloat(c.text, v), c.ok) << "[" << c.text << "]";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << "[" << c.text << "]";
    }
  }
}

TEST(FloatText, TextRoundTripsThroughTwelveDecimals) {
  for (const long double x : {0.25L, -1234.5L, 1e15L, 3.000000000001L}) {
    long double back = 0;
    ASSERT_TRUE(TextToFloat(FloatToText(x), back));
    // Rounding to twelve decimals moves a value by at most 5e-13, half the tolerance.
    EXPECT_NEAR(static_cast<double>(back), static_cast<double>(x), 1e-12) << FloatToText(x);
  }
}

}  // namespace
}  // namespace brn
