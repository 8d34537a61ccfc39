/*
 * Turns bytes into Base64 text and back by packing three bytes, or four 6-bit values, into one
 * 24-bit group. The decoder looks characters up in a reverse table built at compile time from the
 * alphabet the encoder indexes, so the two cannot drift apart. Both work out the output size
 * before they write.
 */
#include "library/base64.h"

#include <array>
#include <cstdint>

namespace brn {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, -1 for anything else.
constexpr std::array<std::int8_t, 256> MakeValues() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  // Stops at 64 because the array's last element is the terminating NUL, which must stay -1.
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr std::array<std::int8_t, 256> kValues = MakeValues();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += kAlphabet[group >> 6 & 63];
    text += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    text += kAlphabet[group >> 18 & 63];
    text += kAlphabet[group >> 12 & 63];
    text += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

std::string Base64Decode(std::string_view text) {
  // The alphabet characters before the end of the data, and whether "=" ended it.
  std::string digits;
  digits.reserve(text.size());
  bool closed = false;
  for (char c : text) {
    if (c == '=') {
      closed = true;
      break;
    }
    const std::int8_t v = kValues[static_cast<unsigned char>(c)];
    // Stores the 6-bit value, not the character, so 'A' becomes a zero byte.
    if (v >= 0) digits += static_cast<char>(v);
  }
  const std::size_t n = digits.size();
  std::size_t count = n / 4 * 3;
  // Two or three leftover digits carry one or two bytes, a single one carries none: "QUI=" leaves
  // n = 3 and count = 2, while "QUI" without the "=" gives 0.
  if (closed && n % 4 >= 2) count += n % 4 - 1;

  std::string bytes;
  bytes.reserve(count);
  for (std::size_t i = 0; bytes.size() < count; i += 4) {
    std::uint32_t group = 0;
    // Missing digits read as zero bits; the limit on count keeps the bytes they would form out of
    // the result.
    for (std::size_t k = 0; k < 4; ++k) group = group << 6 | (i + k < n ? static_cast<std::uint32_t>(digits[i + k]) : 0);
    for (int shift = 16; shift >= 0 && bytes.size() < count; shift -= 8)
      bytes += static_cast<char>(group >> shift & 0xFF);
  }
  return bytes;
}

}  // namespace brn
