// Native classes at compile time: registration, member lookup through the class chain, the
// messages of member accesses and the "class:" import declarations the compiler writes.
#include <gtest/gtest.h>

#include "compiler_test_support.h"
#include "engine/util/container_reader.h"

namespace brn {
namespace {

// TAnimal (abstract) <- TDog; TPlain has no default property.
bool DeclareClasses(TPSPascalCompiler& c, const std::string&) {
  TPSCompileTimeClass* object = c.AddClassN("", "TObject");
  object->RegisterMethod("procedure Free;");
  TPSCompileTimeClass* animal = c.AddClassN("TObject", "TAnimal");
  animal->abstract = true;
  animal->RegisterMethod("constructor Create(Name: String);");
  animal->RegisterMethod("function Speak(Times: Integer; var Log: String): String;");
  // Name can only be read and Secret only be written, so that each direction of access has a
  // property that must refuse it.
  animal->RegisterProperty("Name", "String", TPSClassItem::iptR);
  animal->RegisterProperty("Secret", "String", TPSClassItem::iptW);
  // The two-word type makes Legs an indexed property. That is what lets it be the default
  // property, so a[1] means a.Legs[1].
  animal->RegisterProperty("Legs", "Integer Byte", TPSClassItem::iptRW);
  animal->SetDefaultPropertyName("Legs");
  // The type is not known to the compiler. Registration still goes through, and a script that uses
  // Ghost is told the identifier is unknown.
  animal->RegisterProperty("Ghost", "TNoSuchType", TPSClassItem::iptRW);
  TPSCompileTimeClass* dog = c.AddClassN("TAnimal", "TDog");
  dog->RegisterMethod("procedure Fetch;");
  c.AddClassN("TObject", "TPlain");
  return true;
}

// The variables fill row 1 and "begin" row 2, so the body starts at row 3, column 1. Expected
// messages therefore begin with "3:" and their column counts within the body; line breaks added
// before the body would shift them all.
testing::CompileResult Compile(const std::string& body, const std::string& vars = "a: TAnimal; d: TDog; p: TPlain; i: Integer; b: Byte; s: String;") {
  return testing::CompileText("var " + vars + "\nbegin\n" + body + "\nend.", false, nullptr, DeclareClasses);
}

TEST(CompileTimeClasses, MemberAccessMessages) {
  struct Case {
    const char* body;
    std::string message;  // empty: compiles without messages
  };
  // Columns point at the token where the compiler noticed the problem, which is often after the
  // culprit. In "a.Name := 'x';" column 8 is the ":=", since only the assignment breaks the
  // read-only rule. In "s := a.Secret;" column 14 is the semicolon, reached once the whole operand
  // was read.
  const Case cases[] = {
      {"d := TDog.Create('rex'); s := d.Speak(2, s); d.Fetch; d.Free;", ""},
      {"a := TAnimal.Create('rex');", "3:13: Warning: Abstract Class Construction"},
      {"a := d; i := a[1]; a[2] := 4; i := a.Legs[0]; s := a.Name; a.Secret := 'x';", ""},
      {"a.Name := 'x';", "3:8: Error: Read-only property"},
      {"s := a.Secret;", "3:14: Error: Write-only property"},
      {"i := a.Ghost;", "3:8: Error: Unknown identifier 'Ghost'"},
      {"a.Fetch;", "3:3: Error: Unknown identifier 'Fetch'"},
      {"i := p[1];", "3:7: Error: period ('.') expected"},
      {"i := a.;", "3:8: Error: Identifier expected"},
      {"i := Integer.Create;", "3:13: Error: Class type expected"},
      {"s := a.Speak(1);", "3:16: Error: Invalid number of parameters"},
      {"d := a;", "3:7: Error: Type mismatch"},
      {"a := TDog(a); i := a; a := i; d := TDog(i);", ""},
      {"d := TDog(b);", "3:13: Error: Type mismatch"},
      {"if a is TDog then d := a as TDog; a := nil; if a = nil then ;", ""},
      {"if i is TDog then ;", "3:14: Error: Type mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const testing::CompileResult r = Compile(c.body);
    // A warning still lets the compile succeed: building the abstract TAnimal expects a message
    // and ok at the same time.
    const bool error = c.message.find("Error") != std::string::npos;
    EXPECT_EQ(r.ok, !error);
    std::vector<std::string> messages;  // hints on unused variables left out
    // The default variables are declared for each body whether it uses them or not, so hints would
    // otherwise appear in nearly every case.
    for (const auto& m : r.messages)
      if (m.find(": Hint: ") == std::string::npos) messages.push_back(m);
    EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
}

// Compiles a script, reads the container back and collects the declarations of its external
// procedures. They are expected in order of first use: Create, Speak, reading and writing Legs,
// the "as" cast, the nil assignment and Free.
TEST(CompileTimeClasses, ImportDeclarationsAreMadeOncePerMember) {
  TPSPascalCompiler c;
  c.AllowNoEnd = true;
  c.OnUses = DeclareClasses;
  ASSERT_TRUE(c.Compile("var a: TAnimal; d: TDog; s: String; i: Integer;\nbegin\n"
                        "d := TDog.Create('x'); s := d.Speak(1, s); s := a.Speak(2, s);\n"
                        "i := a[1]; a[1] := i; d := a as TDog; a := nil; d.Free;\nend."));
  std::string code;
  ASSERT_TRUE(c.GetOutput(code));
  ContainerTables tables;
  ASSERT_TRUE(ReadContainer(code, tables, nullptr));
  std::vector<std::string> decls;
  for (const ProcEntry& p : tables.procs)
    if (p.external) {
      EXPECT_TRUE(p.name.empty());
      decls.push_back(p.decl);
    }
  using namespace std::string_literals;
  // The s suffix is needed because the declarations contain zero bytes; built from a plain
  // literal, a string would end at the first one. For SPEAK the bytes after the last bar are
  // convention 0, result 1, Times by value 0 and Log by reference 1. The owner is the class that
  // declares the member, not the one it was called through, so d.Free is listed under TOBJECT.
  const std::vector<std::string> expected = {
      "class:TANIMAL|CREATE|\0\1\0"s,                      // constructor: convention, result, one value
      "class:TANIMAL|SPEAK|\0\1\0\1"s,                     // found through TDog; one import for both calls
      "class:TANIMAL|LEGS|\2\0\0\0"s,                      // read: one index parameter
      "class:TANIMAL|LEGS@|\2\0\0\0"s,                     // write
      "class:+"s,
      "class:-"s,
      "class:TOBJECT|FREE|\0\0"s,
  };
  EXPECT_EQ(decls, expected);
  // The class types carry their names.
  bool animalType = false;
  // Script names are compared without case, and the container holds them in upper case, so
  // "TAnimal" would not match here.
  for (const TypeEntry& t : tables.types) animalType = animalType || (t.base == btClass && t.className == "TANIMAL");
  EXPECT_TRUE(animalType);
}

TEST(CompileTimeClasses, InterfaceMethodsTakeSlotsAfterTheirAncestors) {
  TPSPascalCompiler c;
  c.AllowNoEnd = true;
  c.OnUses = [](TPSPascalCompiler& x, const std::string&) {
    TPSCompileTimeInterface* foo = x.AddInterface(x.FindInterface("IUnknown"), {}, "IFoo");
    EXPECT_TRUE(foo->RegisterMethod("function Bar(X: Integer; var Y: String): Integer;", 0));
    return true;
  };
  ASSERT_TRUE(c.Compile("var f: IFoo; u: IUnknown; s: String; i: Integer;\nbegin\n"
                        "i := f.Bar(1, s); u := f; f := nil;\nend."));
  std::string code;
  ASSERT_TRUE(c.GetOutput(code));
  ContainerTables tables;
  ASSERT_TRUE(ReadContainer(code, tables, nullptr));
  std::vector<std::string> decls;
  for (const ProcEntry& p : tables.procs)
    if (p.external) decls.push_back(p.decl);
  using namespace std::string_literals;
  // IUnknown's three slots come first; the convention byte, then result and by-reference flags.
  EXPECT_EQ(decls, (std::vector<std::string>{"intf:.\3\0\0\0\0\1\0\1"s, "class:-"s}));
  // The script above may assign f to u, because IFoo descends from IUnknown. The reverse would
  // need a conversion and must be refused.
  EXPECT_FALSE(testing::CompileText("var u: IUnknown; f: IFoo; begin f := u; end.", false, nullptr,
                                    [](TPSPascalCompiler& x, const std::string&) {
                                      x.AddInterface(x.FindInterface("IUnknown"), {}, "IFoo");
                                      return true;
                                    })
                   .ok);
}

TEST(CompileTimeClasses, InterfaceTypesDeclaredByScripts) {
  const std::string guid = "['{01234567-89AB-CDEF-0123-456789ABCDEF}']";
  struct Case {
    std::string type;  // the declaration after "type I = "
    std::string message;  // empty: compiles without messages
  };
  // "type I = " is nine characters long, so the declaration starts at column 10. With
  // "interface(IUnknown) " the identifier begins at column 30; it is 42 characters long, and after
  // a blank the next token stands at column 73, where "var" is rejected.
  const Case cases[] = {
      {"interface(IUnknown) " + guid + " function F(const A: array of Integer; var S: String): I; stdcall; "
       "procedure P(X: array of const); end;", ""},
      {"interface(IUnknown) " + guid + " end;", ""},
      {"interface IUnknown", "1:20: Error: opening parenthesis ('(')expected"},
      {"interface(Integer) " + guid + " end;", "1:20: Error: Unknown type 'Integer'"},
      {"interface(INone) " + guid + " end;", "1:20: Error: Unknown type 'INone'"},
      {"interface(IUnknown) end;", "1:30: Error: Opening square brackets ('[') expected"},
      {"interface(IUnknown) ['{0123}'] end;", "1:31: Error: Invalid interface identifier '{0123}'"},
      {"interface(IUnknown) [1] end;", "1:31: Error: String Expected"},
      {"interface(IUnknown) " + guid + " var X: Integer; end;", "1:73: Error: 'END' expected"},
      {"interface(IUnknown) " + guid + " function F: TNone; end;", "1:85: Error: Unknown type 'TNone'"},
      {"interface(IUnknown) " + guid + " procedure P(X: array Integer); end;", "1:94: Error: 'OF' expected"},
      {"interface(IUnknown) " + guid + " procedure P end;", "1:85: Error: Semicolon (';') expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The second and third rows use the new type, so a declaration that compiles is also shown to
    // convert to IUnknown and to accept nil.
    const testing::CompileResult r =
        testing::CompileText("type I = " + c.type + "\nvar i: I; u: IUnknown;\nbegin u := i; i := nil; end.", false);
    const bool error = c.message.find("Error") != std::string::npos;
    EXPECT_EQ(r.ok, !error);
    std::vector<std::string> messages;
    for (const auto& m : r.messages)
      if (m.find(": Hint: ") == std::string::npos) messages.push_back(m);
    // The whole list is compared, so a faulty declaration must give exactly one message and no
    // errors that follow from it.
    EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
}

TEST(CompileTimeClasses, Registration) {
  TPSPascalCompiler c;
  c.AllowNoEnd = true;
  std::vector<std::string> raised;
  c.OnUses = [&](TPSPascalCompiler& x, const std::string& unit) {
    DeclareClasses(x, unit);
    // The lower-case spelling shows that classes are found without regard to case.
    TPSCompileTimeClass* animal = x.FindClass("tanimal");
    EXPECT_NE(animal, nullptr);
    // A re-declaration without parent keeps the parent; a named one replaces it.
    EXPECT_EQ(x.AddClassN("", "TDog")->parent, animal);
    EXPECT_EQ(x.AddClassN("TPlain", "TDog")->parent, x.FindClass("TPlain"));
    // A malformed declaration is answered with false, whereas the calls below report their
    // failures by exception.
    EXPECT_FALSE(animal->RegisterMethod("procedure Broken("));
    // The names fail for three different reasons: no such member, a method, and a property without
    // an index. The texts in raised must follow this order.
    for (const char* name : {"Nope", "Speak", "Name"}) {
      try {
        animal->SetDefaultPropertyName(name);
      } catch (const EPSCompilerException& e) {
        raised.push_back(e.what());
      }
    }
    // This has to come after the two re-declarations of TDog above, which depend on duplicates
    // being allowed. From here on the same call throws.
    x.AllowDuplicateRegister = false;
    try {
      x.AddClassN("TObject", "TDog");
    } catch (const EPSCompilerException& e) {
      raised.push_back(e.what());
    }
    return true;
  };
  // The text is empty because the checks run inside OnUses. Comparing raised afterwards also
  // proves that the callback was called.
  c.Compile("");
  EXPECT_EQ(raised, (std::vector<std::string>{"Unknown Property", "Not a property", "Not an array property",
                                              "Duplicate identifier 'TDog'"}));
}

}  // namespace
}  // namespace brn
