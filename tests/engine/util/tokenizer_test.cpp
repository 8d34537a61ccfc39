/*
 * Drives a Pascal tokenizer from source text to literal values. Most tests go through Lex, which
 * loads a text, steps to the end-of-text kind and returns the tokens and scan errors for
 * comparison with tables. LoadText already makes the first token current, so loops read before
 * they advance. A scan error also appears as end of text, placed at the start of the bad token.
 * The last group checks the readers that turn token text into values; ReadStringConstant moves the
 * caller's parser, so its stopping point is checked too.
 */
#include "engine/util/tokenizer.h"

#include "engine/util/name_hash.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace brn {

// Token kinds and base types print as their numbers in failure messages.
[[maybe_unused]] static void PrintTo(TokenKind kind, std::ostream* os) { *os << int(kind); }
[[maybe_unused]] static void PrintTo(BaseType type, std::ostream* os) { *os << int(type); }

namespace {

// A token copied out of the parser, with owned strings because the parser is local to Lex and gone
// when the result is used. Offsets count bytes from 0, rows and columns from 1.
struct Tok {
  TokenKind kind;
  std::string text;
  std::string raw;
  std::int32_t offset;
  std::int32_t row;
  std::int32_t col;
};

// The position is read inside the error handler, where it marks the start of the bad token and not
// the place where scanning gave up.
struct ScanError {
  ScanErrorKind kind;
  std::int32_t offset;
  std::int32_t row;
  std::int32_t col;
};

// Tokenizes text to the end and records every token and every scan error.
struct Lexed {
  std::vector<Tok> tokens;
  std::vector<ScanError> errors;

