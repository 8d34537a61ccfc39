/*
 * Builds compiler messages directly, without a compiler, and checks the text each gives. Make
 * picks the class from a kind and passes on the code and parameter; one test goes through the
 * short texts, the other adds module and position around them.
 */
#include "engine/compiler/messages.h"

#include <gtest/gtest.h>

#include <memory>

namespace brn {
namespace {

enum class Kind { Error, Hint, Warning };

std::unique_ptr<TPSPascalCompilerMessage> Make(Kind kind, int code, std::string param) {
  const auto c = static_cast<std::uint8_t>(code);
  switch (kind) {
    case Kind::Error: return std::make_unique<TPSPascalCompilerError>("", c, param);
    case Kind::Hint: return std::make_unique<TPSPascalCompilerHint>("", c, param);
    case Kind::Warning: return std::make_unique<TPSPascalCompilerWarning>("", c, param);
  }
  // Reached only with a value outside the enumeration; without it the function could end with no
  // return value.
  return nullptr;
}

TEST(CompilerMessages, ShortTexts) {
  struct Case {
    Kind kind;
    int code;
    std::string param;
    std::string text;
  };
  // The meaning of a code depends on the kind. Codes 42, 3 and 4 lie just past the last error,
  // hint and warning tested and give the "Unknown" texts. Code 36 shows that percent signs in a
  // parameter are plain text, not format directives.
  const Case cases[] = {
      {Kind::Error, 0, "FOO", "Unknown identifier 'FOO'"},
      {Kind::Error, 7, "", "Semicolon (';') expected"},
      {Kind::Error, 15, "3", "Internal error (3)"},
      {Kind::Error, 20, "", "opening parenthesis ('(')expected"},
      {Kind::Error, 36, "custom %s 100%", "custom %s 100%"},
      {Kind::Error, 39, "DOIT", "Unsatisfied Forward DOIT"},
      {Kind::Error, 41, "", "Invalid number of parameters"},
      {Kind::Error, 42, "x", "Unknown error"},
      {Kind::Error, 255, "", "Unknown error"},
      {Kind::Hint, 0, "Result", "Variable 'Result' never used"},
      {Kind::Hint, 2, "my hint", "my hint"},
      {Kind::Hint, 3, "", "Unknown hint"},
      {Kind::Warning, 0, "True", "Calculation always evaluates to True"},
      {Kind::Warning, 1, "\"True and\"", "\"True and\" is not needed"},
      {Kind::Warning, 2, "", "Abstract Class Construction"},
      {Kind::Warning, 3, "careful", "careful"},
      {Kind::Warning, 4, "", "Unknown warning"},
  };
  for (const auto& c : cases) {
    auto message = Make(c.kind, c.code, c.param);
    EXPECT_EQ(message->ShortText(), c.text) << "code " << c.code;
  }
}

TEST(CompilerMessages, FullTextCarriesKindModuleAndPosition) {
  auto error = Make(Kind::Error, 0, "FOO");
  // The arguments are offset, row and column: Pos() gives back 40 and the text shows 3:7.
  error->SetCustomPos(40, 3, 7);
  EXPECT_EQ(error->FullText(), "[Error] (3:7): Unknown identifier 'FOO'");
  EXPECT_EQ(error->Pos(), 40);

  auto hint = Make(Kind::Hint, 0, "X");
  hint->SetCustomPos(0, 12, 1);
  hint->SetModuleName("inc.brnInc");
  EXPECT_EQ(hint->FullText(), "[Hint] inc.brnInc(12:1): Variable 'X' never used");

  auto warning = Make(Kind::Warning, 0, "False");
  // No position was set, so both numbers are still 0.
  EXPECT_EQ(warning->FullText(), "[Warning] (0:0): Calculation always evaluates to False");
}

}  // namespace
}  // namespace brn
