#pragma once
// TPSPascalParser: the scanner that cuts script source into tokens for the compiler. One call of
// Advance reads one token; keywords are found through a hash table built at compile time; the row and
// column of the current token are kept for messages; lexical errors go to a callback and never
// raise. The tokenizer knows no grammar and converts no literal into a value: the functions at the
// end of this header do that for the compiler, so the literal syntax is defined in one place.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/util/base_types.h"

namespace brn {

// Token kinds. The numbers are the order of the enumeration; only the compiler uses them.
enum TokenKind : std::uint8_t {
  tkEndOfText = 0,  // end of text, a zero byte, or after a lexical error
  tkComment = 1,    // "{...}", "(*...*)", "//..."
  tkWhitespace = 2,  // tab, line feed, carriage return, blank
  tkIdentifier = 3,
  tkSemicolon = 4,
  tkComma = 5,
  tkPeriod = 6,
  tkColon = 7,
  tkOpenParen = 8,
  tkCloseParen = 9,
  tkOpenBracket = 10,
  tkCloseBracket = 11,
  tkAssign = 12,  // ":="
  tkEqual = 13,
  tkNotEqual = 14,  // "<>"
  tkGreater = 15,
  tkGreaterEqual = 16,
  tkLess = 17,
  tkLessEqual = 18,
  tkPlus = 19,
  tkMinus = 20,
  tkSlash = 21,
  tkStar = 22,
  tkIntegerLiteral = 23,  // decimal digits
  tkRealLiteral = 24,     // digits with a fraction and/or an exponent
  tkStringLiteral = 25,   // quoted text, quotes included
  tkCharCode = 26,        // "#" and a decimal code, or "#$" and a hexadecimal one
  tkHexLiteral = 27,      // "$" and hexadecimal digits (possibly none)
  tkAt = 28,
  tkCaret = 29,
  tkDotDot = 30,
  kwAnd = 31,
  kwArray = 32,
  kwBegin = 33,
  kwCase = 34,
  kwConst = 35,
  kwDiv = 36,
  kwDo = 37,
  kwDownto = 38,
  kwElse = 39,
  kwEnd = 40,
  kwFor = 41,
  kwFunction = 42,
  kwIf = 43,
  kwIn = 44,
  kwMod = 45,
  kwNot = 46,
  kwOf = 47,
  kwOr = 48,
  kwProcedure = 49,
  kwProgram = 50,
  kwRepeat = 51,
  kwRecord = 52,
  kwSet = 53,
  kwShl = 54,
  kwShr = 55,
  kwThen = 56,
  kwTo = 57,
  kwType = 58,
  kwUntil = 59,
  kwUses = 60,
  kwVar = 61,
  kwWhile = 62,
  kwWith = 63,
  kwXor = 64,
  kwExit = 65,
  kwClass = 66,
  kwConstructor = 67,
  kwDestructor = 68,
  kwInherited = 69,
  kwPrivate = 70,
  kwPublic = 71,
  kwPublished = 72,
  kwProtected = 73,
  kwProperty = 74,
  kwVirtual = 75,
  kwOverride = 76,
  kwAs = 77,
  kwIs = 78,
  kwUnit = 79,
  kwTry = 80,
  kwExcept = 81,
  kwFinally = 82,
  kwExternal = 83,
  kwForward = 84,
  kwExport = 85,
  kwLabel = 86,
  kwGoto = 87,
  kwChr = 88,
  kwOrd = 89,
  kwInterface = 90,
  kwImplementation = 91,
  kwInitialization = 92,
  kwFinalization = 93,
  kwOut = 94,
  kwNil = 95,
};

struct KeywordEntry {
  std::string_view word;  // upper case
  TokenKind kind;
};

// The reserved words, upper case and sorted in byte order.
inline constexpr std::array<KeywordEntry, 65> KeywordTable{{
    {"AND", kwAnd},
    {"ARRAY", kwArray},
    {"AS", kwAs},
    {"BEGIN", kwBegin},
    {"CASE", kwCase},
    {"CHR", kwChr},
    {"CLASS", kwClass},
    {"CONST", kwConst},
    {"CONSTRUCTOR", kwConstructor},
    {"DESTRUCTOR", kwDestructor},
    {"DIV", kwDiv},
    {"DO", kwDo},
    {"DOWNTO", kwDownto},
    {"ELSE", kwElse},
    {"END", kwEnd},
    {"EXCEPT", kwExcept},
    {"EXIT", kwExit},
    {"EXPORT", kwExport},
    {"EXTERNAL", kwExternal},
    {"FINALIZATION", kwFinalization},
    {"FINALLY", kwFinally},
    {"FOR", kwFor},
    {"FORWARD", kwForward},
    {"FUNCTION", kwFunction},
    {"GOTO", kwGoto},
    {"IF", kwIf},
    {"IMPLEMENTATION", kwImplementation},
    {"IN", kwIn},
    {"INHERITED", kwInherited},
    {"INITIALIZATION", kwInitialization},
    {"INTERFACE", kwInterface},
    {"IS", kwIs},
    {"LABEL", kwLabel},
    {"MOD", kwMod},
    {"NIL", kwNil},
    {"NOT", kwNot},
    {"OF", kwOf},
    {"OR", kwOr},
    {"ORD", kwOrd},
    {"OUT", kwOut},
    {"OVERRIDE", kwOverride},
    {"PRIVATE", kwPrivate},
    {"PROCEDURE", kwProcedure},
    {"PROGRAM", kwProgram},
    {"PROPERTY", kwProperty},
    {"PROTECTED", kwProtected},
    {"PUBLIC", kwPublic},
    {"PUBLISHED", kwPublished},
    {"RECORD", kwRecord},
    {"REPEAT", kwRepeat},
    {"SET", kwSet},
    {"SHL", kwShl},
    {"SHR", kwShr},
    {"THEN", kwThen},
    {"TO", kwTo},
    {"TRY", kwTry},
    {"TYPE", kwType},
    {"UNIT", kwUnit},
    {"UNTIL", kwUntil},
    {"USES", kwUses},
    {"VAR", kwVar},
    {"VIRTUAL", kwVirtual},
    {"WHILE", kwWhile},
    {"WITH", kwWith},
    {"XOR", kwXor},
}};

// The keyword kind of an upper-cased spelling, or tkIdentifier.
TokenKind LookupKeyword(std::string_view upperName) noexcept;

// Lexical errors, passed to OnScanError. The compiler reports them as "Comment error", "String
// error", "Char error" and "Syntax error".
enum class ScanErrorKind : std::uint8_t {
  kNone = 0,
  kUnterminatedComment = 1,  // "{" or "(*" without its closer
  kUnterminatedString = 2,   // a line break or the end of text inside quotes
  kMalformedCharCode = 3,    // "#" and decimal digits followed by a letter or "_"
  kInvalidCharacter = 4,     // a character that starts no token
};

class TPSPascalParser {
 public:
  // Called once for each lexical error, with the tokenizer still positioned at the start of the
  // bad token (its kind is already tkEndOfText). The caller's context is captured by the function.
  using ScanErrorHandler = std::function<void(TPSPascalParser& parser, ScanErrorKind kind)>;

