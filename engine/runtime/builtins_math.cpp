// Maths built-ins and the float texts of StrToFloat and FloatToStr.
#include <charconv>
#include <algorithm>
#include <cmath>

#include "engine/runtime/builtins.h"

namespace brn {

std::string FloatToText(long double value) {
  if (std::isnan(value)) return "Nan";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (value == 0) value = 0;  // no "-0.000000000000"
  // The largest "Extended" has 4933 integer digits.
  char buffer[5000];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 12);
  return std::string(buffer, result.ptr);
}

namespace {

// The decimal exponent of the first significant digit of a checked number text, plus one: above 0
// for magnitudes of at least 1.
std::int64_t DecimalMagnitude(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    const bool minus = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    for (char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (minus) exponent = -exponent;
  }
  const std::string_view mantissa = text.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return -1'000'000'000;  // zero
  const auto place = first < point ? static_cast<std::int64_t>(point - first) : -static_cast<std::int64_t>(first - point - 1);
  return place + exponent;
}

}  // namespace

bool TextToFloat(std::string_view text, long double& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // digits [. digits] [e [sign] digits], with at least one digit before the exponent
  std::size_t at = 0, digits = 0;
  auto skipDigits = [&] {
    std::size_t n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++n;
    return n;
  };
  digits += skipDigits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += skipDigits();
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (skipDigits() == 0) return false;
  }
  if (at != text.size()) return false;
  long double v = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (result.ptr != text.data() + text.size()) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond "Extended": a tiny value reads as 0, a huge one is no value.
    if (DecimalMagnitude(text) > 0) return false;
    v = 0;
  } else if (result.ec != std::errc()) {
    return false;
  }
  value = negative ? -v : v;
  return true;
}

namespace {

constexpr std::string_view kInvalidOperation = "Invalid floating point operation";

// A float function: the result is stored as a float; a NaN out of a number is a maths error.
NativeRoutine FloatFunction(long double (*f)(long double)) {
  return [f](NativeCall& call) {
    const long double x = call.Param<long double>(0);
    const long double r = f(x);
    if (std::isnan(r) && !std::isnan(x)) return call.Fail(ErMathError, kInvalidOperation);
    call.Result(r);
    return true;
  };
}

// ROUND and TRUNC: NaN, infinities and values beyond 64 bits are maths errors; the low 32 bits of
// the integer are stored.
NativeRoutine ToInteger(long double (*f)(long double)) {
  return [f](NativeCall& call) {
    const long double r = f(call.Param<long double>(0));
    if (!std::isfinite(r) || r < -9223372036854775808.0L || r >= 9223372036854775808.0L)
      return call.Fail(ErMathError, kInvalidOperation);
    call.Result(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(r))));
    return true;
  };
}

}  // namespace

void RegisterMathBuiltins(TPSExec& exec) {
  BindBuiltin(exec, "SIN", FloatFunction([](long double x) { return std::sin(x); }));
  BindBuiltin(exec, "COS", FloatFunction([](long double x) { return std::cos(x); }));
  BindBuiltin(exec, "SQRT", FloatFunction([](long double x) { return std::sqrt(x); }));
  BindBuiltin(exec, "ABS", FloatFunction([](long double x) { return std::fabs(x); }));
  BindBuiltin(exec, "INT", FloatFunction([](long double x) { return std::trunc(x); }));
  // Ties to even: the default rounding mode.
  BindBuiltin(exec, "ROUND", ToInteger([](long double x) { return std::nearbyint(x); }));
  BindBuiltin(exec, "TRUNC", ToInteger([](long double x) { return std::trunc(x); }));
  BindBuiltin(exec, "PI", [](NativeCall& call) {
    call.Result(3.1415926535897932385L);
    return true;
  });
  BindBuiltin(exec, "STRTOFLOAT", [](NativeCall& call) {
    long double v = 0;
    if (!TextToFloat(call.Param<ScriptString>(0).view(), v)) throw Exception("Invalid float");
    call.Result(v);
    return true;
  });
  BindBuiltin(exec, "FLOATTOSTR", [](NativeCall& call) {
    call.Result(ScriptString(FloatToText(call.Param<long double>(0))));
    return true;
  });
}

}  // namespace brn