  std::vector<TokenKind> Kinds() const {
    std::vector<TokenKind> kinds;
    for (const Tok& t : tokens) kinds.push_back(t.kind);
    return kinds;
  }
};

Lexed Lex(std::string_view text, bool keepComments = false, bool keepWhitespace = false) {
  Lexed out;
  TPSPascalParser parser;
  parser.SetKeepComments(keepComments);
  parser.SetKeepWhitespace(keepWhitespace);
  // When the handler runs, the parser already shows end of text with empty texts, while offset,
  // row and column still locate the bad token.
  parser.SetOnScanError([&out](TPSPascalParser& p, ScanErrorKind kind) {
    EXPECT_EQ(p.TokenKind(), tkEndOfText);
    EXPECT_TRUE(p.TokenText().empty() && p.RawTokenText().empty());
    out.errors.push_back({kind, p.TokenOffset(), p.TokenRow(), p.TokenColumn()});
  });
  // LoadText scans the first token, so the options and the handler must be set before it. For "%"
  // the error is reported during this call and the loop below never runs.
  parser.LoadText(text);
  while (parser.TokenKind() != tkEndOfText) {
    out.tokens.push_back({parser.TokenKind(), std::string(parser.TokenText()), std::string(parser.RawTokenText()),
                          parser.TokenOffset(), parser.TokenRow(), parser.TokenColumn()});
    parser.Advance();
  }
  return out;
}

// ---- Keywords ---------------------------------------------------------------------------------

TEST(PascalKeywords, EveryReservedWordHasItsKindNumberInAnyCase) {
  // The 65 words with the numbers the compiler relies on, written independently of the table.
  const char* const words =
      "and 31 array 32 begin 33 case 34 const 35 div 36 do 37 downto 38 else 39 end 40 for 41 "
      "function 42 if 43 in 44 mod 45 not 46 of 47 or 48 procedure 49 program 50 repeat 51 "
      "record 52 set 53 shl 54 shr 55 then 56 to 57 type 58 until 59 uses 60 var 61 while 62 "
      "with 63 xor 64 exit 65 class 66 constructor 67 destructor 68 inherited 69 private 70 "
      "public 71 published 72 protected 73 property 74 virtual 75 override 76 as 77 is 78 "
      "unit 79 try 80 except 81 finally 82 external 83 forward 84 export 85 label 86 goto 87 "
      "chr 88 ord 89 interface 90 implementation 91 initialization 92 finalization 93 out 94 nil 95";
  std::istringstream in(words);
  std::string word;
  int number = 0;
  int count = 0;
  // Reads word and number in turn until the list runs out. A malformed pair would also end the
  // loop early, which the count check at the end catches.
  while (in >> word >> number) {
    ++count;
    std::string mixed = word;
    mixed[0] = static_cast<char>(mixed[0] - 'a' + 'A');
    // Three spellings per word, such as begin, Begin and BEGIN, must give the same kind.
    for (const std::string& spelling : {word, mixed, UpperName(word)}) {
      const Lexed lexed = Lex(spelling);
      ASSERT_EQ(lexed.tokens.size(), 1u) << spelling;
      EXPECT_EQ(int(lexed.tokens[0].kind), number) << spelling;
      EXPECT_EQ(lexed.tokens[0].text, "") << "keywords carry no text: " << spelling;
      EXPECT_EQ(lexed.tokens[0].raw, "") << spelling;
    }
  }
  EXPECT_EQ(count, 65) << "the list above is complete";
}

TEST(PascalKeywords, NearMissesAreIdentifiersWithUpperCasedText) {
  // Prefixes, extensions and names that sort before, between and after the table's words.
  const char* const names[] = {"Beginning", "begi",  "A",    "AAA",  "ANDY", "ARRAYS", "ASS",  "ZZZ",
                               "Xo",        "XORR",  "FINALIZ", "INIT", "ORDX", "_begin", "begin_", "b3gin",
                               "OU",        "WITHOUT"};
  for (const char* name : names) {
    // LookupKeyword expects upper-cased text, while the tokenizer takes the name as written; both
    // paths must reject the same near misses. For "Xo" the token text is "XO" and the raw text
    // stays "Xo".
    EXPECT_EQ(LookupKeyword(UpperName(name)), tkIdentifier) << name;
    const Lexed lexed = Lex(name);
    ASSERT_EQ(lexed.tokens.size(), 1u) << name;
    EXPECT_EQ(lexed.tokens[0].kind, tkIdentifier) << name;
    EXPECT_EQ(lexed.tokens[0].text, UpperName(name));
    EXPECT_EQ(lexed.tokens[0].raw, name);
  }
  // Only ASCII letters are upper-cased; identifiers are ASCII letters, digits and "_".
  const Lexed lexed = Lex("abc_9Z");
  ASSERT_EQ(lexed.tokens.size(), 1u);
  EXPECT_EQ(lexed.tokens[0].text, "ABC_9Z");
}

TEST(PascalKeywords, EveryOneCharacterEditOfAKeywordIsFoundExactly) {
  // Keywords are found by their name hash: every word one character away from a keyword (a letter,
  // digit or "_" changed, added or dropped, in lower or upper case) is looked up in the source and
  // as upper-cased text, and is a keyword exactly when it spells one.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  std::set<std::string> keywords;
  // The expected answer comes from plain string comparison with this set, so a wrong match by hash
  // cannot hide itself.
  for (const KeywordEntry& entry : KeywordTable) keywords.insert(std::string(entry.word));
  std::vector<std::string> words;
  for (const std::string& keyword : keywords) {
    // The index runs one past the last letter so that characters are also appended; dropping and
    // replacing need an existing letter. "IF" yields 2 shortened, 3 * 37 = 111 lengthened and 2 *
    // 37 = 74 replaced words.
    for (std::size_t i = 0; i <= keyword.size(); ++i) {
      if (i < keyword.size()) words.push_back(keyword.substr(0, i) + keyword.substr(i + 1));
      for (const char c : alphabet) {
        words.push_back(keyword.substr(0, i) + c + keyword.substr(i));
        if (i < keyword.size()) words.push_back(keyword.substr(0, i) + c + keyword.substr(i + 1));
      }
    }
  }
  std::size_t found = 0;
  TPSPascalParser parser;
  for (const std::string& word : words) {
    // A word that starts with a digit, such as "1F" made from "IF", would be scanned as a number
    // first, so only words that can start an identifier are tried.
    if (word.empty() || !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_')) continue;
    const bool isKeyword = keywords.count(word) != 0;
    found += isKeyword;
    const TokenKind looked = LookupKeyword(word);
    // Some edits land on another keyword, as "TO" does on "DO", so the test asks the set and does
    // not assume that an edit is a plain name.
    EXPECT_EQ(looked != tkIdentifier, isKeyword) << word;
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& spelling : {word, lower}) {
      parser.LoadText(spelling);
      EXPECT_EQ(parser.TokenKind(), looked) << spelling;
      if (!isKeyword) {
        EXPECT_EQ(parser.TokenText(), word) << spelling;
        EXPECT_EQ(parser.TokenNameHash(), NameHash(word)) << spelling;
      }
    }
  }
  // Found counts repeats: "IF" spells itself once for each of its two positions, hence at least
  // and not equal.
  EXPECT_GE(found, KeywordTable.size()) << "a character put in its own place spells each keyword";
}

TEST(PascalKeywords, IdentifiersCarryTheNameHashOfTheirSpelling) {
  TPSPascalParser parser;
  parser.LoadText("Alpha beta_2 BEGIN x9 'text' ZZZZZZZZZZZZZZZZZZZZ");
  for (const char* name : {"Alpha", "beta_2"}) {
    ASSERT_EQ(parser.TokenKind(), tkIdentifier) << name;
    EXPECT_EQ(parser.TokenNameHash(), NameHash(name)) << name;
    // The hash must not depend on case, so the spelling in the source and its upper-cased form
    // give one value.
    EXPECT_EQ(parser.TokenNameHash(), NameHash(UpperName(name))) << name;
    parser.Advance();
  }
  EXPECT_EQ(parser.TokenKind(), kwBegin);
  // Keywords and string literals answer 0, which is also what NameHash gives for an empty name.
  EXPECT_EQ(parser.TokenNameHash(), 0u) << "keywords are no names";
  parser.Advance();
  EXPECT_EQ(parser.TokenNameHash(), NameHash("X9"));
  parser.Advance();
  EXPECT_EQ(parser.TokenKind(), tkStringLiteral);
  EXPECT_EQ(parser.TokenNameHash(), 0u);
  parser.Advance();
  EXPECT_EQ(parser.TokenNameHash(), NameHash("zzzzzzzzzzzzzzzzzzzz")) << "the hash wraps past 32 bits the same way";
}

// ---- Token shapes -----------------------------------------------------------------------------

struct ShapeCase {
  // The two vectors run in parallel with one entry per expected token; tokens without text, such
  // as symbols, need an empty string in texts.
  const char* source;
  std::vector<TokenKind> kinds;
  std::vector<std::string> texts;  // TokenText of each token
};

// Compares whole sequences, so a missing or extra token fails as well as a wrong one. Any scan
// error fails the case, which is why malformed sources are tested elsewhere.
void ExpectShapes(const std::vector<ShapeCase>& cases) {
  for (const ShapeCase& c : cases) {
    const Lexed lexed = Lex(c.source);
    EXPECT_TRUE(lexed.errors.empty()) << c.source;
    EXPECT_EQ(lexed.Kinds(), c.kinds) << c.source;
    std::vector<std::string> texts;
    for (const Tok& t : lexed.tokens) texts.push_back(t.text);
    EXPECT_EQ(texts, c.texts) << c.source;
  }
}

// Each symbol takes as many characters as still form one symbol, and the rest starts the next:
// "<<>>>=" splits into "<", "<>", ">" and ">=". The blanks in "( *)" and "/ /" matter, because
// without them the characters would open a comment.
TEST(PascalTokenizer, SymbolsTakeTheLongestSpelling) {
  ExpectShapes({
      {";,.:()[]", {tkSemicolon, tkComma, tkPeriod, tkColon, tkOpenParen, tkCloseParen, tkOpenBracket, tkCloseBracket},
       {"", "", "", "", "", "", "", ""}},
      {":= = <> > >= < <=", {tkAssign, tkEqual, tkNotEqual, tkGreater, tkGreaterEqual, tkLess, tkLessEqual},
       {"", "", "", "", "", "", ""}},
      {"+-/*@^..", {tkPlus, tkMinus, tkSlash, tkStar, tkAt, tkCaret, tkDotDot}, {"", "", "", "", "", "", ""}},
      {"::=<<>>>=...", {tkColon, tkAssign, tkLess, tkNotEqual, tkGreater, tkGreaterEqual, tkDotDot, tkPeriod},
       {"", "", "", "", "", "", "", ""}},
      {"a:=b", {tkIdentifier, tkAssign, tkIdentifier}, {"A", "", "B"}},
      {"( *)", {tkOpenParen, tkStar, tkCloseParen}, {"", "", ""}},
      {"/ /", {tkSlash, tkSlash}, {"", ""}},
  });
}

// A period followed by another period is no fraction, so "1..10" stays a range of two integers. An
// exponent counts only if a digit follows; otherwise the number ends before the letter, and "2E+"
// becomes 2, the identifier E and a plus. A lone "$" is still a hex token and is rejected only
// when its value is read.
TEST(PascalTokenizer, NumbersStopWhereTheirSyntaxEnds) {
  ExpectShapes({
      {"1..10", {tkIntegerLiteral, tkDotDot, tkIntegerLiteral}, {"1", "", "10"}},
      {"3.14e-2 2E5 1e+7", {tkRealLiteral, tkRealLiteral, tkRealLiteral}, {"3.14e-2", "2E5", "1e+7"}},
      {"2E", {tkIntegerLiteral, tkIdentifier}, {"2", "E"}},
      {"2E+", {tkIntegerLiteral, tkIdentifier, tkPlus}, {"2", "E", ""}},
      {"2e-x", {tkIntegerLiteral, tkIdentifier, tkMinus, tkIdentifier}, {"2", "E", "", "X"}},
      {"1.;", {tkRealLiteral, tkSemicolon}, {"1.", ""}},
      {"1.e5", {tkRealLiteral}, {"1.e5"}},
      {"1.5E", {tkRealLiteral, tkIdentifier}, {"1.5", "E"}},
      {"1.2.3", {tkRealLiteral, tkPeriod, tkIntegerLiteral}, {"1.2", "", "3"}},
      {"12abc", {tkIntegerLiteral, tkIdentifier}, {"12", "ABC"}},
      {"007", {tkIntegerLiteral}, {"007"}},
      {"$1fA $ $G", {tkHexLiteral, tkHexLiteral, tkHexLiteral, tkIdentifier}, {"$1fA", "$", "$", "G"}},
  });
}

// Quotes, doubled quotes and the "#" stay in the token text; ReadStringConstant resolves them
// later. Adjacent pieces are separate tokens here. A code without digits, "#" or "#$", still scans
// as a token before a semicolon or the end, so the missing value has to be caught by the reader.
TEST(PascalTokenizer, StringsAndCharacterCodesKeepTheirRawText) {
  ExpectShapes({
      {"'It''s'", {tkStringLiteral}, {"'It''s'"}},
      {"'' ''''", {tkStringLiteral, tkStringLiteral}, {"''", "''''"}},
      {"'a{b}(*c*)//d'", {tkStringLiteral}, {"'a{b}(*c*)//d'"}},
      {"'\x80\xff'", {tkStringLiteral}, {"'\x80\xff'"}},
      {"#13#10", {tkCharCode, tkCharCode}, {"#13", "#10"}},
      {"'a'#9'b'", {tkStringLiteral, tkCharCode, tkStringLiteral}, {"'a'", "#9", "'b'"}},
      {"#$0Dx", {tkCharCode, tkIdentifier}, {"#$0D", "X"}},
      {"#$263A#$", {tkCharCode, tkCharCode}, {"#$263A", "#$"}},
      {"#;", {tkCharCode, tkSemicolon}, {"#", ""}},
  });
}

TEST(PascalTokenizer, CommentsAndWhitespaceAreSkippedUnlessKept) {
  // No blank separates a, b and c from the comments next to them, so a comment must end an
  // identifier by itself. The block comment holds a line break to show that it may span rows.
  const char* source = "a{x}\t(*y\r\n*)//z\r\nb(*)c";
  const Lexed skipped = Lex(source);
  ASSERT_EQ(skipped.Kinds(), (std::vector<TokenKind>{tkIdentifier, tkIdentifier, tkIdentifier}));
  // If the star of "(*)" did not serve both the opening and the closing, c would be swallowed by
  // an open comment.
  EXPECT_EQ(skipped.tokens[2].text, "C") << "\"(*)\" is a whole comment";

  const Lexed comments = Lex(source, true, false);
  ASSERT_EQ(comments.Kinds(), (std::vector<TokenKind>{tkIdentifier, tkComment, tkComment, tkComment, tkIdentifier,
                                                      tkComment, tkIdentifier}));
  EXPECT_EQ(comments.tokens[1].text, "{x}");
  EXPECT_EQ(comments.tokens[2].text, "(*y\r\n*)");
  EXPECT_EQ(comments.tokens[3].text, "//z") << "a line comment ends before its line break";
  EXPECT_EQ(comments.tokens[5].raw, "(*)");

  const Lexed all = Lex(source, true, true);
  ASSERT_EQ(all.Kinds(), (std::vector<TokenKind>{tkIdentifier, tkComment, tkWhitespace, tkComment, tkComment,
                                                 tkWhitespace, tkIdentifier, tkComment, tkIdentifier}));
  EXPECT_EQ(all.tokens[2].text, "\t");
  EXPECT_EQ(all.tokens[5].text, "\r\n");
  EXPECT_EQ(all.tokens[5].raw, "\r\n");

  // A run of blanks and line breaks is one whitespace token, not one token per character or per
  // row.
  const Lexed whitespace = Lex(" a  \n b", false, true);
  ASSERT_EQ(whitespace.Kinds(), (std::vector<TokenKind>{tkWhitespace, tkIdentifier, tkWhitespace, tkIdentifier}));
  EXPECT_EQ(whitespace.tokens[2].text, "  \n ");
}

// ---- Positions --------------------------------------------------------------------------------

TEST(PascalTokenizer, RowsAndColumnsOverEveryKindOfLineBreak) {
  // CR LF is one break, and a lone CR or LF is one too, so both "\r\r\n" and "\n\r" make two and
  // put c on row 3. A tab takes one column: in "\tif  c" the tab is column 1, "if" 2 and 3, the
  // blanks 4 and 5, c 6. Breaks inside comments count as well.
  struct Case {
    const char* source;
    std::int32_t row, col;  // of the last token
  };
  const Case cases[] = {
      {"a\r\nb\nc", 3, 1},           {"a\nb\rc", 3, 1},         {"a\rb\r\nc", 3, 1},
      {"a\r\r\nc", 3, 1},            {"a\n\rc", 3, 1},          {"a\n\nc", 3, 1},
      {"x\r\n\tif  c", 2, 6},        {"{\n\n}c", 3, 2},         {"{\r\n}  c", 2, 4},
      {"(*\r*)(*\n*)c", 3, 3},       {"a//x\r\nc", 2, 1},       {"a//x\rc", 2, 1},
      {"'{'\nc", 2, 1},              {"  c", 1, 3},             {"c", 1, 1},
  };
  for (const Case& c : cases) {
    const Lexed lexed = Lex(c.source);
    // back() on an empty vector is undefined, so the case must stop here if nothing was scanned.
    ASSERT_FALSE(lexed.tokens.empty()) << c.source;
    EXPECT_EQ(lexed.tokens.back().row, c.row) << c.source;
    EXPECT_EQ(lexed.tokens.back().col, c.col) << c.source;
  }
  // Every token of a small program, with its byte offset.
  const Lexed lexed = Lex("begin\r\n  x := 1;\nend.");
  // Each entry is offset, row, column. CR LF adds two bytes but one row: "begin" fills 0 to 4, the
  // break 5 and 6, two blanks 7 and 8, so x is at 9 on row 2.
  const std::vector<std::vector<int>> expected = {{0, 1, 1}, {9, 2, 3}, {11, 2, 5}, {14, 2, 8}, {15, 2, 9},
                                                  {17, 3, 1}, {20, 3, 4}};
  ASSERT_EQ(lexed.tokens.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lexed.tokens[i].offset, expected[i][0]) << i;
    EXPECT_EQ(lexed.tokens[i].row, expected[i][1]) << i;
    EXPECT_EQ(lexed.tokens[i].col, expected[i][2]) << i;
  }
}

