#include "engine/util/tokenizer.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/util/name_hash.h"

namespace brn {

static_assert(std::numeric_limits<long double>::digits == 64, "Extended is the x87 80-bit format");

namespace {

constexpr bool KeywordTableSorted() {
  for (std::size_t i = 1; i < KeywordTable.size(); ++i)
    if (!(KeywordTable[i - 1].word < KeywordTable[i].word)) return false;
  return true;
}
static_assert(KeywordTableSorted(), "KeywordTable stays in byte order");

// Character classes for the scanner.
enum : std::uint8_t {
  kDigit = 1,
  kHexDigit = 2,
  kIdentStart = 4,  // A-Z, a-z, "_"
  kIdentPart = 8,   // A-Z, a-z, "_", 0-9
};

constexpr std::array<std::uint8_t, 256> MakeClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = '0'; c <= '9'; ++c) classes[c] = kDigit | kHexDigit | kIdentPart;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kIdentStart | kIdentPart;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kIdentStart | kIdentPart;
  for (int c = 'A'; c <= 'F'; ++c) classes[c] |= kHexDigit;
  for (int c = 'a'; c <= 'f'; ++c) classes[c] |= kHexDigit;
  classes['_'] = kIdentStart | kIdentPart;
  return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

inline bool Is(char c, std::uint8_t cls) noexcept {
  return (kClasses[static_cast<unsigned char>(c)] & cls) != 0;
}

inline int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The upper-cased form of each byte that may continue an identifier (A-Z, a-z, 0-9, "_"), 0 for
// every byte that ends one. The scanner reads, upper-cases and hashes an identifier in one pass
// through this table.
constexpr std::array<char, 256> MakeIdentUpper() {
  std::array<char, 256> upper{};
  for (int c = 0; c < 256; ++c)
    if (kClasses[static_cast<std::size_t>(c)] & kIdentPart) upper[static_cast<std::size_t>(c)] = UpperNameChar(static_cast<char>(c));
  return upper;
}
constexpr std::array<char, 256> kIdentUpper = MakeIdentUpper();

// The tokens of one character that no longer spelling starts with; tkEndOfText for the others.
constexpr std::array<brn::TokenKind, 256> MakeSingleCharTokens() {
  std::array<brn::TokenKind, 256> kinds{};
  const std::pair<char, brn::TokenKind> singles[] = {
      {')', tkCloseParen}, {'*', tkStar},         {'+', tkPlus},           {',', tkComma}, {'-', tkMinus},
      {';', tkSemicolon},  {'=', tkEqual},        {'@', tkAt},             {'[', tkOpenBracket},
      {']', tkCloseBracket}, {'^', tkCaret}};
  for (const auto& [c, kind] : singles) kinds[static_cast<unsigned char>(c)] = kind;
  return kinds;
}
constexpr std::array<brn::TokenKind, 256> kSingleCharTokens = MakeSingleCharTokens();

// Keywords are found by the NameHash the scanner works out anyway: the hash times a multiplier,
// top eight bits, picks one of 256 slots, and no two keywords share a slot (checked below), so an
// identifier costs one probe; the spelling is compared only when the whole hash matches too.
constexpr std::size_t kKeywordSlots = 256;
constexpr std::uint32_t kKeywordMultiplier = 0x54DE5851u;
constexpr std::size_t kShortestKeyword = 2;
constexpr std::size_t kLongestKeyword = 14;

constexpr std::size_t KeywordSlot(std::uint32_t hash) noexcept { return (hash * kKeywordMultiplier) >> 24; }

struct KeywordSlots {
  std::array<std::uint8_t, kKeywordSlots> index{};  // a KeywordTable index plus one, 0 when empty
  std::array<std::uint32_t, KeywordTable.size()> hash{};  // NameHash of each keyword
  bool distinct = true;                               // no slot is wanted by two keywords
};

constexpr KeywordSlots MakeKeywordSlots() {
  KeywordSlots slots;
  for (std::size_t i = 0; i < KeywordTable.size(); ++i) {
    slots.hash[i] = NameHash(KeywordTable[i].word);
    std::uint8_t& slot = slots.index[KeywordSlot(slots.hash[i])];
    if (slot != 0) slots.distinct = false;
    slot = static_cast<std::uint8_t>(i + 1);
  }
  return slots;
}
constexpr KeywordSlots kKeywordSlotTable = MakeKeywordSlots();
static_assert(kKeywordSlotTable.distinct, "choose another kKeywordMultiplier: two keywords share a slot");

constexpr bool KeywordLengthsInRange() {
  for (const KeywordEntry& entry : KeywordTable)
    if (entry.word.size() < kShortestKeyword || entry.word.size() > kLongestKeyword) return false;
  return true;
}
static_assert(KeywordLengthsInRange(), "kShortestKeyword and kLongestKeyword bound every keyword");

// The keyword kind of an upper-cased spelling whose NameHash is hash, or tkIdentifier.
inline brn::TokenKind KeywordOf(const char* upper, std::size_t size, std::uint32_t hash) noexcept {
  const std::uint8_t slot = kKeywordSlotTable.index[KeywordSlot(hash)];
  if (slot == 0 || kKeywordSlotTable.hash[slot - 1] != hash) return tkIdentifier;
  // A short loop: the words are at most 14 bytes, and a call of memcmp costs more.
  const KeywordEntry& entry = KeywordTable[slot - 1];
  if (entry.word.size() != size) return tkIdentifier;
  for (std::size_t i = 0; i < size; ++i)
    if (entry.word[i] != upper[i]) return tkIdentifier;
  return entry.kind;
}

}  // namespace

