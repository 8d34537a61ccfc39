#pragma once
// TParser: the tokenizer of component text. It reads a stream from its position to the end once,
// then hands out tokens: toEOF at the end, toSymbol for identifiers, toString for quoted strings
// (with '' for a quote and #nnn character codes, pieces joined), toInteger for decimal or $hex
// numbers with an optional leading "-", toFloat for numbers with a fraction or exponent (and an
// optional type letter), and any other character as itself. Errors raise EParserError with
// " on line <n>" appended.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classes/object_handles.h"

namespace brn {

class TStream;

class TParser : public TObject {
 public:
  static constexpr char toEOF = 0, toSymbol = 1, toString = 2, toInteger = 3, toFloat = 4;

  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  // Reads the stream and moves to the first token.
  explicit TParser(TStream& stream);

  char NextToken();
  char Token() const noexcept { return token_; }
  std::int32_t SourceLine() const noexcept { return line_; }
  // The offset of the current token in the stream.
  std::int64_t SourcePos() const noexcept { return origin_ + static_cast<std::int64_t>(tokenStart_); }

  // The decoded text of a string token, the token's text otherwise.
  std::string TokenString() const;
  // Raise EParserError for a token of another kind or a value that does not fit.
  std::int64_t TokenInt() const;
  long double TokenFloat() const;
  // A symbol, with ".name" parts that follow it joined on.
  std::string TokenComponentIdent();
  bool TokenSymbolIs(std::string_view s) const;

  // Raise "Identifier expected", "String expected", "Number expected" or "'c' expected".
  void CheckToken(char t) const;
  // Raises "<s> expected" unless the token is the symbol s.
  void CheckTokenSymbol(std::string_view s) const;
  [[noreturn]] void Error(std::int32_t ident) const;
  [[noreturn]] void ErrorStr(std::string_view message) const;
  // Reads pairs of hex digits (blanks between pairs are skipped) up to the next other character
  // and writes their bytes to the stream.
  void HexToBinary(TStream& stream);

 private:
  void SkipBlanks();

  std::string source_;
  std::int64_t origin_ = 0;
  std::size_t pos_ = 0;         // the next character
  std::size_t tokenStart_ = 0;  // the current token
  char token_ = toEOF;
  char floatType_ = 0;
  std::string string_;          // a string token, decoded
  std::int32_t line_ = 1;
};

}  // namespace brn