TEST(PascalTokenizer, KeptMultiLineTokensReportWhereTheyStart) {
  const Lexed lexed = Lex("a {one\r\ntwo\n} b\n\n c", true, true);
  ASSERT_EQ(lexed.Kinds(), (std::vector<TokenKind>{tkIdentifier, tkWhitespace, tkComment, tkWhitespace, tkIdentifier,
                                                   tkWhitespace, tkIdentifier}));
  // A token keeps its starting row although scanning it moves on: the comment starts on row 1, but
  // its closing brace is on row 3, so the blank after it is at row 3, column 2. The two breaks
  // after b then put c on row 5.
  const std::vector<std::pair<int, int>> rowCol = {{1, 1}, {1, 2}, {1, 3}, {3, 2}, {3, 3}, {3, 4}, {5, 2}};
  for (std::size_t i = 0; i < rowCol.size(); ++i) {
    EXPECT_EQ(lexed.tokens[i].row, rowCol[i].first) << i;
    EXPECT_EQ(lexed.tokens[i].col, rowCol[i].second) << i;
  }
}

// ---- Scan errors ------------------------------------------------------------------------------

TEST(PascalTokenizer, ScanErrorsStopAtTheStartOfTheBadToken) {
  struct Case {
    const char* source;
    ScanErrorKind kind;
    std::int32_t offset, row, col;
    std::size_t tokensBefore;
  };
  // The reported place is where the token begins, however far the search went: the comment opened
  // on row 2 is reported there although two more breaks were read. In "'It''" the last two quotes
  // stand for one quote character, so the string is still open. A line break also leaves a string
  // unterminated. After "#", a letter or "_" directly behind the decimal digits, or in their
  // place, is malformed.
  const Case cases[] = {
      {"a { never closed", ScanErrorKind::kUnterminatedComment, 2, 1, 3, 1},
      {"a\n  {\r\n\r\n", ScanErrorKind::kUnterminatedComment, 4, 2, 3, 1},
      {"(* x *", ScanErrorKind::kUnterminatedComment, 0, 1, 1, 0},
      {"(*", ScanErrorKind::kUnterminatedComment, 0, 1, 1, 0},
      {"x := 'abc\ny';", ScanErrorKind::kUnterminatedString, 5, 1, 6, 2},
      {"'abc\r'", ScanErrorKind::kUnterminatedString, 0, 1, 1, 0},
      {"'It''", ScanErrorKind::kUnterminatedString, 0, 1, 1, 0},
      {"c := #12x", ScanErrorKind::kMalformedCharCode, 5, 1, 6, 2},
      {"#_", ScanErrorKind::kMalformedCharCode, 0, 1, 1, 0},
      {"#x", ScanErrorKind::kMalformedCharCode, 0, 1, 1, 0},
      {"a ! b", ScanErrorKind::kInvalidCharacter, 2, 1, 3, 1},
      {"\"s\"", ScanErrorKind::kInvalidCharacter, 0, 1, 1, 0},
      {"a\r\n}", ScanErrorKind::kInvalidCharacter, 3, 2, 1, 1},
      {"%", ScanErrorKind::kInvalidCharacter, 0, 1, 1, 0},
      {"\\", ScanErrorKind::kInvalidCharacter, 0, 1, 1, 0},
      {"\x01", ScanErrorKind::kInvalidCharacter, 0, 1, 1, 0},
      {"x\xc3\xa4", ScanErrorKind::kInvalidCharacter, 1, 1, 2, 1},
  };
  for (const Case& c : cases) {
    const Lexed lexed = Lex(c.source);
    // Stops the test before errors[0] is read from an empty vector.
    ASSERT_EQ(lexed.errors.size(), 1u) << c.source;
    EXPECT_EQ(lexed.errors[0].kind, c.kind) << c.source;
    EXPECT_EQ(lexed.errors[0].offset, c.offset) << c.source;
    EXPECT_EQ(lexed.errors[0].row, c.row) << c.source;
    EXPECT_EQ(lexed.errors[0].col, c.col) << c.source;
    EXPECT_EQ(lexed.tokens.size(), c.tokensBefore) << c.source;
  }
  // Every byte that starts no token is the same error.
  for (int b = 1; b < 256; ++b) {
    const char ch = static_cast<char>(b);
    // The loop starts at 1 because a zero byte ends the text without an error. Blanks and token
    // starters are passed over; a lone quote or "{" would report an unterminated string or comment
    // instead.
    if (std::string_view("\t\n\r '#$(){}*+,-./:;<=>@[]^_").find(ch) != std::string_view::npos) continue;
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) continue;
    const Lexed lexed = Lex(std::string(1, ch));
    ASSERT_EQ(lexed.errors.size(), 1u) << b;
    EXPECT_EQ(lexed.errors[0].kind, ScanErrorKind::kInvalidCharacter) << b;
  }
}

