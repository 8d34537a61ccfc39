/*
 * Turns an error code into the name scripts see or into message text. Both public functions fetch
 * their row through RowOf, a switch expanded from exec_errors.def, and the row's ParamUse decides
 * how ErrorToText works the parameter in.
 */
#include "engine/util/exec_errors.h"

namespace brn {
namespace {

enum class ParamUse : std::uint8_t { None, Inline, FirstLine, Parenthesized };

struct ErrorRow {
  std::string_view name;
  std::string_view text;
  ParamUse param;
};

constexpr ErrorRow kNoRow{{}, "Unknown error", ParamUse::None};

constexpr ErrorRow RowOf(TKVException code) noexcept {
  switch (code) {
#define BRN_EXEC_ERROR(code, Name, text, param) \
  case Name:                                    \
    return {#Name, text, ParamUse::param};
#include "engine/util/exec_errors.def"
  }
  // A byte without an enumerator ends here; its empty name becomes ErrorName's answer.
  return kNoRow;
}

std::string_view FirstLine(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 32) ++i;
  return text.substr(0, i);
}

std::string ReplaceMarker(std::string_view text, std::string_view param) {
  std::string result(text);
  // Only the first marker is replaced, and a "%s" inside param stays as it is.
  const std::size_t at = result.find("%s");
  if (at != std::string::npos) result.replace(at, 2, param);
  return result;
}

}  // namespace

std::string_view ErrorName(TKVException code) noexcept { return RowOf(code).name; }

std::string ErrorToText(TKVException code, std::string_view param) {
  const ErrorRow row = RowOf(code);
  switch (row.param) {
    case ParamUse::None:
      return std::string(row.text);
    case ParamUse::Inline:
      return ReplaceMarker(row.text, param);
    case ParamUse::FirstLine:
      return ReplaceMarker(row.text, FirstLine(param));
    case ParamUse::Parenthesized:
      return param.empty() ? std::string(row.text) : std::string(row.text) + " (" + std::string(param) + ")";
  }
  return std::string(row.text);
}

}  // namespace brn