  // Source text beyond this many bytes is ignored, so every offset fits the 32-bit fields (the
  // compiler refuses a longer script with a message).
  static constexpr std::size_t kMaxTextLength = 0x7FFFFFF0u;

  TPSPascalParser() = default;
  TPSPascalParser(const TPSPascalParser&) = delete;
  TPSPascalParser& operator=(const TPSPascalParser&) = delete;
  virtual ~TPSPascalParser() = default;

  // Takes a copy of text (up to its first zero byte), resets the position to row 1 and makes the
  // first token current.
  virtual void LoadText(std::string_view text);
  // Makes the next token current. Before any LoadText, and at the end, the token is tkEndOfText.
  virtual void Advance();

  brn::TokenKind TokenKind() const noexcept { return kind_; }
  // Identifiers: the upper-cased spelling. Literals and kept comments or whitespace: the raw text.
  // Symbols, keywords and the end: empty. Like RawTokenText, valid until the next token is read.
  std::string_view TokenText() const noexcept {
    return kind_ == tkIdentifier ? std::string_view(upper_.get(), static_cast<std::size_t>(upperLength_))
                                 : RawTokenText();
  }
  // Identifiers: NameHash of the spelling, worked out while it is upper-cased; 0 otherwise.
  std::uint32_t TokenNameHash() const noexcept { return kind_ == tkIdentifier ? nameHash_ : 0; }
  // The text exactly as written (identifiers, literals, comments, whitespace); empty otherwise. It
  // is a view of the loaded text, not a copy.
  std::string_view RawTokenText() const noexcept {
    const bool hasText = kind_ == tkIdentifier || (kind_ >= tkIntegerLiteral && kind_ <= tkHexLiteral) ||
                         kind_ == tkComment || kind_ == tkWhitespace;
    return hasText ? std::string_view(source_.data() + offset_, static_cast<std::size_t>(length_)) : std::string_view();
  }
  // 0-based byte offset and byte length of the current token.
  std::int32_t TokenOffset() const noexcept { return offset_; }
  std::int32_t TokenLength() const noexcept { return length_; }
  // 1-based line and column of the token's first byte; the column counts bytes (a tab is one).
  std::int32_t TokenRow() const noexcept { return row_; }
  std::int32_t TokenColumn() const noexcept { return offset_ - lineStart_ + 1; }

