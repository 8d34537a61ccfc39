#include "engine/compiler/host_heading.h"

#include "engine/compiler/compile_types.h"
#include "engine/util/name_hash.h"
#include "engine/util/tokenizer.h"

namespace brn {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentPart(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// The keyword kind of a word, upper-cased in place of a string; no keyword is longer than 15.
TokenKind KeywordOf(std::string_view word) {
  char upper[16];
  if (word.size() > sizeof upper) return tkIdentifier;
  for (std::size_t i = 0; i < word.size(); ++i) upper[i] = UpperNameChar(word[i]);
  return LookupKeyword(std::string_view(upper, word.size()));
}

class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  // The next character after blanks, or 0 at the end.
  char Peek() {
    SkipBlanks();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  // The next word after blanks and its keyword kind (tkIdentifier when none); false when no word
  // starts there.
  bool Word(std::string_view& word, TokenKind& kind) {
    SkipBlanks();
    const std::size_t start = pos_;
    if (start >= text_.size() || !IsIdentStart(text_[start])) return false;
    while (pos_ < text_.size() && IsIdentPart(text_[pos_])) ++pos_;
    word = text_.substr(start, pos_ - start);
    kind = KeywordOf(word);
    return true;
  }
  bool Identifier(std::string_view& word) {
    TokenKind kind;
    return Word(word, kind) && kind == tkIdentifier;
  }
  // True at the end of the text or at a ";": the one token the full parser reads after the
  // heading scans cleanly.
  bool AtCleanEnd() {
    const char c = Peek();
    return c == '\0' ? pos_ >= text_.size() : c == ';';
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool ReadGroup(PlainReader& in, PlainHeading& out) {
  std::string_view word;
  TokenKind kind;
  if (!in.Word(word, kind)) return false;
  std::uint8_t mode = TPSParameterDecl::pmIn;
  if (kind != tkIdentifier) {
    if (kind == kwVar) mode = TPSParameterDecl::pmInOut;
    else if (kind == kwOut) mode = TPSParameterDecl::pmOut;
    else if (kind != kwConst) return false;
    if (!in.Identifier(word)) return false;
  }
  const std::size_t first = out.paramCount;
  for (;;) {
    if (out.paramCount == PlainHeading::kMaxParams) return false;
    out.params[out.paramCount++] = {word, mode, {}};
    if (!in.Take(',')) break;
    if (!in.Identifier(word)) return false;
  }
  std::string_view typeName;
  if (!in.Take(':') || !in.Identifier(typeName)) return false;
  for (std::size_t i = first; i < out.paramCount; ++i) out.params[i].typeName = typeName;
  return true;
}

}  // namespace

bool ReadPlainHeading(std::string_view text, PlainHeading& out) {
  out.isFunction = false;
  out.paramCount = 0;
  out.resultType = {};
  if (text.find('\0') != std::string_view::npos) return false;
  PlainReader in(text);
  std::string_view word;
  TokenKind kind;
  if (!in.Word(word, kind)) return false;
  if (kind == kwFunction) out.isFunction = true;
  else if (kind != kwProcedure) return false;
  if (!in.Identifier(out.name)) return false;
  if (in.Take('(')) {
    while (!in.Take(')')) {
      if (!ReadGroup(in, out)) return false;
      if (!in.Take(';') && in.Peek() != ')') return false;
    }
  }
  if (out.isFunction && (!in.Take(':') || !in.Identifier(out.resultType))) return false;
  return in.AtCleanEnd();
}

}  // namespace brn
