// Interfaces at compile time: registration with GUIDs and method slots, the built-in IUnknown,
// IInterface and IDispatch, interface method calls ("intf:" imports) and late-bound calls on
// variants (IDISPATCHINVOKE).
#include "engine/compiler/uPSCompiler.h"

namespace brn {
namespace {

// {D1-D2-D3-D4[0..1]-D4[2..7]} as the 16 stored bytes (D1 to D3 little-endian).
std::array<std::uint8_t, 16> Guid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3,
                                  std::array<std::uint8_t, 8> d4) {
  std::array<std::uint8_t, 16> g{};
  // Shifting the values keeps the stored order independent of the machine's own byte order: d1 =
  // 0x00020400 is stored as 00 04 02 00. D4 is already a byte sequence and is copied as it stands.
  for (int i = 0; i < 4; ++i) g[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d1 >> (8 * i));
  for (int i = 0; i < 2; ++i) g[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(d2 >> (8 * i));
  for (int i = 0; i < 2; ++i) g[static_cast<std::size_t>(6 + i)] = static_cast<std::uint8_t>(d3 >> (8 * i));
  for (int i = 0; i < 8; ++i) g[static_cast<std::size_t>(8 + i)] = d4[static_cast<std::size_t>(i)];
  return g;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" as the 16 stored bytes; false for any other text.
bool ParseGuidText(std::string_view text, std::array<std::uint8_t, 16>& guid) {
  static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  // The length is 1 + 8 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 12 + 1 = 38. Testing it first keeps front()
  // off an empty text and every index below inside the text.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  std::uint64_t values[5] = {};
  std::size_t at = 1;
  for (std::size_t g = 0; g < 5; ++g) {
    // Every group but the first has a dash before it, at indexes 9, 14, 19 and 24. The increment
    // here steps over it to the group's first digit.
    if (g > 0 && text[at++] != '-') return false;
    for (std::size_t i = 0; i < kGroups[g]; ++i, ++at) {
      const char c = text[at];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return false;
      // Each digit shifts the group by four bits, so the longest group, of 12 digits, fills 48 of
      // the 64 bits and cannot overflow.
      values[g] = values[g] << 4 | static_cast<std::uint64_t>(digit);
    }
  }
  // The last two groups are bytes in written order, highest first. A fourth group of C000 gives C0
  // 00, and the fifth is shifted by 40, 32, 24, 16, 8 and 0 to give its six bytes.
  std::array<std::uint8_t, 8> d4{};
  d4[0] = static_cast<std::uint8_t>(values[3] >> 8);
  d4[1] = static_cast<std::uint8_t>(values[3]);
  for (int i = 0; i < 6; ++i) d4[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(values[4] >> (8 * (5 - i)));
  // The caller's guid is written only here, once the whole text has been accepted, so a failed
  // parse leaves it as it was.
  guid = Guid(static_cast<std::uint32_t>(values[0]), static_cast<std::uint16_t>(values[1]),
              static_cast<std::uint16_t>(values[2]), d4);
  return true;
}

// The calling-convention directives a method heading may end with, and their codes.
int CallingConventionOf(std::string_view upper) {
  static constexpr std::pair<std::string_view, int> kConventions[] = {
      {"REGISTER", 0}, {"PASCAL", 1}, {"CDECL", 2}, {"STDCALL", 3}, {"SAFECALL", 4}};
  // The comparison is exact, so the word must arrive in upper case. A word that is no convention
  // gives -1, which cannot be mistaken for REGISTER's code 0.
  for (const auto& [name, code] : kConventions)
    if (name == upper) return code;
  return -1;
}

template <class T, class... Args>
std::unique_ptr<T> Make(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...);
}

}  // namespace

// ---- The interface model ----

bool TPSCompileTimeInterface::RegisterMethod(std::string_view decl, std::uint8_t callingConvention) {
  // A heading that does not parse adds nothing to the list. Since a method's slot follows from its
  // place in methods, registration order must match the order of the real interface's method
  // table.
  std::unique_ptr<TPSRegProc> proc = compiler->ParseRegProcDecl(decl, true);
  if (!proc) return false;
  auto method = std::make_unique<TPSInterfaceMethod>();
  method->name = proc->name;
  method->callingConvention = callingConvention;
  method->decl = std::move(proc->decl);
  method->owner = this;
  methods.push_back(std::move(method));
  return true;
}

// Adds a nameless entry that takes up one slot. FindMethod skips empty names, so a script cannot
// call it, but the methods after it are still counted from the right place.
void TPSCompileTimeInterface::RegisterDummyMethod() {
  auto method = std::make_unique<TPSInterfaceMethod>();
  method->owner = this;
  methods.push_back(std::move(method));
}

// The slot is the method's index in its owner plus the method counts of all the owner's ancestors.
// The third method of a direct child of IDispatch gets 3 + 4 + 2 = 9. The count starts from the
// method's owner, not from this, so an inherited method keeps the same slot whichever descendant
// it is called through.
std::uint32_t TPSCompileTimeInterface::SlotOf(const TPSInterfaceMethod& method) const {
  std::uint32_t slot = 0;
  for (const TPSCompileTimeInterface* p = method.owner->parent; p; p = p->parent) slot += static_cast<std::uint32_t>(p->methods.size());
  for (const auto& m : method.owner->methods) {
    if (m.get() == &method) break;
    ++slot;
  }
  return slot;
}

// Searches this interface before its ancestors, and each list from its end, so a descendant's
// method hides an inherited one of the same name and the latest of several duplicates wins. The
// hidden ones still occupy their slots. Answers null when no name matches.
TPSInterfaceMethod* TPSCompileTimeInterface::FindMethod(std::string_view upperName) const {
  for (const TPSCompileTimeInterface* i = this; i; i = i->parent)
    for (std::size_t n = i->methods.size(); n-- > 0;)
      if (!i->methods[n]->name.name.empty() && i->methods[n]->name.name == upperName) return i->methods[n].get();
  return nullptr;
}

// An interface counts as its own ancestor. A null ancestor gives false, since the loop ends before
// it would compare null.
bool TPSCompileTimeInterface::IsA(const TPSCompileTimeInterface* ancestor) const {
  for (const TPSCompileTimeInterface* i = this; i; i = i->parent)
    if (i == ancestor) return true;
  return false;
}

// ---- Registration ----

TPSCompileTimeInterface* TPSPascalCompiler::AddInterface(TPSCompileTimeInterface* parent, const std::array<std::uint8_t, 16>& guid,
                                              std::string_view name) {
  RequireTables();
  // A name already registered as an interface keeps its object and its methods; only the GUID and
  // the parent are replaced. Pointers that types and methods hold to it therefore stay valid.
  if (auto* existing = dynamic_cast<TPSInterfaceType*>(FindType(name)); existing && existing->intf) {
    existing->intf->guid = guid;
    existing->intf->parent = parent;
    return existing->intf;
  }
  auto type = std::make_unique<TPSInterfaceType>();
  type->SetName(name);
  TPSInterfaceType* raw = AddTypeObject(std::move(type));
  // The tables own the interface, while the type and the interface refer to each other by plain
  // pointers. Storing it through unique_ptr keeps its address fixed when the vector grows.
  tables_->interfaces.push_back(std::make_unique<TPSCompileTimeInterface>(*this, raw, parent));
  raw->intf = tables_->interfaces.back().get();
  raw->intf->guid = guid;
  return raw->intf;
}

// Throws for an unknown name or a type that is not an interface, so callers can use the result
// without a null test. Script declarations look their parent up themselves and report a compile
// error instead.
TPSCompileTimeInterface* TPSPascalCompiler::FindInterface(std::string_view name) const {
  auto* type = dynamic_cast<TPSInterfaceType*>(FindType(name));
  if (!type || !type->intf)
    throw EPSCompilerException(FormatMessageText(compiler_exception_text::kUnknownInterface, name));
  return type->intf;
}

// The order matters: IDispatch needs IUnknown as its parent, and the IDispatchInvoke heading names
// the IDispatch type.
void TPSPascalCompiler::DefineBuiltinInterfaces() {
  const auto unknownGuid = Guid(0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
  for (const char* name : {"IUnknown", "IInterface"}) {
    TPSCompileTimeInterface* intf = AddInterface(nullptr, unknownGuid, name);
    // These hold the places of QueryInterface, AddRef and Release, slots 0 to 2, so the first
    // method declared in a direct descendant gets slot 3.
    for (int i = 0; i < 3; ++i) intf->RegisterDummyMethod();
  }
  TPSCompileTimeInterface* dispatch = AddInterface(FindInterface("IUnknown"),
                                        Guid(0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}), "IDispatch");
  dispatch->interfaceType->exportName = true;
  // IDispatch's own four methods take slots 3 to 6, which puts a descendant's first method at slot
  // 7.
  for (int i = 0; i < 4; ++i) dispatch->RegisterDummyMethod();
  AddDelphiFunction(
      "function IDispatchInvoke(Self: IDispatch; PropertySet: Boolean; const Name: String; Par: array of variant): "
      "variant;");
}

// ---- Interface types declared by scripts ----

// interface: "interface" "(" parent ")" "[" guid-string "]" {method} "end"
TPSType* TPSPascalCompiler::ReadInterfaceType(std::string_view name) {
  // An interface is registered under its name, so a type without one cannot be declared. On entry
  // the current token is still the word "interface"; on success the parser is left just after
  // "end".
  if (name.empty()) {
    Error(ecIdentifierExpected);
    return nullptr;
  }
  Next();
  if (Tok() != tkOpenParen) {
    Error(ecOpenRoundExpected);
    return nullptr;
  }
  Next();
  if (Tok() != tkIdentifier) {
    Error(ecIdentifierExpected);
    return nullptr;
  }
  // The parent is required and must already be a registered interface, because the slots of the
  // new methods are counted on from its own.
  auto* parentType = dynamic_cast<TPSInterfaceType*>(Resolve(FindType(Parser().TokenText())));
  if (!parentType || !parentType->intf) {
    Error(ecUnknownType, Parser().RawTokenText());
    return nullptr;
  }
  Next();
  if (Tok() != tkCloseParen) {
    Error(ecCloseRoundExpected);
    return nullptr;
  }
  Next();
  if (Tok() != tkOpenBracket) {
    Error(ecOpenBlockExpected);
    return nullptr;
  }
  Next();
  if (Tok() != tkStringLiteral) {
    Error(ecStringExpected);
    return nullptr;
  }
  std::array<std::uint8_t, 16> guid{};
  const std::string guidText = StringLiteralValue(Parser().RawTokenText());
  if (!ParseGuidText(guidText, guid)) {
    Error(ecCustomError, "Invalid interface identifier '" + guidText + "'");
    return nullptr;
  }
  Next();
  if (Tok() != tkCloseBracket) {
    Error(ecCloseBlockExpected);
    return nullptr;
  }
  Next();
  // Registering before the methods are read lets their headings use the interface's own name as a
  // parameter or result type.
  TPSCompileTimeInterface* intf = AddInterface(parentType->intf, guid, name);
  while (Tok() != kwEnd) {
    if (Tok() != kwProcedure && Tok() != kwFunction) {
      Error(ecEndExpected);
      return nullptr;
    }
    // The method reader consumes everything through the closing semicolon and an optional
    // convention, so the loop next sees either another heading or "end". Any other token, the end
    // of the text included, is reported as a missing "end".
    if (!ReadInterfaceMethod(*intf)) return nullptr;
  }
  Next();
  return intf->interfaceType;
}

// method: (procedure | function) ident ["(" group {";" group} ")"] [":" type] ";" [convention ";"]
// group: [const | var | out] ident {"," ident} ":" (ident | "array" "of" (const | ident))
bool TPSPascalCompiler::ReadInterfaceMethod(TPSCompileTimeInterface& intf) {
  const bool isFunction = Tok() == kwFunction;
  Next();
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  auto method = std::make_unique<TPSInterfaceMethod>();
  method->name = TPSName(Parser().RawTokenText());
  // The method is built apart from the interface and joins its list only at the end, so a heading
  // that fails takes no slot.
  method->owner = &intf;
  Next();
  if (Tok() == tkOpenParen) {
    Next();
    while (Tok() != tkCloseParen) {
      std::uint8_t mode = TPSParameterDecl::pmIn;
      if (Tok() == kwConst) Next();
      else if (Tok() == kwVar) { mode = TPSParameterDecl::pmInOut; Next(); }
      else if (Tok() == kwOut) { mode = TPSParameterDecl::pmOut; Next(); }
      // Names come before their type, so the group's start is remembered and the type filled in
      // afterwards. In "a: Integer; b, c: String" the second group starts at 1, and String goes to
      // entries 1 and 2.
      const std::size_t first = method->decl.params.size();
      for (;;) {
        if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
        TPSParameterDecl param;
        param.name = TPSName(Parser().RawTokenText());
        param.mode = mode;
        method->decl.params.push_back(param);
        Next();
        if (Tok() != tkComma) break;
        Next();
      }
      if (Tok() != tkColon) return Fail(ecColonExpected);
      Next();
      TPSParameterDecl typed;
      if (!ReadInterfaceParamType(typed)) return false;
      for (std::size_t i = first; i < method->decl.params.size(); ++i) method->decl.params[i].type = typed.type;
      // A semicolon may be followed directly by the closing parenthesis, since the loop tests for
      // that before it starts another group.
      if (Tok() == tkSemicolon) Next();
      else if (Tok() != tkCloseParen) return Fail(ecCloseRoundExpected);
    }
    Next();
  }
  if (isFunction) {
    if (Tok() != tkColon) return Fail(ecColonExpected);
    Next();
    if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
    method->decl.result = FindType(Parser().TokenText());
    if (!method->decl.result) return Fail(ecUnknownType, Parser().RawTokenText());
    Next();
  }
  if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
  Next();
  // Conventions are plain identifiers here, not keywords. An identifier that is not one is left
  // unread for the caller, and without a directive the method keeps its default convention.
  if (Tok() == tkIdentifier) {
    const int convention = CallingConventionOf(Parser().TokenText());
    if (convention >= 0) {
      method->callingConvention = static_cast<std::uint8_t>(convention);
      Next();
      if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
      Next();
    }
  }
  intf.methods.push_back(std::move(method));
  return true;
}

bool TPSPascalCompiler::ReadInterfaceParamType(TPSParameterDecl& param) {
  if (Tok() == kwArray) {
    Next();
    if (Tok() != kwOf) return Fail(ecOfExpected);
    Next();
    if (Tok() == kwConst) {
      // The type for "array of const" is created at first use and found by name afterwards, so all
      // such parameters share it. The "!" keeps the name apart from any identifier a script can
      // write.
      param.type = FindType("!OPENARRAYOFCONST");
      if (!param.type) param.type = AddTypeS("!OPENARRAYOFCONST", "array of ___Pointer");
      Next();
      return true;
    }
    if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
    TPSType* element = FindType(Parser().TokenText());
    if (!element) return Fail(ecUnknownType, Parser().RawTokenText());
    param.type = OpenArrayTypeFor(element);
    if (!param.type) return Fail(ecTypeMismatch);
    Next();
    return true;
  }
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  param.type = FindType(Parser().TokenText());
  if (!param.type) return Fail(ecUnknownType, Parser().RawTokenText());
  Next();
  return true;
}

// ---- Accesses ----

bool TPSPascalCompiler::ReadInterfaceSelector(TPSValuePtr& value, TPSCompileTimeInterface* intf) {
  // Turns the receiver in value into a call with that receiver as its first argument. The parser
  // stands on the token before the method name. Until the receiver is moved near the end, a
  // failure leaves value unchanged.
  Next();
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  TPSInterfaceMethod* method = intf->FindMethod(Parser().TokenText());
  if (!method) return Fail(ecUnknownIdentifier, Parser().RawTokenText());
  Next();
  auto call = Make<TPSValueCall>(TPSValueKind::ProcNo);
  call->pos = value->pos;
  call->row = value->row;
  call->col = value->col;
  if (Tok() == tkOpenParen) {
    // The arguments are matched against the declaration without Self, so counts and types refer to
    // what the script wrote. A call without parentheses takes the other branch, which checks the
    // empty list and sets the result type as well.
    if (!ReadArguments(call->params, method->decl, call->resultType)) return false;
  } else if (!CheckArguments(call->params, method->decl, call->resultType)) {
    return false;
  }
  // The type must be read before value is moved into the Self parameter below.
  TPSType* selfType = TypeOf(*value);
  // The import is made at the first call of a method and its number kept in procNo, so later calls
  // reuse it and uncalled methods add no procedure.
  if (method->procNo < 0) {
    const std::uint32_t slot = intf->SlotOf(*method);
    // The import text is "intf:.", four slot bytes with the lowest first, one convention byte and
    // the native declaration. Slot 7 with STDCALL gives the bytes 07 00 00 00 03. Zero bytes are
    // normal here, so the text must be handled by length, not as a C string.
    std::string text = "intf:.";
    for (int i = 0; i < 4; ++i) text += static_cast<char>((slot >> (8 * i)) & 0xFF);
    text += static_cast<char>(method->callingConvention);
    text += method->decl.NativeDecl();
    // The method owns the import record and the external procedure gets only a plain pointer to
    // it, so the method must outlive that procedure. Self is added to the record's copy of the
    // declaration; the method's own stays without it for argument checks.
    method->import = std::make_unique<TPSRegProc>();
    method->import->decl = method->decl;
    TPSParameterDecl self;
    self.name = TPSName("Self");
    self.type = selfType;
    method->import->decl.params.insert(method->import->decl.params.begin(), self);
    method->import->nativeDecl = std::move(text);
    method->procNo = static_cast<std::int32_t>(AddProcedure(std::make_unique<TPSExternalProcedure>(method->import.get())));
  }
  call->procNo = static_cast<std::uint32_t>(method->procNo);
  TPSParameter self;
  self.value = std::move(value);
  self.expectedType = selfType;
  call->params.insert(call->params.begin(), std::move(self));
  value = std::move(call);
  return true;
}

// Rewrites a member access on a variant as a call of IDispatchInvoke. The member is not looked up
// at compile time; its name travels as a string constant in the script's spelling.
bool TPSPascalCompiler::ReadVariantInvoke(TPSValuePtr& value) {
  Next();
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  TPSConstValue name;
  name.type = FindBaseType(btString);
  name.s = Parser().RawTokenText();
  Next();
  auto args = Make<TPSValueArray>();
  MarkAt(*args);
  if (Tok() == tkOpenParen || Tok() == tkOpenBracket) {
    // Remembering the matching closer lets one loop read both V.Run(1, 2) and V.Cells[1, 2], while
    // a mixed pair is still rejected. An empty pair gives an empty argument array.
    const TokenKind close = Tok() == tkOpenParen ? tkCloseParen : tkCloseBracket;
    Next();
    if (Tok() != close) {
      for (;;) {
        TPSValuePtr item = ReadExpression();
        if (!item) return false;
        args->items.push_back(std::move(item));
        if (Tok() != tkComma) break;
        Next();
      }
    }
    if (Tok() != close) return Fail(close == tkCloseParen ? ecCloseRoundExpected : ecCloseBlockExpected);
    Next();
  }
  TPSConstValue propertySet;
  propertySet.type = booleanType_;
  // An assignment becomes part of the call, with the assigned value as the last argument:
  // V.Cells[1, 2] := 5 passes 1, 2, 5 and sets PropertySet to true.
  if (Tok() == tkAssign) {
    Next();
    TPSValuePtr assigned = ReadExpression();
    if (!assigned) return false;
    args->items.push_back(std::move(assigned));
    propertySet.i = 1;
  }
  // Both are looked up by name when the access is compiled, so late-bound calls fail with an
  // unknown identifier if the built-in declarations are absent.
  const std::int32_t procNo = FindProc("IDISPATCHINVOKE");
  TPSType* dispatch = FindType("IDISPATCH");
  if (procNo < 0 || !dispatch) return Fail(ecUnknownIdentifier, "IDispatchInvoke");
  auto call = Make<TPSValueCall>(TPSValueKind::ProcNo);
  call->pos = value->pos;
  call->row = value->row;
  call->col = value->col;
  call->procNo = static_cast<std::uint32_t>(procNo);
  call->resultType = FindType("VARIANT");
  auto param = [&](TPSValuePtr v, TPSType* type) {
    TPSParameter p;
    p.value = std::move(v);
    p.expectedType = type;
    call->params.push_back(std::move(p));
  };
  // The parameters must follow the order in the IDispatchInvoke heading: Self, PropertySet, Name,
  // Par. The position was copied from value earlier because this move empties it.
  param(std::move(value), dispatch);
  param(Make<TPSValueData>(std::move(propertySet)), booleanType_);
  param(Make<TPSValueData>(std::move(name)), FindBaseType(btString));
  param(std::move(args), OpenArrayOfVariant());
  value = std::move(call);
  return true;
}

}  // namespace brn
