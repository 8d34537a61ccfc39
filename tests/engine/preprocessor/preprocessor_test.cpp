#include <gtest/gtest.h>

#include <map>

#include "engine/preprocessor/uPSPreProcessor.h"

namespace brn {
namespace {

using FileMap = std::map<std::string, std::string>;

// A preprocessor over in-memory files; "main" is the main file.
struct Files {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;  // "including>name" per request
  TPSPreProcessor pp;

  explicit Files(std::map<std::string, std::string> f) : files(std::move(f)) {
    pp.OnNeedFile = [this](TPSPreProcessor&, const std::string& from, std::string& name, std::string& out) {
      asked.push_back(from + ">" + name);
      auto it = files.find(name);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    };
  }
  std::string Run(std::vector<std::string> defines = {}) {
    pp.MainFileName = "main";
    pp.MainFile = files["main"];
    pp.Defines = std::move(defines);
    std::string out;
    pp.PreProcess("main", out);
    return out;
  }
  // The exception's text, or "" when the run succeeded.
  std::string Error(std::vector<std::string> defines = {}) {
    try {
      Run(std::move(defines));
    } catch (const EPSPreProcessor& e) {
      return e.what();
    }
    return "";
  }
};

TEST(PreProcessor, ConditionalsKeepPositionsByBlankingDroppedText) {
  // Each case names the text kept; everything else of the input becomes blanks of the same length.
  struct Case {
    std::string text;
    std::vector<std::string> defines;
    std::vector<std::string> kept;  // pieces of text that survive, in order
  };
  const Case cases[] = {
      {"{$IFDEF X} a {$ELSE} b {$ENDIF}", {}, {" b "}},
      {"{$IFDEF X} a {$ELSE} b {$ENDIF}", {"x"}, {" a "}},
      {"{$IFNDEF X}a{$ENDIF}", {}, {"a"}},
      {"{$IFNDEF X}a{$ENDIF}", {"X"}, {}},
      // DEFINE and UNDEF act in order; symbols ignore case.
      {"{$DEFINE y}{$IFDEF Y}a{$ENDIF}{$UNDEF Y}{$IFDEF y}b{$ENDIF}", {}, {"a"}},
      // An ELSE inside an inactive region stays inactive; a DEFINE there does nothing.
      {"{$IFDEF N}{$IFDEF M}{$ELSE}{$DEFINE Z}c{$ENDIF}{$ENDIF}{$IFDEF Z}z{$ENDIF}", {}, {}},
      {"{$IFDEF N}{$ELSE}{$IFDEF M}m{$ELSE}e{$ENDIF}{$ENDIF}", {}, {"e"}},
      // Line breaks inside dropped text become blanks too; comments and strings pass unchanged.
      {"{$IFDEF N}a\r\nb{$ENDIF}'{$X}'(*{$Y*)//{$Z}\n", {}, {"'{$X}'(*{$Y*)//{$Z}\n"}},
  };
  for (const auto& c : cases) {
    Files f(FileMap{{"main", c.text}});
    std::string expected(c.text.size(), ' ');
    std::size_t from = 0;
    for (const auto& piece : c.kept) {
      from = c.text.find(piece, from);
      ASSERT_NE(from, std::string::npos);
      expected.replace(from, piece.size(), piece);
      from += piece.size();
    }
    EXPECT_EQ(f.Run(c.defines), expected) << c.text;
  }
}

TEST(PreProcessor, DirectiveErrorsNameTheirLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a\n  {$ENDIF}", "No IFDEF for ENDIF at 2:3"},
      {"{$DEFINE A B}", "Too many parameters at 1:1"},
      {"x {$IFDEF A B}{$ENDIF}", "Too many parameters at 1:3"},
      {"{$IFDEF A}{$ELSE B}{$ENDIF}", "Too many parameters at 1:11"},
      {"\r\n\r\n{$ELSE}", "No IFDEF for ELSE at 3:1"},
      {"{$IFDEF A}{$ELSE}\n{$ELSE}{$ENDIF}", "Can't use ELSE twice at 2:1"},
      {"{$IFDEF A}\n{$IFDEF B}{$ENDIF}", "Define not closed"},
      {"(* {$IFDEF A} *) {$FOO bar}", "Unknown compiler directives at 1:18"},
      {"{$IFDEF A}{$FOO}{$ENDIF}", "Unknown compiler directives at 1:11"},  // also where inactive
      {"{$I missing.inc}", "Unable to find file 'missing.inc' used from 'main'"},
      {"{$IFDEF A}{$I missing.inc}{$ENDIF}{$DEFINE A}", ""},  // inactive: never asked for
      {"{$DEFINE  A  }{$IFDEF A}{$ENDIF}", ""},                // blanks around one parameter are fine
      {"{$i-ish}", "Unknown compiler directives at 1:1"},      // not an include
  };
  for (const auto& c : cases) {
    Files f(FileMap{{"main", c.text}});
    EXPECT_EQ(f.Error(), c.error) << c.text;
  }
}

TEST(PreProcessor, UnclosedIfdefIsReportedAtTheInnermostOpenDirective) {
  Files f(FileMap{{"main", "{$IFDEF A}\n  {$IFDEF B}{$ENDIF}\n {$IFNDEF C}"}});
  try {
    f.Run();
    FAIL();
  } catch (const EPSPreProcessor& e) {
    EXPECT_STREQ(e.what(), "Define not closed");
    EXPECT_EQ(e.FileName(), "main");
    EXPECT_EQ(e.Row(), 3u);
    EXPECT_EQ(e.Col(), 2u);
  }
}

TEST(PreProcessor, IncludesInsertTextAndMapPositionsBack) {
  Files f(FileMap{{"main", "ab\n{$I inc}cd\n{$INCLUDE inc}e"}, {"inc", "x\r\nyy"}});
  const std::string out = f.Run();
  EXPECT_EQ(out, "ab\n" "x\r\nyy" + std::string(8, ' ') + "cd\n" "x\r\nyy" + std::string(14, ' ') + "e");
  EXPECT_EQ(f.asked, (std::vector<std::string>{"main>inc", "main>inc"}));

  struct Case {
    std::size_t pos;
    const char* file;
    std::uint32_t row, col, offset;
  };
  const Case cases[] = {
      {0, "main", 1, 1, 0},     {3, "inc", 1, 1, 0},       {6, "inc", 2, 1, 3},
      {7, "inc", 2, 2, 4},      {out.find("cd"), "main", 2, 9, 11},
      {out.rfind("yy") + 1, "inc", 2, 2, 4},  // the last line of an included file
      {out.size() - 1, "main", 3, 15, 28},    // the last line of the main file
      {out.size(), "main", 3, 16, 29},        // the end of the text
  };
  for (const auto& c : cases) {
    TPSLineInfoResults r;
    ASSERT_TRUE(f.pp.MapPosition(static_cast<std::uint32_t>(c.pos), r)) << c.pos;
    EXPECT_EQ(r.name, c.file) << c.pos;
    EXPECT_EQ(r.row, c.row) << c.pos;
    EXPECT_EQ(r.col, c.col) << c.pos;
    EXPECT_EQ(r.pos, c.offset) << c.pos;
  }
}

TEST(PreProcessor, IncludeDepthLimitAndCycles) {
  // main includes f1, f1 includes f2, ...: level 20 is allowed, level 21 is not.
  auto chain = [](int levels) {
    std::map<std::string, std::string> files{{"main", "{$I f1}"}};
    for (int i = 1; i <= levels; ++i)
      files["f" + std::to_string(i)] = i < levels ? "{$I f" + std::to_string(i + 1) + "}" : "end";
    return files;
  };
  Files ok(chain(20));
  EXPECT_EQ(ok.Error(), "");
  Files deep(chain(21));
  EXPECT_EQ(deep.Error(), "Too many nested include files while processing 'f21' from 'f20'");

  Files cycle(FileMap{{"main", "{$I a}"}, {"a", "{$I b}"}, {"b", "{$I a}"}});
  EXPECT_EQ(cycle.Error(), "Too many nested include files while processing 'a' from 'b'");
  Files self(FileMap{{"main", "x{$I main}"}});  // the main file's name gives the main text, again and again
  EXPECT_EQ(self.Error(), "Too many nested include files while processing 'main' from 'main'");

  // Includes that multiply stop at a limit instead of exhausting memory.
  std::map<std::string, std::string> doubling{{"main", "{$I d0}"}};
  for (int i = 0; i < 18; ++i)
    doubling["d" + std::to_string(i)] = "{$I d" + std::to_string(i + 1) + "}{$I d" + std::to_string(i + 1) + "}";
  doubling["d18"] = "";
  Files bomb(doubling);
  EXPECT_NE(bomb.Error().find("Preprocessed text too large"), std::string::npos);
}

// The two size limits, each exactly at its edge: the number of includes of one run, and the
// joined text growing past kMaxOutputSize through includes that are each small enough.
TEST(PreProcessor, IncludeCountAndOutputSizeLimits) {
  auto includes = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "{$I e}";
    return text;
  };
  Files most(FileMap{{"main", includes(TPSPreProcessor::kMaxIncludeCount)}, {"e", ""}});
  EXPECT_EQ(most.Error(), "");
  Files tooMany(FileMap{{"main", includes(TPSPreProcessor::kMaxIncludeCount + 1)}, {"e", ""}});
  EXPECT_EQ(tooMany.Error(), "Preprocessed text too large while processing 'e' from 'main'");