  bool KeepComments() const noexcept { return keepComments_; }
  void SetKeepComments(bool keep) noexcept { keepComments_ = keep; }
  bool KeepWhitespace() const noexcept { return keepWhitespace_; }
  void SetKeepWhitespace(bool keep) noexcept { keepWhitespace_ = keep; }
  const ScanErrorHandler& OnScanError() const noexcept { return onScanError_; }
  void SetOnScanError(ScanErrorHandler handler) { onScanError_ = std::move(handler); }

 private:
  struct Scan {
    brn::TokenKind kind;
    std::int32_t length;
    ScanErrorKind error;
  };
  // Reads the identifier or keyword at start (a letter or "_").
  void ReadWord(const char* start) noexcept;
  // Advance from a token that is neither a word nor a one-character symbol: the scanner's tokens,
  // and the whitespace and comments that are passed over.
  [[gnu::noinline]] void AdvanceScanned();
  // Skips the blanks behind the last token and reads a word, a symbol of one or two characters or
  // a plain decimal integer there, most of a script's tokens, without calls; false when the token
  // there needs the scanner.
  bool ReadQuickToken() noexcept;
  // Scans the token at pos (no identifier and no one-character symbol). Line breaks inside whitespace and bracketed comments are counted into
  // scanRows_ and scanLineStart_.
  Scan ScanAt(std::int32_t pos) noexcept;
  // Moves the current offset past blanks and line breaks, counting the lines.
  void SkipBlanks() noexcept;
  void CommitLines() noexcept;

