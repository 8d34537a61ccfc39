// Text -> the URL functions (url_functions.h): taken apart, encoded with and without "+" for
// blanks, decoded. Traps where the design promises something: decoding an encoded text gives the
// text back (encoding keeps letters and digits, writes a blank as "+" or "%20" and every other
// byte, "+" and "%" among them, as "%" and two upper-case hexadecimal digits).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "library/url_functions.h"

namespace {

constexpr std::size_t kMaxInput = 64 << 10;

void Check(bool promise) {
  if (!promise) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)brn::url::Parse(text);
  (void)brn::url::Decode(text);
  for (const bool pluses : {false, true}) {
    const std::string encoded = brn::url::Encode(text, pluses);
    Check(brn::url::Decode(encoded) == text);
  }
  return 0;
}
