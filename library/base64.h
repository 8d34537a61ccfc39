#pragma once
// Base64 with the standard alphabet and "=" padding, no line breaks. Decoding is lenient: it never
// fails, skips every character outside the alphabet, stops at the first "=" and drops a final
// group that is not closed by "=".
#include <string>
#include <string_view>

namespace brn {

std::string Base64Encode(std::string_view bytes);
std::string Base64Decode(std::string_view text);

}  // namespace brn