TEST(PascalTokenizer, ErrorLeavesTheTokenizerAtTheBadTokenWithoutACallback) {
  TPSPascalParser parser;
  parser.LoadText("ab 'cd");
  EXPECT_EQ(parser.TokenKind(), tkIdentifier);
  parser.Advance();  // no handler installed: the error only ends the text
  EXPECT_EQ(parser.TokenKind(), tkEndOfText);
  EXPECT_EQ(parser.TokenOffset(), 3);
  EXPECT_EQ(parser.TokenLength(), 0);
  EXPECT_TRUE(parser.TokenText().empty());
  EXPECT_TRUE(parser.RawTokenText().empty());
  // Reading on meets the same bad token again and reports it again.
  int calls = 0;
  parser.SetOnScanError([&calls](TPSPascalParser& p, ScanErrorKind kind) {
    ++calls;
    EXPECT_EQ(kind, ScanErrorKind::kUnterminatedString);
    EXPECT_EQ(p.TokenOffset(), 3);
  });
  // An error does not move the parser past the bad bytes, so this call scans from the quote at
  // offset 3 again. A caller that kept advancing would get the same error each time and must stop
  // at end of text.
  parser.Advance();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(parser.TokenOffset(), 3);
}

// ---- Text bounds and state ----------------------------------------------------------------------