TokenKind LookupKeyword(std::string_view upperName) noexcept {
  if (upperName.size() < kShortestKeyword || upperName.size() > kLongestKeyword) return tkIdentifier;
  return KeywordOf(upperName.data(), upperName.size(), NameHash(upperName));
}

// ---- TPSPascalParser --------------------------------------------------------------------------

void TPSPascalParser::LoadText(std::string_view text) {
  // Everything after a zero byte is ignored; cutting it off here leaves the string's own closing
  // zero as the only one, which the scanner uses as its end mark.
  const std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  if (text.size() > kMaxTextLength) text = text.substr(0, kMaxTextLength);
  source_.assign(text.data(), text.size());
  // An identifier is never longer than the text, so its upper-cased copy always fits; pages of the
  // buffer past the longest identifier are never touched.
  upper_.reset(new char[text.size() + 1]);
  upperLength_ = 0;
  loaded_ = true;
  offset_ = 0;
  length_ = 0;
  kind_ = tkEndOfText;
  lineStart_ = 0;
  row_ = 1;
  scanRows_ = 0;
  scanLineStart_ = 0;
  Advance();
}

void TPSPascalParser::CommitLines() noexcept {
  if (scanRows_ != 0) {
    row_ += scanRows_;
    lineStart_ = scanLineStart_;
    scanRows_ = 0;
  }
}

// An identifier or a keyword at start: one pass finds its end, upper-cases it into upper_ and works
// out its NameHash, which also finds a keyword. Inlined into Advance, its only caller, which then
// calls nothing on the path of a word.
[[gnu::always_inline]] inline void TPSPascalParser::ReadWord(const char* start) noexcept {
  char* const upper = upper_.get();
  std::size_t size = 0;
  std::uint32_t hash = 0;
  for (char c; (c = kIdentUpper[static_cast<unsigned char>(start[size])]) != 0; ++size) {
    upper[size] = c;
    hash = NameHashStep(hash, c);
  }
  length_ = static_cast<std::int32_t>(size);
  kind_ = size >= kShortestKeyword && size <= kLongestKeyword ? KeywordOf(upper, size, hash) : tkIdentifier;
  upperLength_ = length_;
  nameHash_ = hash;
}

