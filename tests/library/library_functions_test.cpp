// The catalogue handlers of the INI, cipher and settings functions, called from compiled scripts
// through the native call bridge: results, var-free parameters, and failures that reach the
// script as exceptions (or, for sysWallpaper, stay silent).
#include <gtest/gtest.h>

#include <optional>

#include "engine/compiler/uPSCompiler.h"
#include "library/cipher_functions.h"
#include "library/desktop_adapter.h"
#include "library/ini_functions.h"
#include "library/settings_functions.h"
#include "library/settings_store.h"
#include "library/uBigIni.h"
#include "platform/classes/string_list.h"
#include "tests/library/env_var.h"
#include "tests/library/scratch_folder.h"

namespace brn {
namespace {

// One catalogue function: the declaration goes to the compiler, while the name and the routine go
// to the executor. The name is the one in the declaration in upper case, so change both together.
struct Entry {
  const char* decl;
  const char* name;
  NativeRoutine routine;
};

const Entry kEntries[] = {
    {"function strReturnSystemDir(const DirName : String) : String; ", "STRRETURNSYSTEMDIR", strReturnSystemDir},
    {"function bfEncrypt(str, password: string): string;", "BFENCRYPT", bfEncrypt},
    {"function bfDecrypt(str, password: string): string;", "BFDECRYPT", bfDecrypt},
    {"function base64Encode(const s:string):String;", "BASE64ENCODE", base64Encode},
    {"function base64Decode(const s:string):String;", "BASE64DECODE", base64Decode},
    {"procedure sysWallpaper(const Filename : String; const style : Integer);", "SYSWALLPAPER", sysWallpaper},
    {"function iniReadString(const filename, section, variable, default : String) : String;", "INIREADSTRING",
     iniReadString},
    {"Procedure iniWriteString(const filename, section, variable, Value : String);", "INIWRITESTRING", iniWriteString},
    {"function iniReadInteger(const filename, section, variable : String; Default : Integer) : Integer;",
     "INIREADINTEGER", iniReadInteger},
    {"Procedure iniWriteInteger(const filename, section, variable: String; Value : Integer);", "INIWRITEINTEGER",
     iniWriteInteger},
    {"Procedure iniWriteList(const filename, section : String; Var Lst : TStringList);", "INIWRITELIST",
     iniWriteList},
    {"Procedure iniReadList(const filename, section : String; Default : string; var lst : TStringList);",
     "INIREADLIST", iniReadList},
};

// Compiles a script, runs it and reads its globals back. Run does it all in one step. A test whose
// script needs native objects calls Load, fills the globals with SetObject and then calls
// exec.RunMain itself. The executor is a member, so the globals can still be read after the run.
class LibraryFunctions : public ::testing::Test {
 protected:
  // Compiles and runs `source` (a program whose globals are read back with Global); answers the
  // run's success.
  bool Run(const std::string& source) {
    Load(source);
    return exec.RunMain();
  }
  void Load(const std::string& source) {
    TPSPascalCompiler c;
    // Called back during Compile, so the classes and functions are known before the script's own
    // code uses them. TObject comes first because TStringList names it as its parent.
    c.OnUses = [&](TPSPascalCompiler& x, const std::string&) {
      x.AddClassN("", "TObject");
      x.AddClassN("TObject", "TStringList");
      for (const Entry& e : kEntries) x.AddDelphiFunction(e.decl);
      return true;
    };
    EXPECT_TRUE(c.Compile(source)) << source;
    std::string code;
    EXPECT_TRUE(c.GetOutput(code));
    // The routines are registered before the program is loaded, under the names its calls refer
    // to.
    for (const Entry& e : kEntries) EXPECT_TRUE(RegisterNativeCall(exec, e.name, e.routine));
    EXPECT_TRUE(exec.LoadCompiled(code)) << exec.ErrorText();
  }
  // Writes the handle straight into the variable's storage, so the global must be of a class type.
  // It has to happen after Load, which creates the globals, and before RunMain. The caller keeps
  // the object alive during the run.
  void SetObject(std::uint32_t global, ObjectHandle handle) { As<ObjectHandle>(exec.GlobalVar(global)->Data()) = handle; }
  // Globals are numbered from 0 in the order of their declaration, across types: with "a, b, c, d,
  // e: String; n, m: Integer", n is 5. Going through a variant lets integers be compared as text
  // too.
  std::string Global(std::uint32_t n) {
    TPSVariable* v = exec.GlobalVar(n);
    return ValueAsVariant(v->Data(), v->FType).ToString().str();
  }
  // Quotes are not doubled, so the text must not contain one.
  static std::string Quoted(const std::string& text) { return "'" + text + "'"; }

