/*
 * Checks that the quick reader for simple routine headings gives the same outcome as the full
 * parser. Register makes one registration inside a compilation and Describe turns the result into
 * a line, so two registrations compare as strings. The first test sends each text both ways; the
 * second calls ReadPlainHeading directly to pin down what it accepts and what it leaves alone.
 */
#include "engine/compiler/host_heading.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/compiler/uPSCompiler.h"

namespace brn {
namespace {

// What a registration made of a text, as one comparable line.
std::string Describe(const TPSRegProc* proc) {
  if (!proc) return "<none>";
  std::string text = proc->name.writtenName + "/" + proc->name.name + "/" + std::to_string(proc->name.nameHash);
  for (const TPSParameterDecl& p : proc->decl.params)
    text += " " + p.name.writtenName + ":" + std::to_string(p.mode) + ":" + (p.type ? p.type->Name() : "?") + ":" +
            std::to_string(p.declPos);
  text += " -> " + (proc->decl.result ? proc->decl.result->Name() : std::string("none"));
  // The bytes of nativeDecl are small numbers, not letters; adding '0' makes them readable, so 1,
  // 0, 1 is shown as 101.
  for (char c : proc->nativeDecl) text += static_cast<char>('0' + c);
  return text;
}

// Registers decl inside a compilation and describes the outcome, or the text of what it raised.
std::string Register(const std::string& decl, bool extended) {
  TPSPascalCompiler c;
  c.AllowNoEnd = true;
  std::string result;
  // Registration has to happen within this callback, which is called even for the empty text
  // compiled below. Catching here keeps the exception's text; left to escape, it would become a
  // compiler message instead.
  c.OnUses = [&](TPSPascalCompiler& x, const std::string&) {
    try {
      result = Describe(extended ? x.AddDelphiFunction(decl) : x.AddFunction(decl));
    } catch (const EPSCompilerException& e) {
      result = std::string("raised: ") + e.what();
    }
    return true;
  };
  c.Compile("");
  return result;
}

TEST(PlainHeading, AgreesWithTheFullParserOnEveryText) {
  // A leading comment keeps a text out of the plain reader, so the second registration of each
  // text is the full parser's. Failures are compared by their text without the comment.
  const char* const texts[] = {
      "function strReturnSystemDir(const DirName : String) : String; ",
      "function strGetTempPath: String;",
      "procedure ShellRun(cmdline, params : String; WindowType : Integer);",
      "Procedure dlgMessage(text : String);",
      "procedure dlgUserPass(var username, password : String);",
      "function fileList(FDirectory, Filter: string; var lst : TStringList; const Recurse : Boolean): boolean;",
      "procedure strParseURL(const URL : String; var Proto, User, Pass, Host, Port, Path : String);",
      "FUNCTION f(OUT a: byte; Var b:integer;): Boolean",
      "procedure P();",
      "procedure P",
      "procedure\tP(\r\n A :\n Integer\r);   ",
      "function F(A: Integer): Integer; virtual; garbage \x01",
      "procedure P: Integer;",
      "procedure P; {",
      "procedure P {x};",
      "function F: UnknownType;",
      "function F(A: Foo): Integer;",
      "function F(A Integer);",
      "function F;",
      "function F(): ;",
      "procedure P(A: Integer; ;);",
      "procedure P(var: Integer);",
      "procedure Begin(A: Integer);",
      "procedure P(A: array of Word);",
      "procedure P(const A, : Integer);",
      "procedure P(A: Integer) extra",
      "procedure P(A: Integer)'x",
      "procedure P(A\xc3\xa9: Integer);",
      "constructor Create;",
      "procedure Many(A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12, A13, A14, A15, A16: Integer);",
      "procedure TooMany(A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12, A13, A14, A15, A16, A17: Integer);",
      "",
  };
  // Both entry points are covered because they differ in what they take: an array of Word
  // parameter passes with the extended one and fails with the other.
  for (const bool extended : {false, true}) {
    for (const char* text : texts) {
      const std::string plain = Register(text, extended);
      std::string full = Register(std::string("{full} ") + text, extended);
      const std::string prefix = "raised: Unable to register function {full} ";
      // The error quotes the declaration, comment included. Cutting the comment out leaves the
      // text that the plain registration gives, so the two can be compared.
      if (full.rfind(prefix, 0) == 0) full = "raised: Unable to register function " + full.substr(prefix.size());
      EXPECT_EQ(plain, full) << text << (extended ? " (extended)" : "");
    }
  }
}

TEST(PlainHeading, ReadsThePlainFormAndLeavesTheRestToTheFullParser) {
  PlainHeading h;
  ASSERT_TRUE(ReadPlainHeading("function Mix(const A, B: String; var N: Integer; out Ok: Boolean): String;", h));
  EXPECT_TRUE(h.isFunction);
  EXPECT_EQ(h.name, "Mix");
  // A and B share one type and one const but count separately, which with N and Ok makes four.
  ASSERT_EQ(h.paramCount, 4u);
  EXPECT_EQ(h.params[1].name, "B");
  EXPECT_EQ(h.params[1].typeName, "String");
  EXPECT_EQ(h.params[2].mode, TPSParameterDecl::pmInOut);
  EXPECT_EQ(h.params[3].mode, TPSParameterDecl::pmOut);
  EXPECT_EQ(h.resultType, "String");

  // Refusal is no verdict on the text: a heading with a comment in front can be valid without
  // being plain, and the full parser then decides.
  const char* const refused[] = {
      "procedure P(A: array of Word);", "constructor Create;", "procedure P {", "(* c *) procedure P;",
      "procedure P(A: Integer) x", "procedure Do;", "function F;", "procedure P: Integer;",
      "procedure P(A: Integer) // note",
  };
  for (const char* text : refused) EXPECT_FALSE(ReadPlainHeading(text, h)) << text;
  // The explicit length 14 carries the zero byte and the x after it. Built from a plain C string,
  // the view would end after the 12 characters of "procedure P;" and the case would test nothing.
  EXPECT_FALSE(ReadPlainHeading(std::string_view("procedure P;\0x", 14), h));
}

}  // namespace
}  // namespace brn