TEST(PascalTokenizer, TextAfterAZeroByteIsIgnored) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes behind the zero; a plain character pointer would be cut there
  // before the tokenizer saw them. The "!" would be an invalid character if it were read.
  EXPECT_EQ(Lex("a\0b !"s).Kinds(), (std::vector<TokenKind>{tkIdentifier}));
  EXPECT_TRUE(Lex("\0abc"s).tokens.empty());
  // The closing quote lies behind the zero byte and therefore does not count.
  const Lexed inString = Lex("'ab\0cd'"s);
  ASSERT_EQ(inString.errors.size(), 1u);
  EXPECT_EQ(inString.errors[0].kind, ScanErrorKind::kUnterminatedString);
  const Lexed inComment = Lex("{ab\0}"s);
  ASSERT_EQ(inComment.errors.size(), 1u);
  EXPECT_EQ(inComment.errors[0].kind, ScanErrorKind::kUnterminatedComment);
  EXPECT_EQ(Lex("x//\0\nrest"s).Kinds(), (std::vector<TokenKind>{tkIdentifier}));
}

TEST(PascalTokenizer, EndOfTextBeforeLoadingAndAfterTheLastToken) {
  TPSPascalParser parser;
  parser.Advance();
  EXPECT_EQ(parser.TokenKind(), tkEndOfText);
  EXPECT_EQ(parser.TokenOffset(), 0);

  // The trailing blank is skipped on the way to the end, so the final offset is 4, the size of the
  // text, and further calls leave it there.
  parser.LoadText("x\ny ");
  parser.Advance();
  EXPECT_EQ(parser.TokenRow(), 2);
  parser.Advance();
  EXPECT_EQ(parser.TokenKind(), tkEndOfText);
  EXPECT_EQ(parser.TokenOffset(), 4);
  parser.Advance();
  EXPECT_EQ(parser.TokenKind(), tkEndOfText);
  EXPECT_EQ(parser.TokenOffset(), 4);

  // Loading again starts over at row 1 with the first token current.
  parser.LoadText("  z");
  EXPECT_EQ(parser.TokenKind(), tkIdentifier);
  EXPECT_EQ(parser.TokenText(), "Z");
  EXPECT_EQ(parser.TokenRow(), 1);
  EXPECT_EQ(parser.TokenColumn(), 3);
}