void TPSPascalParser::Advance() {
  if (!loaded_) [[unlikely]] {
    length_ = 0;
    offset_ = 0;
    kind_ = tkEndOfText;
    return;
  }
  offset_ += length_;
  CommitLines();
  if (!ReadQuickToken()) AdvanceScanned();
}

[[gnu::always_inline]] inline bool TPSPascalParser::ReadQuickToken() noexcept {
  const char* const base = source_.data();
  const char* start = base + offset_;
  if (!keepWhitespace_) {
    // Most tokens follow the last one at once or after one blank; longer runs of blanks and line
    // breaks take the loop of SkipBlanks.
    start += *start == ' ' ? 1 : 0;
    if (static_cast<unsigned char>(*start) <= ' ') {
      offset_ = static_cast<std::int32_t>(start - base);
      SkipBlanks();
      start = base + offset_;
    } else {
      offset_ = static_cast<std::int32_t>(start - base);
    }
  }
  const auto first = static_cast<unsigned char>(*start);
  if (Is(*start, kIdentStart)) {
    ReadWord(start);
    return true;
  }
  if (kSingleCharTokens[first] != tkEndOfText) {
    kind_ = kSingleCharTokens[first];
    length_ = 1;
    return true;
  }
  // The common tokens of one or two symbols and plain decimal integers, as ScanAt reads them. The
  // byte after the first is read only behind a symbol, never behind the closing zero.
  const char next = first != 0 ? start[1] : '\0';
  switch (first) {
    case ':':
      kind_ = next == '=' ? tkAssign : tkColon;
      length_ = next == '=' ? 2 : 1;
      return true;
    case '(':
      if (next == '*') return false;
      kind_ = tkOpenParen;
      length_ = 1;
      return true;
    case '.':
      kind_ = next == '.' ? tkDotDot : tkPeriod;
      length_ = next == '.' ? 2 : 1;
      return true;
    case '<':
      kind_ = next == '=' ? tkLessEqual : next == '>' ? tkNotEqual : tkLess;
      length_ = next == '=' || next == '>' ? 2 : 1;
      return true;
    case '>':
      kind_ = next == '=' ? tkGreaterEqual : tkGreater;
      length_ = next == '=' ? 2 : 1;
      return true;
    default:
      break;
  }
  if (Is(*start, kDigit)) {
    const char* q = start + 1;
    while (Is(*q, kDigit)) ++q;
    // A fraction or an exponent makes a real literal: the scanner reads those.
    if (*q == '.' || *q == 'E' || *q == 'e') return false;
    kind_ = tkIntegerLiteral;
    length_ = static_cast<std::int32_t>(q - start);
    return true;
  }
  return false;
}

void TPSPascalParser::AdvanceScanned() {
  for (;;) {
    const Scan scan = ScanAt(offset_);
    if (scan.error != ScanErrorKind::kNone) {
      // The bad token's own line breaks are dropped, so the position is its start.
      scanRows_ = 0;
      length_ = 0;
      kind_ = tkEndOfText;
      upperLength_ = 0;
      if (onScanError_) onScanError_(*this, scan.error);
      return;
    }
    if ((scan.kind == tkWhitespace && !keepWhitespace_) || (scan.kind == tkComment && !keepComments_)) {
      offset_ += scan.length;
      CommitLines();
      if (ReadQuickToken()) return;
      continue;
    }
    kind_ = scan.kind;
    length_ = scan.length;
    return;
  }
}

// Whitespace that is not kept is passed over here, before the token is scanned; its line breaks
// count at once, as they would at the end of a dropped whitespace token.
void TPSPascalParser::SkipBlanks() noexcept {
  const char* const base = source_.data();
  const char* q = base + offset_;
  for (;;) {
    while (*q == ' ') ++q;  // the common case: indentation and the blank between two tokens
    const char c = *q;
    if (c == '\t') {
      ++q;
    } else if (c == '\n' || c == '\r') {
      q += (c == '\r' && q[1] == '\n') ? 2 : 1;
      ++row_;
      lineStart_ = static_cast<std::int32_t>(q - base);
    } else {
      break;
    }
  }
  offset_ = static_cast<std::int32_t>(q - base);
}