  const std::size_t eighth = TPSPreProcessor::kMaxOutputSize / 8;
  Files fits(FileMap{{"main", includes(8)}, {"e", std::string(eighth - 6, ' ')}});
  EXPECT_EQ(fits.Error(), "");
  Files grows(FileMap{{"main", includes(9)}, {"e", std::string(eighth, ' ')}});
  EXPECT_EQ(grows.Error(), "Preprocessed text too large while processing 'e' from 'main'");
}

TEST(PreProcessor, DirectiveHooksCanTakeOverDirectives) {
  Files f(FileMap{{"main", "{$IFDEF A}{$MODE x}{$ENDIF}{$DEFINE B}{$IFDEF B}b{$ENDIF}"}});
  std::vector<std::string> seen;
  f.pp.OnProcessDirective = [&](TPSPreProcessor&, TPSPascalPreProcessorParser& parser, bool active,
                                const std::string& name, const std::string& param, bool& cont) {
    seen.push_back(name + "(" + param + ")" + (active ? "+" : "-") + std::to_string(parser.Col()));
    if (name == "DEFINE") cont = false;  // the host keeps B undefined
  };
  f.pp.OnProcessUnknowDirective = [&](TPSPreProcessor&, TPSPascalPreProcessorParser&, bool active,
                                      const std::string& name, const std::string&, bool& cont) {
    seen.push_back("unknown " + name + (active ? "+" : "-"));
    cont = false;
  };
  EXPECT_EQ(f.Run(), std::string(57, ' '));
  EXPECT_EQ(seen, (std::vector<std::string>{"IFDEF(A)+1", "MODE(x)-11", "unknown MODE-", "ENDIF()-20",
                                            "DEFINE(B)+28", "IFDEF(B)+39", "ENDIF()-50"}));
}

