// TParser: the tokens of component text and its errors.
#include "platform/classes/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/class_errors.h"
#include "platform/classes/stream.h"

namespace brn {
namespace {

// "<kind>:<TokenString>" for each token up to the end.
std::vector<std::string> Tokens(const std::string& text) {
  TStringStream stream(text);
  TParser p(stream);
  std::vector<std::string> out;
  const char* kinds[] = {"eof", "sym", "str", "int", "float"};
  for (char t = p.Token(); t != TParser::toEOF; t = p.NextToken()) {
    const std::string kind = t >= 0 && t <= 4 ? kinds[static_cast<int>(t)] : std::string(1, t);
    out.push_back(kind + ":" + p.TokenString());
  }
  return out;
}

TEST(Parser, TokenKinds) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"object Form1: TForm", {"sym:object", "sym:Form1", ":::", "sym:TForm"}},
      {"Left = -12", {"sym:Left", "=:=", "int:-12"}},
      {"$1F 0", {"int:$1F", "int:0"}},
      {"1.5 2e3 3.25s", {"float:1.5", "float:2e3", "float:3.25"}},
      {"'it''s'#13#10'ok' 'x'", {"str:it's\r\nok", "str:x"}},
      {"#65#66", {"str:AB"}},
      {"(a, b)", {"(:(", "sym:a", ",:,", "sym:b", "):)"}},
      {"  \r\n\t ", {}},
      {"- x", {"-:-", "sym:x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(Parser, ValuesLinesAndPositions) {
  TStringStream stream("skip me\nWidth = 640\n  Ratio = 1.25\n  Caption = 'Hi'\n  Self.Child.Name\n  Font = 'x'");
  stream.SetPosition(8);  // the parser starts at the stream's position
  TParser p(stream);
  EXPECT_TRUE(p.TokenSymbolIs("WIDTH"));
  EXPECT_EQ(p.SourcePos(), 8);
  p.CheckTokenSymbol("width");
  EXPECT_EQ(p.NextToken(), '=');
  p.CheckToken('=');
  p.NextToken();
  EXPECT_EQ(p.TokenInt(), 640);
  EXPECT_EQ(p.TokenFloat(), 640.0L);
  p.NextToken();
  EXPECT_EQ(p.SourceLine(), 2);
  p.NextToken();
  p.NextToken();
  EXPECT_DOUBLE_EQ(static_cast<double>(p.TokenFloat()), 1.25);
  EXPECT_THROW(p.TokenInt(), EParserError);
  p.NextToken();
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(p.TokenString(), "Hi");
  p.NextToken();
  EXPECT_EQ(p.TokenComponentIdent(), "Self.Child.Name");
  EXPECT_EQ(p.NextToken(), TParser::toSymbol);
  EXPECT_EQ(p.TokenString(), "Font");
  EXPECT_EQ(p.SourceLine(), 5);  // lines count from the stream position
}

TEST(Parser, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    char check;
    std::string message;
  } cases[] = {
      {"\n\n123", TParser::toSymbol, "Identifier expected on line 3"},
      {"abc", TParser::toString, "String expected on line 1"},
      {"abc", TParser::toInteger, "Number expected on line 1"},
      {"abc", '=', "'=' expected on line 1"},
  };
  for (const auto& c : cases) {
    TStringStream stream(c.text);
    TParser p(stream);
    try {
      p.CheckToken(c.check);
      FAIL() << c.text;
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  for (const std::string bad : {"'open", "'a'#", "#300", "99999999999"}) {
    try {
      TStringStream stream(bad);
      TParser p(stream);
      p.TokenInt();
      FAIL() << bad;
    } catch (const EParserError&) {
    }
  }
  TStringStream stream("x");
  TParser p(stream);
  EXPECT_THROW(p.CheckTokenSymbol("y"), EParserError);
  EXPECT_THROW(p.ErrorStr("custom"), EParserError);
}

TEST(Parser, HexToBinaryWritesBytes) {
  TStringStream stream("{ 48656C 6C6F } rest");
  TParser p(stream);
  EXPECT_EQ(p.NextToken(), TParser::toInteger);  // "48656" reads as a number first
  TMemoryStream out;
  p.HexToBinary(out);
  EXPECT_EQ(out.Memory(), "Hello");
  EXPECT_EQ(p.Token(), '}');
}

}  // namespace
}  // namespace brn