  std::string source_;
  bool loaded_ = false;
  brn::TokenKind kind_ = tkEndOfText;
  std::int32_t offset_ = 0;
  std::int32_t length_ = 0;
  std::int32_t row_ = 1;
  std::int32_t lineStart_ = 0;
  // Line breaks inside the current token; they take effect when the next token is read, so a
  // kept multi-line comment or whitespace token still reports the row and column of its start.
  std::int32_t scanRows_ = 0;
  std::int32_t scanLineStart_ = 0;
  // The current identifier upper-cased: upperLength_ bytes, room for the whole text.
  std::unique_ptr<char[]> upper_;
  std::int32_t upperLength_ = 0;
  std::uint32_t nameHash_ = 0;
  bool keepComments_ = false;
  bool keepWhitespace_ = false;
  ScanErrorHandler onScanError_;
};

// ---- Literal values ---------------------------------------------------------------------------
//
// The compiler reads constants through these functions. None of them raises for bad text: each
// answers a status, and the compiler reports kSyntaxError as "Syntax error" (error 5) and
// kMathError as "Math Error" (error 38) at the literal's token. Text that is too large for its
// value is never narrowed or wrapped silently.

enum class LiteralStatus : std::uint8_t {
  kOk = 0,
  kSyntaxError,  // "$" or "#$" without digits, "#" without digits, text that is no literal
  kMathError,    // an integer beyond 64 bits, a character code of 65536 or more, a real overflow
};

struct IntegerLiteral {
  std::int64_t value = 0;
  BaseType type = btS32;  // btS32, btU32 or btS64 by the value's range
};

// Text of a tkIntegerLiteral (decimal digits) or a tkHexLiteral ("$" and hexadecimal digits).
// Decimal values above 9223372036854775807 are kMathError; hexadecimal text may use all 64 bits
// and is read as their two's complement value ("$FFFFFFFFFFFFFFFF" is -1), more is kMathError.
[[nodiscard]] LiteralStatus ReadIntegerLiteral(std::string_view text, IntegerLiteral& out) noexcept;

// Text of a tkRealLiteral (or tkIntegerLiteral), read as Extended independent of the locale. A
// value beyond Extended's range is kMathError; one too small for it becomes 0 or a denormal.
[[nodiscard]] LiteralStatus ReadRealLiteral(std::string_view text, long double& out);

// Text of a tkCharCode: "#" and decimal digits or "#$" and hexadecimal digits.
[[nodiscard]] LiteralStatus ReadCharCode(std::string_view text, std::uint32_t& code) noexcept;

// The value of a tkStringLiteral's text: the enclosing quotes removed, each doubled quote made one.
std::string StringLiteralValue(std::string_view text);

// A string constant: the value of a run of tkStringLiteral and tkCharCode tokens.
struct StringConstant {
  BaseType type = btString;  // btChar, btString, btWideChar or btUnicodeString
  bool wide = false;
  std::string narrow;      // the value when not wide: the bytes of the string tokens as written
                           // (UTF-8) and one byte for each character code below 256
  std::u16string wideText;  // the value when wide: string tokens decoded from UTF-8, codes as units
};

// Joins the tokens of one string constant in order. A code of 256 or more makes it wide. Two
// string tokens in a row are kSyntaxError. With decodeUtf8AsWide every string token marks the
// constant wide (a compiler option that hosts may set).
class StringConstantBuilder {
 public:
  explicit StringConstantBuilder(bool decodeUtf8AsWide = false) : decodeUtf8AsWide_(decodeUtf8AsWide) {}

  [[nodiscard]] LiteralStatus Add(brn::TokenKind kind, std::string_view text);
  // The constant so far, typed Char or WideChar when it is exactly one character.
  StringConstant Result() const;
  bool Empty() const noexcept { return last_ == tkEndOfText; }
  void Clear() noexcept;

 private:
  bool decodeUtf8AsWide_;
  bool wide_ = false;
  brn::TokenKind last_ = tkEndOfText;
  std::string narrow_;
  std::u16string wideText_;
};

// Reads the string constant that starts at the parser's current token (a tkStringLiteral or a
// tkCharCode) and leaves the parser at the first token after it. On kSyntaxError or kMathError the
// parser stays at the offending token, so a message made then points at it.
[[nodiscard]] LiteralStatus ReadStringConstant(TPSPascalParser& parser, StringConstant& out,
                                               bool decodeUtf8AsWide = false);

// A 16-bit code unit sequence of UTF-8 text; a byte that starts no valid sequence stands for the
// character of the same number.
std::u16string DecodeUtf8(std::string_view text);

}  // namespace brn