TEST(PreProcessor, RunsStartFromTheBaseDefinesAndClearForgetsThem) {
  TPSPreProcessor pp;
  EXPECT_TRUE(pp.IsDefined("linux"));  // the platform's symbols, until the first run
  EXPECT_TRUE(pp.IsDefined("CPUX86_64"));
  EXPECT_FALSE(pp.IsDefined("MSWINDOWS"));
  pp.MainFileName = "m";
  pp.MainFile = "{$DEFINE LOCAL}";
  pp.Defines = {"Base"};
  std::string out;
  pp.PreProcess("m", out);
  EXPECT_TRUE(pp.IsDefined("BASE"));
  EXPECT_TRUE(pp.IsDefined("local"));
  EXPECT_FALSE(pp.IsDefined("LINUX"));
  pp.MainFile = "{$IFDEF LOCAL}x{$ENDIF}";
  pp.PreProcess("m", out);
  EXPECT_EQ(out, std::string(23, ' '));  // a define of the last run does not carry over
  pp.Clear();
  EXPECT_TRUE(pp.Defines.empty());
  EXPECT_TRUE(pp.MainFile.empty());
  EXPECT_EQ(pp.LineInfo().Count(), 0u);
}

TEST(PreProcessorScanner, TokensAndLineBreaks) {
  TPSPascalPreProcessorParser p;
  std::vector<std::uint32_t> breaks;
  p.OnNewLine = [&](TPSPascalPreProcessorParser&, std::uint32_t, std::uint32_t offset) { breaks.push_back(offset); };
  using namespace std::literals;
  p.SetText("a/b'it''s'\n{$X\r}(x(*\r\n*)//c\rd\0ignored"sv);
  std::vector<std::string> tokens;
  std::string kinds;
  for (p.Next(); p.Token() != TPSPascalPreProcessorParser::ptEOF; p.Next()) {
    tokens.emplace_back(p.TokenString());
    kinds += static_cast<char>('0' + p.Token());
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "/b", "'it''s'", "\n", "{$X\r}", "(x", "(*\r\n*)", "//c", "\rd"}));
  EXPECT_EQ(kinds, "111121111");
  EXPECT_EQ(breaks, (std::vector<std::uint32_t>{11, 15, 22, 28}));
}

}  // namespace
}  // namespace brn