// ---- Hostile input ------------------------------------------------------------------------------

// Walks the whole text and checks that tokens move forward and stay inside it.
void ExpectSaneWalk(const std::string& text, std::size_t maxTokens) {
  TPSPascalParser parser;
  // Comments and whitespace are kept so that their offsets and lengths are checked too.
  parser.SetKeepComments(true);
  parser.SetKeepWhitespace(true);
  bool failed = false;
  parser.SetOnScanError([&failed](TPSPascalParser&, ScanErrorKind kind) {
    EXPECT_NE(kind, ScanErrorKind::kNone);
    failed = true;
  });
  parser.LoadText(text);
  std::size_t tokens = 0;
  // Starts below 0 so that a first token at offset 0 passes the strict comparison.
  std::int32_t last = -1;
  while (parser.TokenKind() != tkEndOfText) {
    // Each token takes at least one byte, so a text of n bytes has at most n tokens; the caller
    // passes n + 1, and a walk that never ends fails here. The ASSERT macros return from the
    // enclosing function, which must therefore return void.
    ASSERT_LT(++tokens, maxTokens);
    ASSERT_GT(parser.TokenOffset(), last);
    ASSERT_GT(parser.TokenLength(), 0);
    ASSERT_LE(std::size_t(parser.TokenOffset()) + std::size_t(parser.TokenLength()), text.size());
    ASSERT_GE(parser.TokenRow(), 1);
    ASSERT_GE(parser.TokenColumn(), 1);
    last = parser.TokenOffset();
    parser.Advance();
  }
  // After an error the parser stays at the bad token, so the end cannot be compared. Without a
  // zero byte find returns npos, the largest size, and the minimum is the text size.
  if (!failed) {
    // Without an error the walk ends at the text's end or at its first zero byte.
    EXPECT_EQ(std::size_t(parser.TokenOffset()), std::min(text.size(), text.find('\0')));
  }
}

TEST(PascalTokenizer, RandomBytesNeverLeaveTheText) {
  // The fixed seed repeats the same texts on every run with one standard library; another library
  // may map the numbers to ranges differently.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  // Values 0 to 11 of 16 choose from pieces, so about three bytes in four can build tokens and the
  // rest are arbitrary.
  std::uniform_int_distribution<int> pick(0, 15);
  const std::string pieces = "'{}(*)/#$.:<>\r\n 0e9aZ_";
  for (int round = 0; round < 300; ++round) {
    std::string text(static_cast<std::size_t>(1 + round * 7), ' ');
    for (char& c : text) {
      // Mostly bytes that build tokens, so walks go beyond the first byte.
      c = pick(random) < 12 ? pieces[static_cast<std::size_t>(byte(random)) % pieces.size()] : static_cast<char>(byte(random));
    }
    ExpectSaneWalk(text, text.size() + 1);
  }
}

TEST(PascalTokenizer, OneMegabyteIdentifierIsOneToken) {
  std::string name(1u << 20, 'q');
  // An underscore and a digit inside the name must not end it.
  name[12345] = '_';
  name[54321] = '7';
  TPSPascalParser parser;
  parser.LoadText(name + ";");
  ASSERT_EQ(parser.TokenKind(), tkIdentifier);
  EXPECT_EQ(parser.TokenLength(), 1 << 20);
  EXPECT_EQ(parser.RawTokenText(), name);
  EXPECT_EQ(parser.TokenText(), UpperName(name));
  parser.Advance();
  EXPECT_EQ(parser.TokenKind(), tkSemicolon);
  EXPECT_EQ(parser.TokenColumn(), (1 << 20) + 1);
}

TEST(PascalTokenizer, UnterminatedTokensAtTheEndOfALargeText) {
  std::string body;
  // Each line gives six tokens, x, :=, x, +, 1 and the semicolon, since the comment is skipped. It
  // is 22 bytes long, so the tail starts at offset 440000, row 20001, column 1.
  for (int i = 0; i < 20000; ++i) body += "x := x + 1; { step }\r\n";
  const std::int32_t rows = 20001;
  struct Case {
    const char* tail;
    ScanErrorKind kind;
  };
  const Case cases[] = {{"{ open", ScanErrorKind::kUnterminatedComment},
                        {"(* open\r\n\r\n", ScanErrorKind::kUnterminatedComment},
                        {"'open", ScanErrorKind::kUnterminatedString},
                        {"'open\n'", ScanErrorKind::kUnterminatedString}};
  for (const Case& c : cases) {
    // Two of the tails hold further line breaks, which must not shift the reported row.
    const Lexed lexed = Lex(body + c.tail);
    ASSERT_EQ(lexed.errors.size(), 1u) << c.tail;
    EXPECT_EQ(lexed.errors[0].kind, c.kind) << c.tail;
    EXPECT_EQ(std::size_t(lexed.errors[0].offset), body.size()) << c.tail;
    EXPECT_EQ(lexed.errors[0].row, rows) << c.tail;
    EXPECT_EQ(lexed.errors[0].col, 1) << c.tail;
    EXPECT_EQ(lexed.tokens.size(), 20000u * 6) << c.tail;
  }
}