TPSPascalParser::Scan TPSPascalParser::ScanAt(std::int32_t pos) noexcept {
  const char* const base = source_.data();
  const char* const p = base + pos;
  const char* q = p;
  auto done = [&](brn::TokenKind kind, const char* end) {
    return Scan{kind, static_cast<std::int32_t>(end - p), ScanErrorKind::kNone};
  };
  auto fail = [](ScanErrorKind error) { return Scan{tkEndOfText, 0, error}; };
  // A carriage return, with a line feed after it, or a lone line feed: one line break. q is at its
  // first character.
  auto lineBreak = [&]() {
    if (*q == '\r' && q[1] == '\n') ++q;
    ++q;
    ++scanRows_;
    scanLineStart_ = static_cast<std::int32_t>(q - base);
  };

  switch (*p) {
    case '\0':
      return done(tkEndOfText, p);
    case '\t':
    case '\n':
    case '\r':
    case ' ':
      for (;;) {
        const char c = *q;
        if (c == ' ' || c == '\t')
          ++q;
        else if (c == '\r' || c == '\n')
          lineBreak();
        else
          break;
      }
      return done(tkWhitespace, q);
    case '{':
      for (++q;; ) {
        const char c = *q;
        if (c == '}') return done(tkComment, q + 1);
        if (c == '\0') return fail(ScanErrorKind::kUnterminatedComment);
        if (c == '\r' || c == '\n')
          lineBreak();
        else
          ++q;
      }
    case '(':
      if (p[1] != '*') return done(tkOpenParen, p + 1);
      // The search for "*)" starts at the opener's "*", so "(*)" is a whole comment.
      for (++q;;) {
        const char c = *q;
        if (c == '*' && q[1] == ')') return done(tkComment, q + 2);
        if (c == '\0') return fail(ScanErrorKind::kUnterminatedComment);
        if (c == '\r' || c == '\n')
          lineBreak();
        else
          ++q;
      }
    case '/':
      if (p[1] != '/') return done(tkSlash, p + 1);
      q += 2;
      while (*q != '\r' && *q != '\n' && *q != '\0') ++q;
      return done(tkComment, q);
    case '\'':
      for (++q;;) {
        const char c = *q;
        if (c == '\'') {
          if (q[1] != '\'') return done(tkStringLiteral, q + 1);
          q += 2;
        } else if (c == '\r' || c == '\n' || c == '\0') {
          return fail(ScanErrorKind::kUnterminatedString);
        } else {
          ++q;
        }
      }
    case '#':
      if (p[1] == '$') {
        q += 2;
        while (Is(*q, kHexDigit)) ++q;
        return done(tkCharCode, q);
      }
      ++q;
      while (Is(*q, kDigit)) ++q;
      if (Is(*q, kIdentStart)) return fail(ScanErrorKind::kMalformedCharCode);
      return done(tkCharCode, q);
    case '$':
      ++q;
      while (Is(*q, kHexDigit)) ++q;
      return done(tkHexLiteral, q);
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      bool real = false;
      while (Is(*q, kDigit)) ++q;
      if (*q == '.' && q[1] != '.') {
        real = true;
        ++q;
        while (Is(*q, kDigit)) ++q;
      }
      if ((*q == 'E' || *q == 'e') &&
          (Is(q[1], kDigit) || ((q[1] == '+' || q[1] == '-') && Is(q[2], kDigit)))) {
        real = true;
        q += 2;
        while (Is(*q, kDigit)) ++q;
      }
      return done(real ? tkRealLiteral : tkIntegerLiteral, q);
    }
    case ':':
      return p[1] == '=' ? done(tkAssign, p + 2) : done(tkColon, p + 1);
    case '<':
      if (p[1] == '=') return done(tkLessEqual, p + 2);
      if (p[1] == '>') return done(tkNotEqual, p + 2);
      return done(tkLess, p + 1);
    case '>':
      return p[1] == '=' ? done(tkGreaterEqual, p + 2) : done(tkGreater, p + 1);
    case '.':
      return p[1] == '.' ? done(tkDotDot, p + 2) : done(tkPeriod, p + 1);
    default:
      // Identifiers and one-character symbols never get here: Advance reads them first.
      return fail(ScanErrorKind::kInvalidCharacter);
  }
}

