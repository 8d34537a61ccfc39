/*
 * Builds the readable text of compiler messages: each ShortText picks the template for its code
 * from messages.def and fills in the stored parameter, and FullText puts kind, module, row and
 * column in front of it.
 */
#include "engine/compiler/messages.h"

namespace brn {

// The inserted text is not searched again, so a "%s" inside param stays as it is, and a template
// without "%s" drops param. "Unknown interface: %s" with IFoo splits at index 19 and gives
// "Unknown interface: IFoo".
std::string FormatMessageText(std::string_view text, std::string_view param) {
  const auto at = text.find("%s");
  if (at == std::string_view::npos) return std::string(text);
  std::string result;
  result.reserve(text.size() + param.size());
  result.append(text.data(), at);
  result.append(param.data(), param.size());
  result.append(text.data() + at + 2, text.size() - at - 2);
  return result;
}

std::string TPSPascalCompilerMessage::FullText() const {
  return "[" + KindWord() + "] " + moduleName_ + "(" + std::to_string(row_) + ":" +
         std::to_string(col_) + "): " + ShortText();
}

std::string TPSPascalCompilerError::ShortText() const {
  switch (code_) {
#define BRN_ERROR(code, name, resource, text) \
  case code:                                 \
    return FormatMessageText(text, Param());
#include "engine/compiler/messages.def"
  }
  return "Unknown error";
}

std::string TPSPascalCompilerHint::ShortText() const {
  switch (code_) {
#define BRN_HINT(code, name, resource, text) \
  case code:                                \
    return FormatMessageText(text, Param());
#include "engine/compiler/messages.def"
  }
  return "Unknown hint";
}

std::string TPSPascalCompilerWarning::ShortText() const {
  switch (code_) {
#define BRN_WARNING(code, name, resource, text) \
  case code:                                   \
    return FormatMessageText(text, Param());
#include "engine/compiler/messages.def"
  }
  return "Unknown warning";
}

}  // namespace brn