  ScratchFolder dir;
  TPSExec exec;
};

TEST_F(LibraryFunctions, IniFunctionsReadAndWriteAFreshFileEachCall) {
  const std::string f = Quoted(dir / "s.ini");
  // Each call opens the file by name, so a value written by one statement must be on disk for the
  // next to read it. Sections and keys are looked up in other letter cases than they were written
  // in.
  ASSERT_TRUE(Run("var a, b, c, d, e: String; n, m: Integer;\n"
                  "begin\n"
                  "  a := iniReadString(" + f + ", 'main', 'k', 'default');\n"
                  "  iniWriteString(" + f + ", 'main', 'k', 'value');\n"
                  "  iniWriteInteger(" + f + ", 'Main', 'n', -42);\n"
                  "  iniWriteString(" + f + ", 'gone', 'x', 'y');\n"
                  "  iniWriteString(" + f + ", 'gone', '', '');\n"
                  "  b := iniReadString(" + f + ", 'MAIN', 'K', 'default');\n"
                  "  n := iniReadInteger(" + f + ", 'main', 'n', 7);\n"
                  "  m := iniReadInteger(" + f + ", 'main', 'k', 7);\n"
                  "  iniWriteString(" + f + ", 'main', 'k', 'v' + #13#10 + '[x]' + #10 + 'k=v');\n"
                  "  c := iniReadString(" + f + ", 'main', 'k', '');\n"
                  "  d := iniReadString(" + f + ", 'x', 'k', 'none');\n"
                  "  iniWriteString(" + f + ", 'main', 'a=b', 'refused');\n"
                  "  e := iniReadString(" + f + ", 'main', 'a', 'none');\n"
                  "end."))
      << exec.ErrorText();
  EXPECT_EQ(Global(0), "default");
  EXPECT_EQ(Global(1), "value");
  // Each CR or LF becomes one space: "v", CR, LF, "[x]", LF, "k=v" gives two spaces and then one.
  // Kept as they are, they would have added a section and a key to the file.
  EXPECT_EQ(Global(2), "v  [x] k=v");
  EXPECT_EQ(Global(3), "none");
  // The name "a=b" is refused without an exception. Written out, its line would read back as key
  // "a" with the value "b=refused".
  EXPECT_EQ(Global(4), "none");
  EXPECT_EQ(Global(5), "-42");
  // The text "value" is no number, so the default 7 is returned.
  EXPECT_EQ(Global(6), "7");
  // The write to 'Main' joined the existing section, which keeps its first spelling, and the
  // section 'gone' was removed by the write with a blank key.
  EXPECT_EQ(ScratchFolder::Get(dir / "s.ini"), "[main]\r\nk=v  [x] k=v\r\nn=-42\r\n\r\n");
}

TEST_F(LibraryFunctions, IniFailuresReachTheScriptAsExceptions) {
  const std::string missing = Quoted(dir / "no/such/folder/s.ini");
  // The first read stands outside any try: a missing file must give the default, and an exception
  // there would fail the whole run.
  ASSERT_TRUE(Run("var a, b, r: String;\n"
                  "begin\n"
                  "  r := iniReadString(" + missing + ", 's', 'k', 'missing file reads as empty');\n"
                  "  try iniWriteString(" + missing + ", 's', 'k', 'v');\n"
                  "  except a := ExceptionToString(ExceptionType, ExceptionParam); end;\n"
                  "  try r := iniReadString(" + Quoted(dir.Path()) + ", 's', 'k', '');\n"
                  "  except b := ExceptionToString(ExceptionType, ExceptionParam); end;\n"
                  "end."))
      << exec.ErrorText();
  EXPECT_EQ(Global(0), "Exception: Unable to write INI file \"" + dir / "no/such/folder/s.ini" +
                           "\": No such file or directory");
  // A folder is not treated like a missing file: reading it raises an exception although a default
  // was given.
  EXPECT_EQ(Global(1), "Exception: Unable to read INI file \"" + dir.Path() + "\": Is a directory");
}

TEST_F(LibraryFunctions, ListFunctionsTakeNativeStringLists) {
  const std::string f = Quoted(dir / "l.ini");
  // Load and not Run, since the list variables need their handles before the first statement. The
  // lists are globals 0 to 4 and the strings 5 to 7.
  Load("var lst, into, none, other, freed: TStringList; a, b, c: String;\n"
       "begin\n"
       "  iniWriteList(" + f + ", 'recent', lst);\n"
       "  iniReadList(" + f + ", 'RECENT', 'def', into);\n"
       "  try iniWriteList(" + f + ", 's', none);\n"
       "  except a := ExceptionToString(ExceptionType, ExceptionParam); end;\n"
       "  try iniReadList(" + f + ", 's', '', other);\n"
       "  except b := ExceptionToString(ExceptionType, ExceptionParam); end;\n"
       "  try iniReadList(" + f + ", 's', '', freed);\n"
       "  except c := ExceptionToString(ExceptionType, ExceptionParam); end;\n"
       "end.");
  TStringList lst, into;
  lst.Add("one");
  lst.Add("two=2");
  into.Add("kept");
  // A live object of the wrong class, which must be refused as a type mismatch.
  TObject other;
  ObjectHandle freed = kNilHandle;
  {
    // The list dies at the end of this block, leaving a handle that no longer refers to an object.
    TStringList gone;
    freed = gone.Handle();
  }
  // Global 2, "none", is skipped on purpose and stays nil.
  SetObject(0, lst.Handle());
  SetObject(1, into.Handle());
  SetObject(3, other.Handle());
  SetObject(4, freed);
  ASSERT_TRUE(exec.RunMain()) << exec.ErrorText();
  // The items are numbered from 1 after a Count line. "two=2" keeps its own "=", because a line is
  // split at the first one only.
  EXPECT_EQ(ScratchFolder::Get(dir / "l.ini"), "[recent]\r\nCount=2\r\n1=one\r\n2=two=2\r\n\r\n");
  // Reading appends: the item that was already in the list stays in front.
  EXPECT_EQ(into.Text().str(), "kept\r\none\r\ntwo=2\r\n");
  EXPECT_EQ(Global(5), "Null Pointer Exception");
  EXPECT_EQ(Global(6), "Type Mismatch");
  // A handle to a destroyed object is reported just like nil, not followed.
  EXPECT_EQ(Global(7), "Null Pointer Exception");
}

TEST_F(LibraryFunctions, CipherFunctions) {
  ASSERT_TRUE(Run("var a, b, c, d, e: String; n: Integer;\n"
                  "begin\n"
                  "  a := base64Encode('abc');\n"
                  "  b := base64Decode('YW' + #13#10 + 'I=');\n"
                  "  c := bfDecrypt(bfEncrypt('abc', 'secret'), 'secret');\n"
                  "  n := Length(bfEncrypt('123456789', 'secret'));\n"
                  "  d := bfEncrypt('', '');\n"
                  "  try e := bfEncrypt('x', '');\n"
                  "  except e := ExceptionToString(ExceptionType, ExceptionParam); end;\n"
                  "end."))
      << exec.ErrorText();
  EXPECT_EQ(Global(0), "YWJj");
  // The line break inside the Base64 text is skipped: "YW" and "I=" together decode to "ab".
  EXPECT_EQ(Global(1), "ab");
  // The cipher works on blocks of 8 bytes, so "abc" is filled up with five zero bytes, and
  // decrypting does not strip them.
  EXPECT_EQ(Global(2), std::string("abc\0\0\0\0\0", 8));
  EXPECT_EQ(Global(3), "");
  EXPECT_EQ(Global(4), "Exception: Empty passphrase is not allowed in constructor");
  // 9 bytes fill two blocks, 16 bytes, and 16 bytes in Base64 take 6 groups of 4 characters, which
  // is 24.
  EXPECT_EQ(Global(5), "24");
}

// Notes the calls instead of touching the desktop of the machine that runs the tests.
class RecordingAdapter : public DesktopAdapter {
 public:
  void ApplyWallpaper(const std::string& file, std::int32_t style) override { calls.emplace_back(file, style); }
  std::vector<std::pair<std::string, std::int32_t>> calls;
};

TEST_F(LibraryFunctions, SettingsFunctions) {
  const std::string config = dir / "config";
  // Held in an optional so that the variable can be pointed elsewhere later in the test.
  std::optional<EnvVar> configVar(std::in_place, "XDG_CONFIG_HOME", config.c_str());
  RecordingAdapter adapter;
  SetDesktopAdapter(&adapter);
  const bool ran = Run("var a, b: String;\n"
                       "begin\n"
                       "  a := strReturnSystemDir('AppData');\n"
                       "  b := strReturnSystemDir('No Such Folder');\n"
                       "  sysWallpaper('/pics/p.png', 1);\n"
                       "end.");
  // The adapter is a local object, so it is uninstalled before anything else can use the pointer.
  SetDesktopAdapter(nullptr);
  EXPECT_TRUE(ran) << exec.ErrorText();
  EXPECT_EQ(Global(0), config + "\\");
  // The closing "\" is added to the empty result for an unknown folder as well.
  EXPECT_EQ(Global(1), "\\");
  EXPECT_EQ(adapter.calls, (std::vector<std::pair<std::string, std::int32_t>>{{"/pics/p.png", 1}}));
  // Opened only after the script has run, so it reads what the script left on disk.
  TBigIniFile store(SettingsStorePath());
  EXPECT_EQ(store.ReadString(kDesktopSection, "TileWallpaper", ""), "1");

  // A store that cannot be written: the script goes on and the desktop is not told.
  ScratchFolder::Put(dir / "file", "");
  const std::string blocked = dir / "file";
  // emplace destroys the old EnvVar first, which restores the original value, and the new one then
  // saves that value again. The variable therefore ends up right when the test is over. The new
  // value names a plain file, so no folder can be made below it.
  configVar.emplace("XDG_CONFIG_HOME", blocked.c_str());
  exec.Clear();
  SetDesktopAdapter(&adapter);
  const bool ranBlocked = Run("begin sysWallpaper('/pics/q.png', 10); end.");
  SetDesktopAdapter(nullptr);
  EXPECT_TRUE(ranBlocked) << exec.ErrorText();
  // The one call is from the first script; the second added none.
  EXPECT_EQ(adapter.calls.size(), 1u);
}

}  // namespace
}  // namespace brn