// ---- Literal values ---------------------------------------------------------------------------

namespace {

// Reads checked decimal or hexadecimal digits into an unsigned 64-bit value; false when the value
// passes limit.
bool ReadDigits(std::string_view digits, bool hex, std::uint64_t limit, std::uint64_t& value) noexcept {
  value = 0;
  const std::uint64_t base = hex ? 16 : 10;
  for (const char c : digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(HexValue(c));
    if (value > (limit - digit) / base) return false;
    value = value * base + digit;
  }
  return true;
}

bool AllOfClass(std::string_view text, std::uint8_t cls) noexcept {
  for (const char c : text)
    if (!Is(c, cls)) return false;
  return true;
}

}  // namespace

LiteralStatus ReadIntegerLiteral(std::string_view text, IntegerLiteral& out) noexcept {
  out = IntegerLiteral{};
  // Up to nine decimal digits, most literals, stay below 10^9: no overflow test, always Integer.
  if (!text.empty() && text.size() <= 9 && AllOfClass(text, kDigit)) {
    for (const char c : text) out.value = out.value * 10 + (c - '0');
    return LiteralStatus::kOk;
  }
  const bool hex = !text.empty() && text[0] == '$';
  const std::string_view digits = hex ? text.substr(1) : text;
  if (digits.empty() || !AllOfClass(digits, hex ? kHexDigit : kDigit)) return LiteralStatus::kSyntaxError;
  std::uint64_t value = 0;
  const std::uint64_t limit = hex ? std::numeric_limits<std::uint64_t>::max()
                                  : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!ReadDigits(digits, hex, limit, value)) return LiteralStatus::kMathError;
  out.value = static_cast<std::int64_t>(value);
  if (out.value >= std::numeric_limits<std::int32_t>::min() && out.value <= std::numeric_limits<std::int32_t>::max())
    out.type = btS32;
  else if (out.value > 0 && out.value <= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
    out.type = btU32;
  else
    out.type = btS64;
  return LiteralStatus::kOk;
}

LiteralStatus ReadRealLiteral(std::string_view text, long double& out) {
  out = 0;
  // Only the literal's own form: digits, an optional fraction, an optional exponent.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && Is(text[i], kDigit)) ++i;
  if (i == 0) return LiteralStatus::kSyntaxError;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && Is(text[i], kDigit)) ++i;
  }
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t expStart = i;
    while (i < n && Is(text[i], kDigit)) ++i;
    if (i == expStart) return LiteralStatus::kSyntaxError;
  }
  if (i != n) return LiteralStatus::kSyntaxError;

  // strtold in the "C" locale, so "." is the decimal point whatever the process's locale is.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (cLocale == static_cast<locale_t>(nullptr)) return LiteralStatus::kMathError;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long double value = strtold_l(copy.c_str(), &end, cLocale);
  if (end != copy.c_str() + copy.size()) return LiteralStatus::kSyntaxError;
  if (errno == ERANGE && std::isinf(value)) return LiteralStatus::kMathError;
  out = value;
  return LiteralStatus::kOk;
}

LiteralStatus ReadCharCode(std::string_view text, std::uint32_t& code) noexcept {
  code = 0;
  if (text.empty() || text[0] != '#') return LiteralStatus::kSyntaxError;
  const bool hex = text.size() > 1 && text[1] == '$';
  const std::string_view digits = text.substr(hex ? 2 : 1);
  if (digits.empty() || !AllOfClass(digits, hex ? kHexDigit : kDigit)) return LiteralStatus::kSyntaxError;
  std::uint64_t value = 0;
  if (!ReadDigits(digits, hex, 0xFFFF, value)) return LiteralStatus::kMathError;
  code = static_cast<std::uint32_t>(value);
  return LiteralStatus::kOk;
}

