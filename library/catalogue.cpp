/*
 * Links script function names and their Pascal declarations to native routines and hands them to
 * the script compiler. Registration walks the table, derives the result flag and parameter count
 * from the declaration text, and wraps the routine so that a call reaches the executor's stack
 * through a NativeCall of that shape. The declaration therefore governs both what the compiler
 * accepts and how arguments are found at run time. Two script names may share one routine, as
 * dlgMessage and ShowMessage do. The constants are added by a separate call on the compiler port.
 */
#include "library/catalogue.h"

#include "engine/compiler/uPSCompiler.h"
#include "engine/runtime/native_call.h"
#include "host/uPSComponent.h"
#include "library/date_functions.h"
#include "library/dialogs.h"
#include "library/cipher_functions.h"
#include "library/file_functions.h"
#include "library/ini_functions.h"
#include "library/list_functions.h"
#include "library/path_functions.h"
#include "library/settings_functions.h"
#include "library/string_functions.h"
#include "library/system_functions.h"
#include "library/url_functions.h"

namespace brn {
namespace {

// clang-format off
constexpr CatalogueEntry kCatalogue[] = {
    {"strReturnSystemDir", "function strReturnSystemDir(const DirName : String) : String; ", strReturnSystemDir},
    {"strGetWindowsDirectory", "function strGetWindowsDirectory : String;", Native_strGetWindowsDirectory},
    {"strGetUserName", "function strGetUserName : String;", Native_strGetUserName},
    {"strGetComputerName", "function strGetComputerName : String;", Native_strGetComputerName},
    {"strMakeTempFile", "function strMakeTempFile(const Extension: string): string;", Native_strMakeTempFile},
    {"strGetTempPath", "function strGetTempPath: String;", Native_strGetTempPath},
    {"ShellRun", "procedure ShellRun(cmdline, params : String; WindowType : Integer);", Native_ShellRun},
    {"ShellRunWait", "procedure ShellRunWait(cmdline, params : String; WindowType : Integer);", Native_ShellRunWait},
    {"ShellVerb", "procedure ShellVerb(Verb, Document : String);", Native_ShellVerb},
    {"ShellVerbParams", "procedure ShellVerbParams(Verb, Document, Params : String);", Native_ShellVerbParams},
    {"shellOpen", "procedure shellOpen(const doc : String);", Native_shellOpen},
    {"dlgOpen", "function dlgOpen(Title, Filter: String) : String;", Native_dlgOpen},
    {"dlgSave", "function dlgSave(Title, Filter, DefaultEXT : String) : String;", Native_dlgSave},
    {"dlgMessage", "Procedure dlgMessage(text : String);", Native_dlgMessage},
    {"dlgAsk", "Function dlgAsk(const TipText : String) : Integer;", Native_dlgAsk},
    {"dlgColor", "function dlgColor(Title : String) : TColor;", Native_dlgColor},
    {"dlgInput", "function dlgInput(const Caption : String; const Title : String) : String;", Native_dlgInput},
    {"dlgUserPass", "procedure dlgUserPass(var username, password : String);", Native_dlgUserPass},
    {"dirCreate", "function dirCreate(Const NewDir : String) : Boolean;", Native_dirCreate},
    {"dirForce", "Function dirForce(Const Dir: string): Boolean;", Native_dirForce},
    {"dirRemove", "function dirRemove(Const Dir : String) : Boolean;", Native_dirRemove},
    {"dirCopy", "procedure dirCopy(Const Source, Destination : String);", Native_dirCopy},
    {"ShowMessage", "Procedure ShowMessage(const MSG: string);", Native_dlgMessage},
    {"DateTimeToStr", "function DateTimeToStr(DateTime: TDateTime): string;", Native_DateTimeToStr},
    {"TimeToStr", "function TimeToStr(Time: TDateTime): string;", Native_TimeToStr},
    {"DateToStr", "function DateToStr(Date: TDateTime): string;", Native_DateToStr},
    {"Randomize", "procedure Randomize;", Native_Randomize},
    {"Random", "function Random(const range : Integer) : Integer;", Native_Random},
    {"FileExistsUTF8", "function FileExistsUTF8(const Filename : String) : Boolean;", Native_fileExists},
    {"Sleep", "procedure Sleep(const Milliseconds : Integer);", Native_Sleep},
    {"Backslash", "function Backslash(const Path : String) : String;", Native_Backslash},
    {"netHttpGet", "procedure netHttpGet(filename, url: string);", nullptr},
    {"netFtpPut", "function netFtpPut(var lst : TStringList): Boolean;", nullptr},
    {"netFtpGet", "function netFtpGet(var lst : TStringList): Boolean;", nullptr},
    {"netPing", "function netPing(const Host: string): Integer;", nullptr},
    {"netTraceRoute", "function netTraceRoute(const Host: string): string;", nullptr},
    {"netGetIPS", "function netGetIPS : Tstrings;", nullptr},
    {"netSyncTime", "function netSyncTime(const host : String) : Boolean;", nullptr},
    {"strParseURL", "procedure strParseURL(const URL : String; var Proto, User, Pass, Host, Port, Path : String);", Native_strParseURL},
    {"strUrlEncode", "function strUrlEncode(const DecodedStr: String; Pluses: Boolean): String;", Native_strUrlEncode},
    {"strUrlDecode", "function strUrlDecode(const EncodedStr: String): String;", Native_strUrlDecode},
    {"SubStr", "Function SubStr(Const Source: String; Const StartPos : Integer; Const EndPos : Integer) : String;", Native_SubStr},
    {"strReplaceAll", "function strReplaceAll(const S, OldPattern, NewPattern: string): string;", Native_strReplaceAll},
    {"lstParse", "procedure lstParse(var StrLst: TStringList; delimited_text: string; delimiter: Char);", Native_lstParse},
    {"strStripChar", "function strStripChar(text: string; ch: char): string;", Native_strStripChar},
    {"bfEncrypt", "function bfEncrypt(str, password: string): string;", bfEncrypt},
    {"bfDecrypt", "function bfDecrypt(str, password: string): string;", bfDecrypt},
    {"base64Encode", "function base64Encode(const s:string):String;", base64Encode},
    {"base64Decode", "function base64Decode(const s:string):String;", base64Decode},
    {"fileExists", "function fileExists(const filename : String) : Boolean;", Native_fileExists},
    {"strChangeFileExt", "function strChangeFileExt(const filename, ext : String) : String;", Native_strChangeFileExt},
    {"strExtractFilePath", "function strExtractFilePath(const filename : String) : String;", Native_strExtractFilePath},
    {"strExtractShortPathName", "function strExtractShortPathName(const filename : String) : String;", Native_strExtractShortPathName},
    {"strExtractFileDir", "function strExtractFileDir(const filename : String) : String;", Native_strExtractFileDir},
    {"strExtractFileName", "function strExtractFileName(const filename : String) : String;", Native_strExtractFileName},
    {"strExtractFileExt", "function strExtractFileExt(const filename : String) : String;", Native_strExtractFileExt},
    {"strExtractFileDrive", "function strExtractFileDrive(const filename : String) : String;", Native_strExtractFileDrive},
    {"fileCopy", "function fileCopy(const SrcFilename, DestFilename: string; PreserveTime: boolean): boolean;", Native_fileCopy},
    {"fileLog", "procedure fileLog(const Filename, Entry: string);", Native_fileLog},
    {"fileDelete", "function fileDelete(const Filename: string) : boolean;", Native_fileDelete},
    {"fileRename", "function fileRename(const OldName, NewName: string) : boolean;", Native_fileRename},
    {"fileList", "function fileList(FDirectory, Filter: string; var lst : TStringList; const Recurse : Boolean): boolean;", Native_fileList},
    {"listDelDuplicates", "procedure listDelDuplicates(var TheList : TStringList);", Native_listDelDuplicates},
    {"listAppend", "procedure listAppend(var FromList, ToList : TStringList);", Native_listAppend},
    {"listReverse", "procedure listReverse(var Lst : TStringList);", Native_listReverse},
    {"sysWallpaper", "procedure sysWallpaper(const Filename : String; const style : Integer);", sysWallpaper},
    {"sndPlaySound", "procedure sndPlaySound(FileName: string);", nullptr},
    {"sndMCIString", "procedure sndMCIString(const str : String);", nullptr},
    {"iniReadString", "function iniReadString(const filename, section, variable, default : String) : String;", iniReadString},
    {"iniWriteString", "Procedure iniWriteString(const filename, section, variable, Value : String);", iniWriteString},
    {"iniReadInteger", "function iniReadInteger(const filename, section, variable : String; Default : Integer) : Integer;", iniReadInteger},
    {"iniWriteInteger", "Procedure iniWriteInteger(const filename, section, variable: String; Value : Integer);", iniWriteInteger},
    {"iniWriteList", "Procedure iniWriteList(const filename, section : String; Var Lst : TStringList);", iniWriteList},
    {"iniReadList", "Procedure iniReadList(const filename, section : String; Default : string; var lst : TStringList);", iniReadList},
};
// clang-format on
static_assert(std::size(kCatalogue) == 74);

// The values have gaps and the two prefixes overlap (wp_Center and wt_Min are both 0), so a value
// is neither an index into this table nor enough to tell which constant was meant.
constexpr CatalogueConstant kConstants[] = {
    {"wp_Center", 0}, {"wp_Tile", 1}, {"wp_Stretch", 2},    {"wp_Fit", 6},         {"wp_Fill", 10},
    {"wt_Min", 0},    {"wt_Max", 1},  {"wt_Hide", 2},       {"wt_ShowNormal", 3},
};

// Plain ASCII ranges, so the answer does not depend on the locale; a byte above 127 is not a name
// character.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// The span views a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const CatalogueEntry> Catalogue() { return kCatalogue; }
std::span<const CatalogueConstant> CatalogueConstants() { return kConstants; }

// A small scan rather than a parser: it looks at the first word, the first pair of parentheses,
// and the semicolons, colons and commas between them. For iniReadInteger, "const filename,
// section, variable : String" counts 3 and " Default : Integer" counts 1, which gives paramCount 4
// with hasResult true. A wrong count here would give the routine's NativeCall the wrong shape, so
// a new declaration has to stay within this simple form.
DeclarationShape ShapeOf(std::string_view declaration) {
  DeclarationShape shape;
  // Without skipping leading spaces the keyword would come out empty and a function would be taken
  // for a procedure.
  std::size_t start = 0;
  while (start < declaration.size() && declaration[start] == ' ') ++start;
  std::string keyword;
  // Lower-cases while copying, because the table spells the keyword both "function" and
  // "Function". The scan ends at the first character that cannot be part of a name, normally the
  // space after the keyword.
  for (std::size_t i = start; i < declaration.size() && IsNameChar(declaration[i]); ++i)
    keyword += static_cast<char>(declaration[i] >= 'A' && declaration[i] <= 'Z' ? declaration[i] + 32 : declaration[i]);
  shape.hasResult = keyword == "function";
  const std::size_t open = declaration.find('(');
  const std::size_t close = declaration.find(')');
  // A declaration without a parameter list, such as "function strGetUserName : String;", leaves
  // here with its result flag set and a count of 0.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return shape;
  // Groups "[const|var] A, B : Type" separated by ";": one parameter per name.
  std::string_view list = declaration.substr(open + 1, close - open - 1);
  while (!list.empty()) {
    const std::size_t semicolon = list.find(';');
    // For the last group semicolon is npos, and substr then takes everything that is left.
    std::string_view group = list.substr(0, semicolon);
    // Cuts off the type, so that only the names and a leading const or var remain to be counted.
    group = group.substr(0, group.find(':'));
    // A blank group, as in "()" with a space inside or after a trailing semicolon, has no name
    // character and must not count as a parameter.
    bool hasName = false;
    for (char c : group)
      if (IsNameChar(c)) hasName = true;
    if (hasName) {
      // One for the first name and one more for each comma: "Title, Filter, DefaultEXT" gives 1 +
      // 2 = 3.
      shape.paramCount += 1;
      for (char c : group)
        if (c == ',') ++shape.paramCount;
    }
    if (semicolon == std::string_view::npos) break;
    // Steps past the semicolon as well; otherwise the next round would find the same one again and
    // never advance.
    list.remove_prefix(semicolon + 1);
  }
  return shape;
}

// The returned names are those the script accepted, so an entry can be absent because it has no
// routine, because its declaration raised a compiler exception, or because RegisterNativeFunction
// answered false.
std::vector<std::string> RegisterCatalogue(TPSScript& script) {
  std::vector<std::string> registered;
  // Outside the registration phase nothing is touched and the answer is an empty list.
  if (!script.RegistrationOpen()) return registered;
  // Has to come before the loop, since the declaration of dlgColor names TColor as its result
  // type. The lookup first keeps an existing TColor from being declared a second time.
  if (TPSPascalCompiler* compiler = script.Comp().Compiler(); compiler && !compiler->FindType("TColor"))
    compiler->AddTypeS("TColor", "integer");
  for (const CatalogueEntry& entry : kCatalogue) {
    // An entry with a null routine stays in Catalogue() but is not offered to the compiler, so the
    // wrapper below never calls through a null pointer.
    if (!entry.routine) continue;
    const DeclarationShape shape = ShapeOf(entry.declaration);
    // Captures the function pointer and the shape by value, because calls arrive after this
    // iteration's locals are gone. The shape is worked out once here, not on every call.
    auto routine = [call = entry.routine, shape](TPSExec& exec, TPSStack& stack) {
      // The view is built anew for each call, from the stack of that call; the routine's bool is
      // passed on to the executor unchanged.
      NativeCall view(exec, stack, shape.hasResult, shape.paramCount);
      return call(view);
    };
    // The try block sits inside the loop so that one rejected declaration costs only its own entry
    // and the following ones are still registered. Exceptions of other types are not caught and
    // end the whole registration.
    try {
      if (script.RegisterNativeFunction(routine, entry.declaration)) registered.emplace_back(entry.name);
    } catch (const EPSCompilerException&) {
      // A type of the declaration is not declared in this build: the entry waits for its plugin.
    }
  }
  return registered;
}

void RegisterCatalogueConstants(ScriptCompilerPort& compiler) {
  TPSPascalCompiler* x = compiler.Compiler();
  // With no compiler behind the port there is nowhere to put the constants, and the call does
  // nothing.
  if (!x) return;
  for (const CatalogueConstant& constant : kConstants) x->AddConstantN(constant.name, "Integer")->SetInt(constant.value);
}

}  // namespace brn
