// What a host declares to the compiler: types, native functions, constants and variables, some
// of them from declaration texts in the simple or the extended grammar.
#include "engine/compiler/host_heading.h"
#include "engine/compiler/uPSCompiler.h"

namespace brn {
namespace {

// Fills the template and throws. It does not return, so callers may use a pointer right after the
// null check that leads here.
[[noreturn]] void Raise(std::string_view text, std::string_view param = {}) {
  throw EPSCompilerException(FormatMessageText(text, param));
}

}  // namespace

// Runs parse on a host text with a parser of its own. The current parser, the registration flags
// and the nesting depth are kept in locals and put back when parse returns or throws, so calls can
// nest: ReadRegParamType may call AddTypeS in the middle of another host text and then go on
// reading its own tokens. An inner failure does not mark the outer text as failed, because the
// flag is saved too.
template <class Parse>
bool TPSPascalCompiler::ParseHostText(std::string_view text, Parse&& parse) {
  TPSPascalParser temp;
  TPSPascalParser* const savedParser = parser_;
  const bool savedRegistering = registering_, savedFailed = registrationFailed_;
  const int savedNesting = nesting_;
  registering_ = true;
  registrationFailed_ = false;
  nesting_ = 0;
  parser_ = &temp;
  // Set before the text is loaded, so that a scan error raised during loading is noted as well.
  // The flag makes the result false even if parse itself succeeds.
  temp.SetOnScanError([this](TPSPascalParser&, ScanErrorKind) { registrationFailed_ = true; });
  temp.LoadText(text);
  bool ok = false;
  try {
    ok = parse() && !registrationFailed_;
  } catch (...) {
    parser_ = savedParser;
    registering_ = savedRegistering;
    registrationFailed_ = savedFailed;
    nesting_ = savedNesting;
    throw;
  }
  parser_ = savedParser;
  registering_ = savedRegistering;
  registrationFailed_ = savedFailed;
  nesting_ = savedNesting;
  return ok;
}

TPSType* TPSPascalCompiler::AddType(std::string_view name, std::uint8_t baseType) {
  RequireTables();
  // The duplicate check runs before the type object is made, so a refused name leaves the type
  // table as it was.
  if (!AllowDuplicateRegister && IsDuplicate(name, ncType)) Raise(compiler_exception_text::kDuplicateIdent, name);
  std::unique_ptr<TPSType> type = NewTypeFor(baseType);
  type->SetName(name);
  return AddTypeObject(std::move(type));
}

TPSType* TPSPascalCompiler::AddTypeS(std::string_view name, std::string_view decl) {
  RequireTables();
  if (!AllowDuplicateRegister && IsDuplicate(name, ncType)) Raise(compiler_exception_text::kDuplicateIdent, name);
  TPSType* type = nullptr;
  // ReadType gets the name along with the declaration, so there is no AddTypeObject call here as
  // there is in AddType. A null result and a scan error both end in the same exception.
  if (!ParseHostText(decl, [&] { return (type = ReadType(name)) != nullptr; }))
    Raise(compiler_exception_text::kUnableToRegisterType, name);
  type->exportName = true;
  return type;
}

TPSType* TPSPascalCompiler::AddTypeCopy(std::string_view name, TPSType* type) {
  RequireTables();
  // The link points at the resolved type, so a copy of a copy does not build a chain: if B links
  // to A, a copy of B links to A directly. Names are not checked for duplicates here.
  type = Resolve(type);
  if (!type) Raise(compiler_exception_text::kInvalidType);
  auto link = std::make_unique<TPSTypeLink>();
  link->SetName(name);
  link->linkType = type;
  return AddTypeObject(std::move(link));
}

TPSType* TPSPascalCompiler::AddTypeCopyN(std::string_view name, std::string_view typeName) {
  RequireTables();
  // The lookup result is passed on unchecked; AddTypeCopy reports a missing type.
  return AddTypeCopy(name, FindType(typeName));
}

TPSRegProc* TPSPascalCompiler::AddFunction(std::string_view decl) {
  RequireTables();
  // Uses the simple grammar, so "array of" parameters and constructors are refused by the full
  // parser. Unlike AddDelphiFunction, this does not check for a duplicate name.
  std::unique_ptr<TPSRegProc> proc = ParseRegProcDecl(decl, false);
  if (!proc) Raise(compiler_exception_text::kUnableToRegisterFunction, decl);
  return AddRegProc(std::move(proc));
}

TPSRegProc* TPSPascalCompiler::AddDelphiFunction(std::string_view decl) {
  RequireTables();
  std::unique_ptr<TPSRegProc> proc = ParseRegProcDecl(decl, true);
  if (!proc) Raise(compiler_exception_text::kUnableToRegisterFunction, decl);
  // The name is known only after parsing, so the check comes here. It looks up the name in its
  // lookup form but reports it as the host wrote it.
  if (!AllowDuplicateRegister && IsDuplicate(proc->name.name, ncProc))
    Raise(compiler_exception_text::kDuplicateIdent, proc->name.writtenName);
  return AddRegProc(std::move(proc));
}

TPSConstant* TPSPascalCompiler::AddConstant(std::string_view name, TPSType* type) {
  RequireTables();
  type = Resolve(type);
  if (!type) Raise(compiler_exception_text::kUnableToRegisterConst, name);
  // A constant shares its name space with procedures and variables, so the three kinds are checked
  // together.
  if (!AllowDuplicateRegister && IsDuplicate(name, ncProc | ncVar | ncConst))
    Raise(compiler_exception_text::kDuplicateIdent, name);
  auto constant = std::make_unique<TPSConstant>();
  constant->name = TPSName(name);
  // The constant starts with an empty value of its type; the host fills it in through the returned
  // pointer.
  constant->value = std::make_unique<TPSConstValue>(NewConstValue(type));
  return AddConst(std::move(constant));
}

TPSConstant* TPSPascalCompiler::AddConstantN(std::string_view name, std::string_view typeName) {
  RequireTables();
  return AddConstant(name, FindType(typeName));
}

TPSVar* TPSPascalCompiler::AddVariable(std::string_view name, TPSType* type) {
  RequireTables();
  type = Resolve(type);
  if (!type) Raise(compiler_exception_text::kInvalidTypeForVar, name);
  // Checked against the global variables regardless of AllowDuplicateRegister.
  if (FindGlobalVar(name) >= 0) Raise(compiler_exception_text::kDuplicateIdent, name);
  auto var = std::make_unique<TPSVar>();
  var->name = TPSName(name);
  var->type = type;
  // A non-empty export name is what makes WriteOutput mark the variable as exported.
  var->exportName = var->name.name;
  // Gives the type its place in the output even if no script code mentions the variable.
  UseType(type);
  return AddVar(std::move(var));
}

TPSVar* TPSPascalCompiler::AddVariableN(std::string_view name, std::string_view typeName) {
  RequireTables();
  TPSVar* var = AddVariable(name, FindType(typeName));
  // This form also marks the variable as used, which AddVariable leaves to others.
  var->used = true;
  return var;
}

// The type must be resolved and not null, since its base type decides the cast. A set gets its
// full number of bytes, all zero, which is the empty set; for other types just the type is filled
// in.
TPSConstValue TPSPascalCompiler::NewConstValue(TPSType* type) {
  TPSConstValue value;
  value.type = type;
  if (type->BaseType() == btSet) value.set.assign(static_cast<TPSSetType*>(type)->ByteSize(), 0);
  return value;
}

// Declaration texts of the host, in the simple or the extended grammar; null when the text does
// not parse.
std::unique_ptr<TPSRegProc> TPSPascalCompiler::ParseRegProcDecl(std::string_view decl, bool extended) {
  auto proc = std::make_unique<TPSRegProc>();
  // The plain reader may have added a name and some parameters before it gave up, so the full
  // parser starts again with a fresh object. Without that, the parameters read so far would appear
  // twice.
  if (!ReadPlainRegHeading(decl, *proc)) {
    proc = std::make_unique<TPSRegProc>();
    if (!ParseHostText(decl, [&] { return ReadRegHeading(*proc, extended); })) return nullptr;
  }
  proc->exportName = true;
  // Derived once the parameters and the result are final; WriteOutput later copies it into the
  // procedure table.
  proc->nativeDecl = proc->decl.NativeDecl();
  return proc;
}

// The plain form without the tokenizer (host_heading.h); false, with proc to be discarded, when the
// text is not in that form or names a type that is not declared: the full parser then decides.
bool TPSPascalCompiler::ReadPlainRegHeading(std::string_view decl, TPSRegProc& proc) {
  PlainHeading heading;
  if (!ReadPlainHeading(decl, heading)) return false;
  proc.name = TPSName(heading.name);
  proc.decl.params.reserve(heading.paramCount);
  TPSType* groupType = nullptr;
  std::string_view groupTypeName;
  for (std::size_t i = 0; i < heading.paramCount; ++i) {
    const PlainHeadingParam& p = heading.params[i];
    // Compares addresses, not text: parameters of one group share the same type name in the
    // declaration, so the type is looked up once per group. In "a, b: Longint; c: Longint" a and b
    // point at the same word and c at another, which makes two lookups. The first parameter
    // differs from the initial null view.
    if (p.typeName.data() != groupTypeName.data()) {
      groupTypeName = p.typeName;
      groupType = FindType(p.typeName);
      if (!groupType) return false;
    }
    TPSParameterDecl param;
    param.name = TPSName(p.name);
    param.mode = p.mode;
    param.type = groupType;
    proc.decl.params.push_back(std::move(param));
  }
  if (heading.isFunction && !(proc.decl.result = FindType(heading.resultType))) return false;
  return true;
}

// heading: (function | procedure | constructor) ident ["(" group {";" group} ")"] [":" ident]
// group: [const | var | out] ident {"," ident} ":" param-type
// "constructor" only for a class being registered. Nothing after the result type is read. Errors
// are messages inside scripts (interface methods) and a failed registration in host texts.
bool TPSPascalCompiler::ReadRegHeading(TPSRegProc& proc, bool extended) {
  bool isFunction;
  bool isConstructor = false;
  // A constructor is accepted only in the extended grammar and while regClass_ is set, which the
  // last step relies on when it takes the class type from it.
  if (Tok() == kwFunction) isFunction = true;
  else if (Tok() == kwProcedure) isFunction = false;
  else if (Tok() == kwConstructor && extended && regClass_) isFunction = false, isConstructor = true;
  else return Fail(ecSyntaxError);
  Next();
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  proc.name = TPSName(Parser().RawTokenText());
  Next();
  if (Tok() == tkOpenParen) {
    Next();
    while (Tok() != tkCloseParen) {
      // The mode starts anew for each group, so "var" covers the names up to the next colon and no
      // further. "const" is read but leaves the mode at pmIn.
      std::uint8_t mode = TPSParameterDecl::pmIn;
      if (Tok() == kwConst) Next();
      else if (Tok() == kwVar) { mode = TPSParameterDecl::pmInOut; Next(); }
      else if (Tok() == kwOut) { mode = TPSParameterDecl::pmOut; Next(); }
      // The names of a group come before their type, so they are stored untyped and filled in
      // after the colon. For "a, b: Word; c: Byte" the first group starts at 0 and types entries 0
      // and 1; the second starts at 2 and types entry 2.
      const std::size_t first = proc.decl.params.size();
      for (;;) {
        if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
        TPSParameterDecl param;
        param.name = TPSName(Parser().RawTokenText());
        param.mode = mode;
        proc.decl.params.push_back(param);
        Next();
        if (Tok() != tkComma) break;
        Next();
      }
      if (Tok() != tkColon) return Fail(ecColonExpected);
      Next();
      TPSParameterDecl typed;
      if (!ReadRegParamType(typed, extended)) return false;
      for (std::size_t i = first; i < proc.decl.params.size(); ++i) proc.decl.params[i].type = typed.type;
      if (Tok() == tkSemicolon) Next();
      else if (Tok() != tkCloseParen) return Fail(ecCloseRoundExpected);
    }
    Next();
  }
  if (isFunction) {
    if (Tok() != tkColon) return Fail(ecColonExpected);
    Next();
    if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
    proc.decl.result = FindType(Parser().TokenText());
    if (!proc.decl.result) return Fail(ecUnknownType, Parser().RawTokenText());
    Next();
  }
  // The heading names no result type for a constructor; it returns the class being registered.
  if (isConstructor) proc.decl.result = regClass_->classType;
  return true;
}

// param-type: ident | (extended only) "array" "of" (const | ident)
bool TPSPascalCompiler::ReadRegParamType(TPSParameterDecl& param, bool extended) {
  if (extended && Tok() == kwArray) {
    Next();
    if (Tok() != kwOf) return Fail(ecOfExpected);
    Next();
    if (Tok() == kwConst) {
      param.type = FindType("!OPENARRAYOFCONST");
      // Registered the first time a declaration needs it and found by name afterwards. AddTypeS
      // parses its own text with a separate parser, so the current token here is still "const".
      if (!param.type) param.type = AddTypeS("!OPENARRAYOFCONST", "array of ___Pointer");
    } else {
      if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
      TPSType* element = FindType(Parser().TokenText());
      if (!element) return Fail(ecUnknownType, Parser().RawTokenText());
      param.type = OpenArrayTypeFor(element);
      if (!param.type) return Fail(ecTypeMismatch);
    }
    // Steps over "const" or the element name; both branches leave that token unread.
    Next();
    return true;
  }
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  param.type = FindType(Parser().TokenText());
  if (!param.type) return Fail(ecUnknownType, Parser().RawTokenText());
  Next();
  return true;
}

// Finds or registers the array type for an open array parameter. Types are shared by base type:
// two element types with base btS32 both get "!OPENARRAYOFS32", and a class element gets the array
// of TObject. Null means that the element's base type has no entry, which the caller reports as a
// type mismatch. The element must not be null.
TPSType* TPSPascalCompiler::OpenArrayTypeFor(TPSType* element) {
  struct OpenArray {
    std::uint8_t baseType;
    const char* name;
    const char* decl;
  };
  static constexpr OpenArray kOpenArrays[] = {
      {btU8, "!OPENARRAYOFU8", "array of byte"},
      {btS8, "!OPENARRAYOFS8", "array of ShortInt"},
      {btU16, "!OPENARRAYOFU16", "array of Word"},
      {btS16, "!OPENARRAYOFS16", "array of SmallInt"},
      {btU32, "!OPENARRAYOFU32", "array of Cardinal"},
      {btS32, "!OPENARRAYOFS32", "array of Longint"},
      {btSingle, "!OPENARRAYOFSINGLE", "array of Single"},
      {btDouble, "!OPENARRAYOFDOUBLE", "array of Double"},
      {btExtended, "!OPENARRAYOFEXTENDED", "array of Extended"},
      {btString, "!OPENARRAYOFSTRING", "array of String"},
      {btPChar, "!OPENARRAYOFPCHAR", "array of PChar"},
      {btVariant, "!OPENARRAYOFVARIANT", "array of variant"},
      {btS64, "!OPENARRAYOFS64", "array of Int64"},
      {btChar, "!OPENARRAYOFCHAR", "array of Char"},
      {btWideString, "!OPENARRAYOFWIDESTRING", "array of WideString"},
      {btWideChar, "!OPENARRAYOFWIDECHAR", "array of WideChar"},
      {btClass, "!OPENARRAYOFTOBJECT", "array of TObject"},
      {btUnicodeString, "!OPENARRAYOFUNICODESTRING", "array of UnicodeString"},
  };
  element = Resolve(element);
  std::string name, decl;
  // Records cannot be shared by base type, so each record name gets an array type of its own.
  if (element->BaseType() == btRecord) {
    name = "!OPENARRAYOFRECORD_" + element->Name();
    decl = "array of " + element->Name();
  } else {
    for (const auto& o : kOpenArrays)
      if (o.baseType == element->BaseType()) {
        name = o.name;
        decl = o.decl;
      }
    if (name.empty()) return nullptr;
  }
  // Needed before AddTypeS, which raises a duplicate error for a known name unless
  // AllowDuplicateRegister is set.
  if (TPSType* existing = FindType(name)) return existing;
  return AddTypeS(name, decl);
}

}  // namespace brn
