/*
 * Builds at compile time the table that maps a base type code to its storage format, and parses
 * export declarations into type numbers and passing modes.
 */
#include "engine/util/compiled_format.h"

#include <charconv>

namespace brn {
namespace {

constexpr std::array<TypeFormat, 256> BuildTypeFormats() {
  std::array<TypeFormat, 256> table{};
#define BRN_TYPE_FORMAT(code, entry, size, payload, constant, attribute, shown)                    \
  table[code] = {TypeEntryUse::entry, size, TypePayload::payload, ValueEncoding::constant,       \
                 ValueEncoding::attribute, ConstantText::shown};
#include "engine/util/type_formats.def"
  return table;
}

constexpr std::array<TypeFormat, 256> kTypeFormats = BuildTypeFormats();

}  // namespace

// The table has 256 entries, so any one-byte code is a valid index.
const TypeFormat& TypeFormatOf(std::uint8_t code) noexcept { return kTypeFormats[code]; }

// Appends to `params` without clearing it, and parameters read before a bad word stay there on
// false. "6 @10 !6" gives result 6, then {false, 10} and {true, 6}.
bool ParseExportDecl(std::string_view decl, std::int64_t& result, std::vector<ExportParam>& params) {
  auto number = [](std::string_view text, std::int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
  };
  std::size_t at = decl.find(' ');
  if (!number(decl.substr(0, at), result)) return false;
  while (at != std::string_view::npos) {
    const std::size_t next = decl.find(' ', at + 1);
    std::string_view word = decl.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    std::int64_t type = 0;
    // The size test rejects the empty word that a doubled or trailing blank leaves; '%' counts as
    // by reference, like '!'.
    if (word.size() < 2 || (word[0] != '@' && word[0] != '!' && word[0] != '%') || !number(word.substr(1), type) ||
        type < 0)
      return false;
    params.push_back({word[0] != '@', static_cast<std::uint32_t>(type)});
    at = next;
  }
  return true;
}

}  // namespace brn