// ---- Literal values -----------------------------------------------------------------------------

TEST(PascalLiteralValues, IntegersGetTheTypeOfTheirRange) {
  struct Case {
    const char* text;
    LiteralStatus status;
    std::int64_t value;
    BaseType type;
  };
  // The smallest fitting type wins: up to 2147483647 btS32, up to 4294967295 btU32, above that
  // btS64. Hex digits fill a 64-bit pattern that is then read as signed, so sixteen F digits give
  // -1 and btS32, while a decimal above INT64_MAX is a math error. Leading zeros do not count
  // towards the limit.
  const Case cases[] = {
      {"0", LiteralStatus::kOk, 0, btS32},
      {"999999999", LiteralStatus::kOk, 999999999, btS32},    // the longest text read without overflow tests
      {"1000000000", LiteralStatus::kOk, 1000000000, btS32},  // the shortest one read with them
      {"12345678a", LiteralStatus::kSyntaxError, 0, btS32},
      {"2147483647", LiteralStatus::kOk, 2147483647, btS32},
      {"2147483648", LiteralStatus::kOk, 2147483648LL, btU32},
      {"4294967295", LiteralStatus::kOk, 4294967295LL, btU32},
      {"4294967296", LiteralStatus::kOk, 4294967296LL, btS64},
      {"9223372036854775807", LiteralStatus::kOk, INT64_MAX, btS64},
      {"000000000000000000000000042", LiteralStatus::kOk, 42, btS32},
      {"9223372036854775808", LiteralStatus::kMathError, 0, btS32},
      {"18446744073709551616", LiteralStatus::kMathError, 0, btS32},
      {"99999999999999999999999999", LiteralStatus::kMathError, 0, btS32},
      {"$7fFFffFF", LiteralStatus::kOk, 2147483647, btS32},
      {"$80000000", LiteralStatus::kOk, 2147483648LL, btU32},
      {"$FFFFFFFF", LiteralStatus::kOk, 4294967295LL, btU32},
      {"$100000000", LiteralStatus::kOk, 4294967296LL, btS64},
      {"$8000000000000000", LiteralStatus::kOk, INT64_MIN, btS64},
      {"$FFFFFFFFFFFFFFFF", LiteralStatus::kOk, -1, btS32},
      {"$00000000000000000001", LiteralStatus::kOk, 1, btS32},
      {"$10000000000000000", LiteralStatus::kMathError, 0, btS32},
      {"$", LiteralStatus::kSyntaxError, 0, btS32},
      {"", LiteralStatus::kSyntaxError, 0, btS32},
      {"12a", LiteralStatus::kSyntaxError, 0, btS32},
      {"-1", LiteralStatus::kSyntaxError, 0, btS32},
  };
  for (const Case& c : cases) {
    // Starts from values no case expects together, so a failed read must set 0 and btS32 itself.
    IntegerLiteral literal{123, btU32};
    EXPECT_EQ(ReadIntegerLiteral(c.text, literal), c.status) << c.text;
    EXPECT_EQ(literal.value, c.value) << c.text;
    EXPECT_EQ(literal.type, c.type) << c.text;
  }
}

