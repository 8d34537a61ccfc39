/*
 * Turns component text held wholly in memory into tokens, one at a time. NextToken skips blanks,
 * notes where the token starts and classifies it by its first character; the Token functions then
 * convert the current token on demand from its source text or, for strings, from the decoded text.
 * A number is therefore only scanned roughly at first, and malformed or oversized values raise
 * when they are converted. TokenComponentIdent and HexToBinary move the read position themselves,
 * beyond what NextToken took.
 */
#include "platform/classes/parser.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "platform/classes/class_errors.h"
#include "platform/classes/strings.h"
#include "platform/classes/stream.h"

namespace brn {

namespace {

// ASCII only, so a byte of a multi-byte character never joins an identifier and comes out as a
// token of its own.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const TClass& TParser::StaticClass() {
  static const TClass cls("TParser", &TObject::StaticClass());
  return cls;
}

TParser::TParser(TStream& stream) {
  origin_ = stream.Position();
  const std::int64_t left = stream.Size() - origin_;
  source_.resize(left > 0 ? static_cast<std::size_t>(left) : 0);
  // Cuts the buffer to what was really read, so that a short read leaves no zero bytes to be taken
  // for tokens.
  source_.resize(static_cast<std::size_t>(stream.Read(source_.data(), static_cast<std::int64_t>(source_.size()))));
  NextToken();
}

// The one place that counts lines. Tokens never span a line end, so line_ is the line of the
// current token until the next call.
void TParser::SkipBlanks() {
  while (pos_ < source_.size()) {
    const char c = source_[pos_];
    if (c == '\n') ++line_;
    else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') break;
    ++pos_;
  }
}

char TParser::NextToken() {
  SkipBlanks();
  tokenStart_ = pos_;
  // Both belong to the previous token; a type letter left over would make TokenString drop the
  // last character of this one.
  string_.clear();
  floatType_ = 0;
  if (pos_ >= source_.size()) return token_ = toEOF;
  const char c = source_[pos_];
  if (IsLetter(c)) {
    while (pos_ < source_.size() && (IsLetter(source_[pos_]) || IsDigit(source_[pos_]))) ++pos_;
    return token_ = toSymbol;
  }
  if (c == '\'' || c == '#') {
    // Quoted pieces and #nnn codes, joined: 'it''s'#13#10'ok'.
    while (pos_ < source_.size()) {
      if (source_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          // A string may not run over a line end; longer text is written as several pieces with
          // character codes between them.
          if (pos_ >= source_.size() || source_[pos_] == '\n' || source_[pos_] == '\r') ErrorStr("Unterminated string");
          if (source_[pos_] == '\'') {
            // Two quotes stand for one and the string goes on, while a single quote closes this
            // piece. The outer loop then looks for another piece directly behind it, with no blank
            // between.
            if (pos_ + 1 < source_.size() && source_[pos_ + 1] == '\'') {
              string_ += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          string_ += source_[pos_++];
        }
      } else if (source_[pos_] == '#') {
        ++pos_;
        int code = 0;
        const std::size_t digits = pos_;
        while (pos_ < source_.size() && IsDigit(source_[pos_])) {
          code = code * 10 + (source_[pos_++] - '0');
          // Checked after each digit, so the code cannot overflow however many digits follow.
          if (code > 255) ErrorStr("Invalid character code");
        }
        if (pos_ == digits) ErrorStr("Number expected");
        string_ += static_cast<char>(code);
      } else {
        break;
      }
    }
    return token_ = toString;
  }
  if (c == '$') {
    // A lone $ also becomes an integer token here; TokenInt rejects it.
    ++pos_;
    while (pos_ < source_.size() && HexValue(source_[pos_]) >= 0) ++pos_;
    return token_ = toInteger;
  }
  // The minus belongs to the number only when a digit follows directly; otherwise it is returned
  // as a character. So 1-2 gives the tokens 1 and -2.
  if (IsDigit(c) || (c == '-' && pos_ + 1 < source_.size() && IsDigit(source_[pos_ + 1]))) {
    ++pos_;
    token_ = toInteger;
    while (pos_ < source_.size()) {
      const char d = source_[pos_];
      if (IsDigit(d)) {
        ++pos_;
      } else if (d == '.' || d == 'e' || d == 'E' || ((d == '+' || d == '-') && token_ == toFloat &&
                                                      (source_[pos_ - 1] == 'e' || source_[pos_ - 1] == 'E'))) {
        token_ = toFloat;
        ++pos_;
      } else {
        break;
      }
    }
    // The type letter is taken only after a float: 1.5d is one token whose text is 1.5, while 15d
    // gives the integer 15 and then the symbol d.
    if (token_ == toFloat && pos_ < source_.size()) {
      const char t = source_[pos_];
      if (t == 'c' || t == 'C' || t == 'd' || t == 'D' || t == 's' || t == 'S') {
        floatType_ = t;
        ++pos_;
      }
    }
    return token_;
  }
  ++pos_;
  return token_ = c;
}

std::string TParser::TokenString() const {
  if (token_ == toString) return string_;
  // pos_ stands just behind the token, including a type letter, which is left out of the text so
  // that strtold can use all of it.
  std::size_t end = pos_;
  if (floatType_) --end;
  return source_.substr(tokenStart_, end - tokenStart_);
}

std::int64_t TParser::TokenInt() const {
  if (token_ != toInteger) CheckToken(toInteger);
  const std::string text = TokenString();
  errno = 0;
  char* end = nullptr;
  long long value = 0;
  if (!text.empty() && text[0] == '$') value = static_cast<long long>(std::strtoull(text.c_str() + 1, &end, 16));
  else value = std::strtoll(text.c_str(), &end, 10);
  // The lone $ needs its own test: with no digits to read, strtoull leaves end at the end of the
  // text, just as after a full conversion. The value must also fit 32 signed bits, so 2147483647
  // passes and 2147483648 raises.
  if (errno == ERANGE || text == "$" || end != text.c_str() + text.size() || value > std::numeric_limits<std::int32_t>::max() ||
      value < std::numeric_limits<std::int32_t>::min())
    ErrorStr("Invalid integer value " + text);
  return value;
}

long double TParser::TokenFloat() const {
  if (token_ != toFloat && token_ != toInteger) CheckToken(toFloat);
  const std::string text = TokenString();
  // Integer tokens go through TokenInt, so its hex form and its 32-bit range hold here as well.
  if (token_ == toInteger) return static_cast<long double>(TokenInt());
  char* end = nullptr;
  const long double value = std::strtold(text.c_str(), &end);
  if (end != text.c_str() + text.size()) ErrorStr("Invalid floating point value " + text);
  return value;
}

std::string TParser::TokenComponentIdent() {
  CheckToken(toSymbol);
  // Only pos_ moves while tokenStart_ stays, so the token grows in place: Form1 followed by
  // .Button1 reads as Form1.Button1, also in later TokenString calls. No blank may stand before or
  // after the dot.
  while (pos_ < source_.size() && source_[pos_] == '.') {
    ++pos_;
    if (pos_ >= source_.size() || !IsLetter(source_[pos_])) ErrorStr("Identifier expected");
    while (pos_ < source_.size() && (IsLetter(source_[pos_]) || IsDigit(source_[pos_]))) ++pos_;
  }
  return TokenString();
}

bool TParser::TokenSymbolIs(std::string_view s) const {
  return token_ == toSymbol && CompareText(TokenString(), s) == 0;
}

void TParser::CheckToken(char t) const {
  if (token_ == t) return;
  // The cases need no break because ErrorStr does not return.
  switch (t) {
    case toSymbol: ErrorStr("Identifier expected");
    case toString: ErrorStr("String expected");
    case toInteger: case toFloat: ErrorStr("Number expected");
    default: ErrorStr(std::string("'") + t + "' expected");
  }
}

void TParser::CheckTokenSymbol(std::string_view s) const {
  if (!TokenSymbolIs(s)) ErrorStr(std::string(s) + " expected");
}

void TParser::Error(std::int32_t ident) const { ErrorStr("Parser error " + std::to_string(ident)); }

void TParser::ErrorStr(std::string_view message) const {
  throw EParserError(std::string(message) + " on line " + std::to_string(line_));
}

// Works on the characters and not on tokens, since a run such as 12AB would split into a number
// and a symbol. Going back to the token's start keeps line_ right, as no line end lies within a
// token. The text 0A 1F writes the bytes 10 and 31.
void TParser::HexToBinary(TStream& stream) {
  // From the current token's start: the token itself may be the first hex digits.
  pos_ = tokenStart_;
  std::string bytes;
  for (;;) {
    SkipBlanks();
    // Fewer than two characters are left, so no pair is possible; what remains is left for
    // NextToken below.
    if (pos_ + 1 >= source_.size()) break;
    const int high = HexValue(source_[pos_]);
    const int low = HexValue(source_[pos_ + 1]);
    if (high < 0 || low < 0) break;
    bytes += static_cast<char>(high * 16 + low);
    pos_ += 2;
  }
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  NextToken();
}

}  // namespace brn
