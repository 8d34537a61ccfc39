#pragma once
// The plain form of a host's routine heading, read without the tokenizer. Hosts register hundreds
// of declaration texts at every compilation, nearly all of them in this form; reading them
// directly keeps the tokenizer's per-text set-up out of every start of the runtime. Whatever this
// reader does not accept goes to the compiler's full heading parser, which also makes every
// message and failure, so the two agree on every text this one accepts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brn {

struct PlainHeadingParam {
  std::string_view name;     // as written
  std::uint8_t mode = 0;     // TPSParameterDecl::Mode
  std::string_view typeName;  // as written
};

struct PlainHeading {
  // Headings with more parameters go to the full parser; no host declaration comes near this.
  static constexpr std::size_t kMaxParams = 16;
  bool isFunction = false;
  std::string_view name;  // as written
  std::array<PlainHeadingParam, kMaxParams> params;  // the first paramCount are read
  std::size_t paramCount = 0;
  std::string_view resultType;  // as written; empty for a procedure
};

// Reads text of the form
//   (function | procedure) ident ["(" [group {";" group} [";"]] ")"] [":" ident]
//   group: [const | var | out] ident {"," ident} ":" ident
// with blanks, tabs and line breaks between the tokens, followed by nothing, by blanks or by a ";"
// (what comes after the ";" is not read, as the full parser does not read it). Keywords are found
// in any case; no name may be a keyword. A function must name its result type, a procedure must
// not. Answers false for anything else: comments, other characters, "array of", "constructor", a
// zero byte, more than kMaxParams parameters; the caller then parses the text in full.
bool ReadPlainHeading(std::string_view text, PlainHeading& out);

}  // namespace brn