TEST(PascalLiteralValues, RealsAreExtended) {
  struct Case {
    const char* text;
    LiteralStatus status;
    long double value;
  };
  // Needs a long double with at least the range of the 80-bit format, which ends near 1.19e4932; a
  // double ends near 1.8e308. Too large a number is a math error, while too small a one quietly
  // becomes 0. The whole text must be a number that starts with a digit, so "inf", which strtold
  // accepts, is refused.
  const Case cases[] = {
      {"3.14e-2", LiteralStatus::kOk, 3.14e-2L},
      {"2E5", LiteralStatus::kOk, 2e5L},
      {"1.", LiteralStatus::kOk, 1.0L},
      {"1.e5", LiteralStatus::kOk, 1e5L},
      {"0.1", LiteralStatus::kOk, 0.1L},  // not the double 0.1 widened
      {"1.18e4932", LiteralStatus::kOk, 1.18e4932L},
      {"1e5000", LiteralStatus::kMathError, 0},
      {"1e-5000", LiteralStatus::kOk, 0},
      {"e5", LiteralStatus::kSyntaxError, 0},
      {"1e", LiteralStatus::kSyntaxError, 0},
      {"1.5x", LiteralStatus::kSyntaxError, 0},
      {"inf", LiteralStatus::kSyntaxError, 0},
  };
  for (const Case& c : cases) {
    long double value = 7;
    EXPECT_EQ(ReadRealLiteral(c.text, value), c.status) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  long double tiny = 0;
  // 1e-4940 is below the smallest normal 80-bit value, about 3.4e-4932, and must not be flushed to
  // 0.
  ASSERT_EQ(ReadRealLiteral("1e-4940", tiny), LiteralStatus::kOk);
  EXPECT_GT(tiny, 0.0L) << "a denormal Extended is kept";
}

TEST(PascalLiteralValues, CharacterCodes) {
  struct Case {
    const char* text;
    LiteralStatus status;
    std::uint32_t code;
  };
  // A code is one 16-bit unit, so 65535 is the last valid value and 65536 a math error. Leading
  // zeros are harmless, and the "#" is required.
  const Case cases[] = {
      {"#65", LiteralStatus::kOk, 65},           {"#0", LiteralStatus::kOk, 0},
      {"#$263a", LiteralStatus::kOk, 0x263A},    {"#65535", LiteralStatus::kOk, 65535},
      {"#$FFFF", LiteralStatus::kOk, 0xFFFF},    {"#0000065", LiteralStatus::kOk, 65},
      {"#65536", LiteralStatus::kMathError, 0},  {"#$10000", LiteralStatus::kMathError, 0},
      {"#99999999999999999999999", LiteralStatus::kMathError, 0},
      {"#", LiteralStatus::kSyntaxError, 0},     {"#$", LiteralStatus::kSyntaxError, 0},
      {"65", LiteralStatus::kSyntaxError, 0},
  };
  for (const Case& c : cases) {
    // A failed read must overwrite this 99 with 0.
    std::uint32_t code = 99;
    EXPECT_EQ(ReadCharCode(c.text, code), c.status) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
}

TEST(PascalLiteralValues, StringConstantsJoinStringAndCodeTokens) {
  struct Case {
    const char* source;
    LiteralStatus status;
    BaseType type;
    std::string narrow;
    std::u16string wide;
    std::int32_t stopOffset;  // where the tokenizer is left
  };
  // One character gives a char type; none or several give a string type. A code above 255 makes
  // the whole constant wide, and string bytes around it are then decoded as UTF-8; without one,
  // the two bytes of an accented letter stay a narrow string of length 2. Two string tokens may
  // not meet without a code between them. On failure the constant keeps what was joined so far and
  // the parser stays on the offending token.
  const Case cases[] = {
      {"'It''s'", LiteralStatus::kOk, btString, "It's", u"", 7},
      {"#13#10;", LiteralStatus::kOk, btString, "\r\n", u"", 6},
      {"'a'#9'b' + x", LiteralStatus::kOk, btString, "a\tb", u"", 9},
      {"'a' {c} #9 (*d*) 'b'", LiteralStatus::kOk, btString, "a\tb", u"", 20},
      {"#65", LiteralStatus::kOk, btChar, "A", u"", 3},
      {"''''", LiteralStatus::kOk, btChar, "'", u"", 4},
      {"''", LiteralStatus::kOk, btString, "", u"", 2},
      {"#233", LiteralStatus::kOk, btChar, "\xE9", u"", 4},
      {"'\xC3\xA9'", LiteralStatus::kOk, btString, "\xC3\xA9", u"", 4},
      {"#$263A", LiteralStatus::kOk, btWideChar, "", u"\u263A", 6},
      {"#256", LiteralStatus::kOk, btWideChar, "", u"\u0100", 4},
      {"'\xC3\xA9'#$263A#233", LiteralStatus::kOk, btUnicodeString, "", u"\u00E9\u263A\u00E9", 14},
      {"'a' 'b'", LiteralStatus::kSyntaxError, btChar, "a", u"", 4},
      {"'a'#9{x}'b' 'c'", LiteralStatus::kSyntaxError, btString, "a\tb", u"", 12},
      {"'a'#65536", LiteralStatus::kMathError, btChar, "a", u"", 3},
      {"'a'#$", LiteralStatus::kSyntaxError, btChar, "a", u"", 3},
      {"x", LiteralStatus::kSyntaxError, btString, "", u"", 0},
  };
  for (const Case& c : cases) {
    TPSPascalParser parser;
    parser.LoadText(c.source);
    StringConstant constant;
    EXPECT_EQ(ReadStringConstant(parser, constant), c.status) << c.source;
    EXPECT_EQ(constant.type, c.type) << c.source;
    // Every wide case has text, so a non-empty wide column also states the expected flag.
    EXPECT_EQ(constant.wide, !c.wide.empty()) << c.source;
    EXPECT_EQ(constant.narrow, c.narrow) << c.source;
    EXPECT_TRUE(constant.wideText == c.wide) << c.source;
    EXPECT_EQ(parser.TokenOffset(), c.stopOffset) << c.source;
  }
}

TEST(PascalLiteralValues, WideConstantsDecodeUtf8StringTokens) {
  // With the UTF-8 option every string token makes the constant wide.
  TPSPascalParser parser;
  parser.LoadText("'\xC3\xA9'");
  StringConstant constant;
  // The same source without the option is a narrow btString of two bytes; here it decodes to one
  // unit and becomes btWideChar.
  ASSERT_EQ(ReadStringConstant(parser, constant, true), LiteralStatus::kOk);
  EXPECT_EQ(constant.type, btWideChar);
  EXPECT_TRUE(constant.wideText == u"\u00E9");

  struct Case {
    const char* utf8;
    std::u16string units;
  };
  // Bytes that form no valid sequence are not dropped or replaced: each becomes the unit of the
  // same value, so C0 80 gives two units. U+1F600 lies above 16 bits and is split into D83D and
  // DE00.
  const Case cases[] = {
      {"abc", u"abc"},
      {"\xE2\x98\xBA", u"\u263A"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},        // a surrogate pair
      {"\xE9t\xE9", u"\u00E9t\u00E9"},           // stray bytes stand for themselves
      {"\xC0\x80", u"\u00C0\u0080"},             // an overlong zero is no character
      {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"},   // nor is an encoded surrogate
      {"\xE2\x98", u"\u00E2\u0098"},             // a cut sequence
  };
  for (const Case& c : cases) EXPECT_TRUE(DecodeUtf8(c.utf8) == c.units) << c.utf8;
}

}  // namespace
}  // namespace brn