std::string StringLiteralValue(std::string_view text) {
  if (text.size() >= 1 && text.front() == '\'') text.remove_prefix(1);
  if (text.size() >= 1 && text.back() == '\'') text.remove_suffix(1);
  std::string value;
  value.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    value.push_back(text[i]);
    if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
  }
  return value;
}

std::u16string DecodeUtf8(std::string_view text) {
  std::u16string units;
  units.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    std::uint32_t cp = b;
    std::size_t len = 1;
    std::uint32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1Fu;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0Fu;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07u;
      min = 0x10000;
    }
    bool valid = len > 1 && i + len <= n;
    for (std::size_t k = 1; valid && k < len; ++k) {
      if ((s[i + k] & 0xC0u) != 0x80u)
        valid = false;
      else
        cp = (cp << 6) | (s[i + k] & 0x3Fu);
    }
    if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      units.push_back(static_cast<char16_t>(b));  // ASCII, or a byte that starts no sequence
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return units;
}

LiteralStatus StringConstantBuilder::Add(brn::TokenKind kind, std::string_view text) {
  if (kind == tkStringLiteral) {
    if (last_ == tkStringLiteral) return LiteralStatus::kSyntaxError;
    const std::string value = StringLiteralValue(text);
    narrow_ += value;
    wideText_ += DecodeUtf8(value);
    if (decodeUtf8AsWide_) wide_ = true;
  } else if (kind == tkCharCode) {
    std::uint32_t code = 0;
    const LiteralStatus status = ReadCharCode(text, code);
    if (status != LiteralStatus::kOk) return status;
    if (code >= 256) wide_ = true;
    // A narrow constant keeps codes below 256 as single bytes; the narrow text of a wide constant
    // is never used.
    narrow_.push_back(static_cast<char>(code & 0xFF));
    wideText_.push_back(static_cast<char16_t>(code));
  } else {
    return LiteralStatus::kSyntaxError;
  }
  last_ = kind;
  return LiteralStatus::kOk;
}

StringConstant StringConstantBuilder::Result() const {
  StringConstant result;
  result.wide = wide_;
  if (wide_) {
    result.wideText = wideText_;
    result.type = wideText_.size() == 1 ? btWideChar : btUnicodeString;
  } else {
    result.narrow = narrow_;
    result.type = narrow_.size() == 1 ? btChar : btString;
  }
  return result;
}

void StringConstantBuilder::Clear() noexcept {
  wide_ = false;
  last_ = tkEndOfText;
  narrow_.clear();
  wideText_.clear();
}

LiteralStatus ReadStringConstant(TPSPascalParser& parser, StringConstant& out, bool decodeUtf8AsWide) {
  StringConstantBuilder builder(decodeUtf8AsWide);
  LiteralStatus status = LiteralStatus::kOk;
  if (!decodeUtf8AsWide && parser.TokenKind() == tkStringLiteral) {
    // Most constants are one quoted text: its value is the narrow result, with no builder and no
    // wide decoding. A text followed by more pieces is joined as usual.
    const std::string_view first = parser.RawTokenText();
    parser.Advance();
    if (parser.TokenKind() != tkStringLiteral && parser.TokenKind() != tkCharCode) {
      out = StringConstant{};
      out.narrow = StringLiteralValue(first);
      out.type = out.narrow.size() == 1 ? btChar : btString;
      return LiteralStatus::kOk;
    }
    status = builder.Add(tkStringLiteral, first);  // the first piece is always accepted
  }
  while (parser.TokenKind() == tkStringLiteral || parser.TokenKind() == tkCharCode) {
    status = builder.Add(parser.TokenKind(), parser.RawTokenText());
    if (status != LiteralStatus::kOk) break;
    parser.Advance();
  }
  if (builder.Empty() && status == LiteralStatus::kOk) status = LiteralStatus::kSyntaxError;
  out = builder.Result();
  return status;
}

}  // namespace brn
