// The language's own declarations, made before every script is parsed: the built-in types, the
// native functions the executor provides, and their constants.
#include "engine/compiler/uPSCompiler.h"

namespace brn {
namespace {

// One parameter for withParams below. A parameter without a type cannot be written in a
// declaration's text, so it is described here and appended after parsing.
struct UntypedParam {
  const char* name;
  std::uint8_t mode;
  std::uint8_t baseType;  // 0: without a type
};

}  // namespace

// Order matters beyond the types: a declaration can only name what was added before it, so
// TVarType precedes VarType and TKVException precedes RaiseException.
void TPSPascalCompiler::DefineBuiltins() {
  // Types, in their fixed order; the output numbering depends on it.
  AddType("Byte", btU8);
  booleanType_ = AddTypeS("Boolean", "(False, True)");
  static constexpr std::pair<const char*, std::uint32_t> kBools[] = {
      {"LongBool", 2147483647u}, {"WordBool", 65535u}, {"ByteBool", 255u}};
  // These three are enumerations without named members, so their upper bound is set by hand: 255
  // is the largest value of one byte, 65535 of two, and 2147483647 of a signed 32-bit integer. The
  // cast relies on AddType creating a TPSEnumType for btEnum.
  for (const auto& [name, high] : kBools) static_cast<TPSEnumType*>(AddType(name, btEnum))->highValue = high;
  AddType("Char", btChar);
  AddType("WideChar", btWideChar);
  AddType("WideString", btWideString);
  AddType("UnicodeString", btUnicodeString);
  AddType("AnsiString", btString);
  AddType("String", btString);
  AddType("NativeString", btString);
  AddType("AnyString", btString);
  AddType("ShortInt", btS8);
  AddType("Word", btU16);
  AddType("SmallInt", btS16);
  AddType("LongInt", btS32);
  // Used at once, ahead of the reverse loop below; moving the call would change the order in which
  // the types are used.
  UseType(AddType("___Pointer", btPointer));
  AddType("LongWord", btU32);
  // Copies an existing type, so LongInt and LongWord must already be declared; they are looked up
  // by their upper-case names.
  AddTypeCopyN("Integer", "LONGINT");
  AddTypeCopyN("Cardinal", "LONGWORD");
  AddType("tbtString", btString);
  AddType("Int64", btS64);
  AddType("Single", btSingle);
  AddType("Double", btDouble);
  AddType("Extended", btExtended);
  AddType("Currency", btCurrency);
  AddType("PChar", btPChar);
  AddType("Variant", btVariant);
  AddType("!NotificationVariant", btNotificationVariant);
  // Runs from the newest type to the oldest. The test comes before the decrement, so with three
  // types i takes 2, 1, 0 and the unsigned index is never used after wrapping. Types added further
  // down, such as TVariantArray, are not reached by this loop.
  for (std::size_t i = TypeCount(); i-- > 0;) UseType(TypeAt(i));
  auto* variantArray = static_cast<TPSArrayType*>(AddType("TVariantArray", btArray));
  // The element type is set before IndexArrayType is called, so that call sees the completed array
  // type.
  variantArray->elementType = FindType("VARIANT");
  IndexArrayType(variantArray);

  // Hidden built-ins, under names a script cannot write.
  RenameRegProc(AddFunction("function Assigned(I: Longint): Boolean;"), "!ASSIGNED");
  RenameRegProc(AddFunction("procedure _T(Name: tbtString; v: Variant);"), "!NOTIFICATIONVARIANTSET");
  RenameRegProc(AddFunction("function _T(Name: tbtString): Variant;"), "!NOTIFICATIONVARIANTGET");

  // Declares a function from its text and appends parameters that the grammar cannot express.
  auto withParams = [this](const char* decl, std::initializer_list<UntypedParam> params) {
    TPSRegProc* proc = AddFunction(decl);
    for (const auto& p : params) {
      TPSParameterDecl param;
      param.name = TPSName(p.name);
      param.mode = p.mode;
      // A null type is what marks the parameter as untyped.
      param.type = p.baseType ? FindBaseTypeNoUse(p.baseType) : nullptr;
      proc->decl.params.push_back(param);
    }
    // Built again from the full declaration, since the parameters were appended after AddFunction
    // had parsed the text.
    proc->nativeDecl = proc->decl.NativeDecl();
  };
  constexpr std::uint8_t kValue = TPSParameterDecl::pmIn, kVar = TPSParameterDecl::pmInOut;

  AddFunction("function IntToStr(i: Int64): String;");
  AddFunction("function StrToInt(s: String): Longint;");
  AddFunction("function StrToIntDef(s: String; def: Longint): Longint;");
  AddFunction("function Copy(s: AnyString; iFrom, iCount: Longint): AnyString;");
  AddFunction("function Pos(SubStr, S: AnyString): Longint;");
  AddFunction("procedure Delete(var s: AnyString; ifrom, icount: Longint);");
  AddFunction("procedure Insert(s: AnyString; var s2: AnyString; iPos: Longint);");
  withParams("function GetArrayLength: integer;", {{"arr", kValue, 0}});
  withParams("procedure SetArrayLength;", {{"arr", kVar, 0}, {"count", kValue, btS32}});
  // StrGet takes S by reference and therefore needs a variable; StrGet2 takes it by value, so the
  // string may be any expression.
  AddFunction("Function StrGet(var S : String; I : Integer) : Char;");
  AddFunction("Function StrGet2(S : String; I : Integer) : Char;");
  AddFunction("procedure StrSet(c : Char; I : Integer; var s : String);");
  AddFunction("Function WStrGet(var S : AnyString; I : Integer) : WideChar;");
  AddFunction("procedure WStrSet(c : AnyString; I : Integer; var s : AnyString);");
  AddDelphiFunction("Function VarArrayGet(var S : Variant; I : Integer) : Variant;");
  AddDelphiFunction("procedure VarArraySet(c : Variant; I : Integer; var s : Variant);");
  AddFunction("Function AnsiUppercase(s : String) : String;");
  AddFunction("Function AnsiLowercase(s : String) : String;");
  AddFunction("Function Uppercase(s : AnyString) : AnyString;");
  AddFunction("Function Lowercase(s : AnyString) : AnyString;");
  AddFunction("Function Trim(s : AnyString) : AnyString;");
  withParams("function Length: Integer;", {{"s", kValue, 0}});
  withParams("procedure SetLength;", {{"s", kVar, 0}, {"NewLength", kValue, btS32}});
  withParams("function Low: Int64;", {{"x", kValue, 0}});
  withParams("function High: Int64;", {{"x", kValue, 0}});
  // Dec and Inc declare x alone, with no second parameter for a step.
  withParams("procedure Dec;", {{"x", kVar, 0}});
  withParams("procedure Inc;", {{"x", kVar, 0}});
  withParams("procedure Include;", {{"s", kVar, 0}, {"m", kValue, 0}});
  withParams("procedure Exclude;", {{"s", kVar, 0}, {"m", kValue, 0}});
  AddFunction("Function Sin(e : Extended) : Extended;");
  AddFunction("Function Cos(e : Extended) : Extended;");
  AddFunction("Function Sqrt(e : Extended) : Extended;");
  // Round and Trunc are declared with a 32-bit result, although their argument can be far larger.
  AddFunction("Function Round(e : Extended) : Longint;");
  AddFunction("Function Trunc(e : Extended) : Longint;");
  AddFunction("Function Int(e : Extended) : Extended;");
  AddFunction("Function Pi : Extended;");
  // The result is Extended even for an integer argument.
  AddFunction("Function Abs(e : Extended) : Extended;");
  AddFunction("function StrToFloat(s: String): Extended;");
  AddFunction("Function FloatToStr(e : Extended) : String;");
  AddFunction("Function Padl(s : AnyString;I : longInt) : AnyString;");
  AddFunction("Function Padr(s : AnyString;I : longInt) : AnyString;");
  AddFunction("Function Padz(s : AnyString;I : longInt) : AnyString;");
  AddFunction("Function Replicate(c : char;I : longInt) : String;");
  AddFunction("Function StringOfChar(c : char;I : longInt) : String;");

  AddTypeS("TVarType", "Word");
  // The low twelve bits, masked by varTypeMask, hold the element type, while varArray and varByRef
  // are flags above them. An array of integers is 8192 + 3 = 8195, and 8195 and 4095 gives 3
  // again.
  static constexpr std::pair<const char*, std::int64_t> kVarTypes[] = {
      {"varEmpty", 0},     {"varNull", 1},      {"varSmallInt", 2},   {"varInteger", 3},   {"varSingle", 4},
      {"varDouble", 5},    {"varCurrency", 6},  {"varDate", 7},       {"varOleStr", 8},    {"varDispatch", 9},
      {"varError", 10},    {"varBoolean", 11},  {"varVariant", 12},   {"varUnknown", 13},  {"varShortInt", 16},
      {"varByte", 17},     {"varWord", 18},     {"varLongWord", 19},  {"varInt64", 20},    {"varString", 256},
      {"varTypeMask", 4095}, {"varArray", 8192}, {"varByRef", 16384}};
  for (const auto& [name, value] : kVarTypes) AddConstantN(name, "Word")->SetInt(value);

  AddDelphiFunction("function Unassigned: Variant;");
  AddDelphiFunction("function VarIsEmpty(const V: Variant): Boolean;");
  AddDelphiFunction("function Null: Variant;");
  AddDelphiFunction("function VarIsNull(const V: Variant): Boolean;");
  AddDelphiFunction("function VarType(const V: Variant): TVarType;");
  // Ordinals follow from position, ErNoError being 0 and erCustomError 24, so a name inserted in
  // the middle shifts all later values that ExceptionType returns and RaiseException accepts.
  AddTypeS("TKVException",
           "(ErNoError, erCannotImport, erInvalidType, ErInternalError, erInvalidHeader, erInvalidOpcode, "
           "erInvalidOpcodeParameter, erNoMainProc, erOutOfGlobalVarsRange, erOutOfProcRange, ErOutOfRange, "
           "erOutOfStackRange, ErTypeMismatch, erUnexpectedEof, erVersionError, ErDivideByZero, ErMathError,"
           "erCouldNotCallProc, erOutofRecordRange, erOutOfMemory, erException, erNullPointerException, "
           "erNullVariantError, erInterfaceNotSupported, erCustomError)");
  AddFunction("procedure RaiseLastException;");
  AddFunction("procedure RaiseException(Ex: TKVException; Param: String);");
  AddFunction("function ExceptionType: TKVException;");
  AddFunction("function ExceptionParam: String;");
  AddFunction("function ExceptionProc: Cardinal;");
  AddFunction("function ExceptionPos: Cardinal;");
  AddFunction("function ExceptionToString(er: TKVException; Param: String): String;");
  AddFunction("function StrToInt64(s: String): int64;");
  AddFunction("function Int64ToStr(i: Int64): String;");
  AddFunction("function StrToInt64Def(s: String; def: int64): int64;");
  withParams("function SizeOf: Longint;", {{"Data", kValue, 0}});
  DefineBuiltinInterfaces();
}

}  // namespace brn
