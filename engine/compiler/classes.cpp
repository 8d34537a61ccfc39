// Native classes at compile time: registration (classes, methods, properties), member lookup
// through the class chain, and member accesses compiled into calls of "class:" imports.
#include "engine/compiler/uPSCompiler.h"

namespace brn {
namespace {

[[noreturn]] void Raise(std::string_view text, std::string_view param = {}) {
  throw EPSCompilerException(FormatMessageText(text, param));
}

// Looks behind an alias first. A null type, a type of another kind and a class type whose cls is
// not set give null alike.
TPSCompileTimeClass* ClassOf(TPSType* t) {
  auto* c = dynamic_cast<TPSClassType*>(Resolve(t));
  return c ? c->cls : nullptr;
}

// Packs the number lowest byte first: 2 becomes 02 00 00 00. The zero bytes mean the text must be
// handled by its length, not as a C string.
std::string U32Text(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Uses the class that owns the item, not the one it was looked up through, so an inherited member
// gives the same text for each descendant. BAR of TFOO gives class:TFOO|BAR| and, with the suffix
// @, class:TFOO|BAR@|.
std::string MemberText(const TPSClassItem& item, std::string_view suffix) {
  return "class:" + item.owner->name.name + "|" + item.name.name + std::string(suffix) + "|";
}

TPSParameterDecl Param(std::string_view name, TPSType* type, std::uint8_t mode = TPSParameterDecl::pmIn) {
  TPSParameterDecl p;
  p.name = TPSName(name);
  p.type = type;
  p.mode = mode;
  return p;
}

template <class T, class... Args>
std::unique_ptr<T> Make(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...);
}

}  // namespace

// ---- The class model ----

bool TPSCompileTimeClass::RegisterMethod(std::string_view decl) {
  // regClass_ names this class just while the declaration is parsed. The previous value must come
  // back on the throwing path too, or later declarations would still be parsed with this class
  // set.
  TPSCompileTimeClass* const saved = compiler->regClass_;
  compiler->regClass_ = this;
  std::unique_ptr<TPSRegProc> proc;
  try {
    proc = compiler->ParseRegProcDecl(decl, true);
  } catch (...) {
    compiler->regClass_ = saved;
    throw;
  }
  compiler->regClass_ = saved;
  if (!proc) return false;
  // The parsed result does not carry the routine's kind, so the keyword is read from the text
  // again: blanks are skipped and 11 characters, the length of CONSTRUCTOR, are compared in upper
  // case.
  std::size_t start = decl.find_first_not_of(" \t\r\n");
  const bool isConstructor =
      start != std::string_view::npos && UpperName(decl.substr(start, 11)) == "CONSTRUCTOR";
  auto item = std::make_unique<TPSClassItem>(this, isConstructor ? TPSClassItem::ciConstructor
                                                                 : TPSClassItem::ciMethod,
                                             proc->name.writtenName);
  item->decl = std::move(proc->decl);
  items.push_back(std::move(item));
  return true;
}

// The list is split at spaces: the first name is the property's type, the others are its index
// types. "String Integer" gives the result String and one parameter, param1, of type Integer. An
// empty list returns false. The item joins the class last, so a refused property leaves the class
// unchanged.
bool TPSCompileTimeClass::RegisterProperty(std::string_view propName, std::string_view typeList,
                                           std::uint8_t access) {
  auto item = std::make_unique<TPSClassItem>(this, TPSClassItem::ciProperty, propName);
  item->access = access;
  std::size_t at = 0;
  for (int n = 0; at <= typeList.size(); ++n) {
    std::size_t end = typeList.find(' ', at);
    if (end == std::string_view::npos) end = typeList.size();
    const std::string_view typeName = typeList.substr(at, end - at);
    at = end + 1;
    if (typeName.empty()) continue;
    TPSType* type = compiler->FindType(typeName);
    if (!type) return false;  // a member of an undeclared type is left out
    if (n == 0) item->decl.result = type;
    else item->decl.params.push_back(Param("param" + std::to_string(n), type));
  }
  if (!item->decl.result) return false;
  items.push_back(std::move(item));
  return true;
}

// Searches this class alone, newest item first, so an inherited property cannot be named here. The
// match must have at least one index, which is what the brackets after a class value will supply.
void TPSCompileTimeClass::SetDefaultPropertyName(std::string_view propName) {
  const std::string upper = UpperName(propName);
  for (std::size_t i = items.size(); i-- > 0;) {
    const TPSClassItem& item = *items[i];
    if (item.name.name != upper) continue;
    if (item.kind != TPSClassItem::ciProperty) Raise(compiler_exception_text::kNotProperty);
    if (item.decl.params.empty()) Raise(compiler_exception_text::kNotArrayProperty);
    // An index into items stays right while items are appended; removing or reordering them would
    // break it.
    defaultProperty = static_cast<std::int32_t>(i);
    return;
  }
  Raise(compiler_exception_text::kUnknownProperty);
}

// Own items come before the parents' and newer ones before older ones, so a redeclared member
// hides the earlier one. The name must be in upper case already, and NameHash must give it the
// same value as the written spelling that TPSName hashes.
TPSClassItem* TPSCompileTimeClass::FindItem(std::string_view upperName) const {
  const std::uint32_t hash = NameHash(upperName);
  for (const TPSCompileTimeClass* c = this; c; c = c->parent)
    for (std::size_t i = c->items.size(); i-- > 0;)
      if (c->items[i]->name.nameHash == hash && c->items[i]->name.name == upperName) return c->items[i].get();
  return nullptr;
}

TPSClassItem* TPSCompileTimeClass::DefaultProperty() const {
  for (const TPSCompileTimeClass* c = this; c; c = c->parent)
    if (c->defaultProperty >= 0) return c->items[static_cast<std::size_t>(c->defaultProperty)].get();
  return nullptr;
}

// A class counts as its own ancestor. A null ancestor gives false, because the loop ends before a
// null is compared.
bool TPSCompileTimeClass::IsA(const TPSCompileTimeClass* ancestor) const {
  for (const TPSCompileTimeClass* c = this; c; c = c->parent)
    if (c == ancestor) return true;
  return false;
}

// ---- Registration ----

TPSCompileTimeClass* TPSPascalCompiler::AddClass(TPSCompileTimeClass* parent, std::string_view name) {
  RequireTables();
  // A class may be registered without a parent and get one in a later call. Once it has a parent,
  // giving one again raises unless AllowDuplicateRegister is set, and then the new parent replaces
  // the old.
  if (TPSCompileTimeClass* existing = FindClass(name)) {
    if (!parent) return existing;  // members are added to the class as it is
    if (existing->parent && !AllowDuplicateRegister) Raise(compiler_exception_text::kDuplicateIdent, name);
    existing->parent = parent;
    return existing;
  }
  if (!AllowDuplicateRegister && IsDuplicate(name, ncType)) Raise(compiler_exception_text::kDuplicateIdent, name);
  auto type = std::make_unique<TPSClassType>();
  type->SetName(name);
  type->exportName = true;
  // The type and the class object point at each other, so the type is added first and its cls
  // filled in once the class exists. The tables own both.
  TPSClassType* raw = AddTypeObject(std::move(type));
  tables_->classes.push_back(std::make_unique<TPSCompileTimeClass>(*this, raw, parent));
  raw->cls = tables_->classes.back().get();
  return raw->cls;
}

TPSCompileTimeClass* TPSPascalCompiler::AddClassN(std::string_view parentName, std::string_view name) {
  RequireTables();
  return AddClass(parentName.empty() ? nullptr : FindClass(parentName), name);
}

TPSCompileTimeClass* TPSPascalCompiler::FindClass(std::string_view name) const { return ClassOf(FindType(name)); }

// ---- Imports ----

std::uint32_t TPSPascalCompiler::ClassImport(TPSClassItem& item, std::int32_t& cached, const std::string& text,
                                             TPSParametersDecl decl) {
  // cached holds the procedure number of an import made earlier and is negative while there is
  // none. Later calls ignore text and decl, so the declaration of the first use stands, including
  // its Self type.
  if (cached >= 0) return static_cast<std::uint32_t>(cached);
  auto proc = std::make_unique<TPSRegProc>();
  proc->decl = std::move(decl);
  proc->nativeDecl = text;
  TPSRegProc* raw = proc.get();
  // The external procedure keeps a plain pointer to this object, so the item has to own it.
  item.imports.push_back(std::move(proc));
  cached = static_cast<std::int32_t>(AddProcedure(std::make_unique<TPSExternalProcedure>(raw)));
  return static_cast<std::uint32_t>(cached);
}

std::uint32_t TPSPascalCompiler::ClassSpecialImport(std::int32_t& cached, const char* text) {
  if (cached >= 0) return static_cast<std::uint32_t>(cached);
  auto proc = std::make_unique<TPSRegProc>();
  proc->nativeDecl = text;
  TPSRegProc* raw = proc.get();
  // No single member owns a cast or nil import, so the tables keep it alive. It has no parameter
  // list; the callers build the arguments themselves.
  tables_->classImports.push_back(std::move(proc));
  cached = static_cast<std::int32_t>(AddProcedure(std::make_unique<TPSExternalProcedure>(raw)));
  return static_cast<std::uint32_t>(cached);
}

// ---- Member accesses ----

// "." member or "[" default-property arguments "]" after a class value.
bool TPSPascalCompiler::ReadClassSelector(TPSValuePtr& value, TPSCompileTimeClass* cls) {
  if (Tok() == tkOpenBracket) {
    TPSClassItem* prop = cls->DefaultProperty();
    if (!prop) return Fail(ecPeriodExpected);
    return ReadPropertyAccess(value, prop, true);
  }
  Next();
  return ReadClassMember(value, cls);
}

// member [arguments] [":=" value], at the member's name.
bool TPSPascalCompiler::ReadClassMember(TPSValuePtr& value, TPSCompileTimeClass* cls) {
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  TPSClassItem* item = cls->FindItem(Parser().TokenText());
  if (!item) return Fail(ecUnknownIdentifier, Parser().RawTokenText());
  Next();
  if (item->kind == TPSClassItem::ciProperty) return ReadPropertyAccess(value, item, false);
  auto call = Make<TPSValueCall>(TPSValueKind::ProcNo);
  call->pos = value->pos;
  call->row = value->row;
  call->col = value->col;
  if (Tok() == tkOpenParen) {
    if (!ReadArguments(call->params, item->decl, call->resultType)) return false;
  } else if (!CheckArguments(call->params, item->decl, call->resultType)) {
    return false;
  }
  // Self goes in after the arguments were checked, because the declaration does not list it. The
  // import gets a copy, since item->decl must stay without Self for the next call.
  TPSType* selfType = TypeOf(*value);
  TPSParametersDecl importDecl = item->decl;
  importDecl.params.insert(importDecl.params.begin(), Param("Self", selfType));
  // A function BAR of TFOO with one value and one var parameter gives class:TFOO|BAR| and then the
  // bytes 0, 1, 0, 1: the separator, the result and the two parameters. Self is left out.
  const std::string text = MemberText(*item, "") + std::string(1, '\0') + item->decl.NativeDecl();
  call->procNo = ClassImport(*item, item->procNo, text, std::move(importDecl));
  TPSParameter self;
  self.value = std::move(value);
  self.expectedType = selfType;
  call->params.insert(call->params.begin(), std::move(self));
  value = std::move(call);
  return true;
}

// A property read, or its write when ":=" follows; the index arguments in "[" "]".
bool TPSPascalCompiler::ReadPropertyAccess(TPSValuePtr& value, TPSClassItem* prop, bool bracketed) {
  std::vector<TPSParameter> args;
  const std::size_t indexCount = prop->decl.params.size();
  if (indexCount > 0 || bracketed) {
    if (Tok() != tkOpenBracket) return Fail(ecOpenBlockExpected);
    Next();
    for (;;) {
      TPSParameter p;
      p.value = ReadExpression();
      if (!p.value) return false;
      args.push_back(std::move(p));
      if (Tok() == tkCloseBracket) break;
      if (Tok() != tkComma) return Fail(ecCloseBlockExpected);
      Next();
    }
    Next();
  }
  TPSType* selfType = TypeOf(*value);
  auto call = Make<TPSValueCall>(TPSValueKind::ProcNo);
  call->pos = value->pos;
  call->row = value->row;
  call->col = value->col;
  TPSParametersDecl access;
  access.params = prop->decl.params;
  // One more than the number of indexes, for reads and writes alike: 1 for a plain property, 2 for
  // one with a single index.
  const std::string count = U32Text(static_cast<std::uint32_t>(indexCount + 1));
  std::int32_t* cached;
  std::string text;
  // Reading and writing are told apart once the indexes have been read. Each has its own cached
  // number and text, since one property can need both imports.
  if (Tok() == tkAssign) {
    if (prop->access == TPSClassItem::iptR) return Fail(ecReadOnlyProperty);
    Next();
    TPSParameter v;
    v.value = ReadExpression();
    if (!v.value) return false;
    // The assigned value travels as the last argument, matched by a Value parameter of the
    // property's type, so it is checked like an index. access.result stays null for a write.
    args.push_back(std::move(v));
    access.params.push_back(Param("Value", prop->decl.result));
    cached = &prop->writeProcNo;
    text = MemberText(*prop, "@") + count;
  } else {
    if (prop->access == TPSClassItem::iptW) return Fail(ecWriteOnlyProperty);
    access.result = prop->decl.result;
    cached = &prop->readProcNo;
    text = MemberText(*prop, "") + count;
  }
  // Must run before Self is added: neither list holds the object yet, so arguments and parameters
  // line up by position.
  if (!CheckArguments(args, access, call->resultType)) return false;
  access.params.insert(access.params.begin(), Param("Self", selfType));
  call->procNo = ClassImport(*prop, *cached, text, std::move(access));
  call->params = std::move(args);
  TPSParameter self;
  self.value = std::move(value);
  self.expectedType = selfType;
  call->params.insert(call->params.begin(), std::move(self));
  value = std::move(call);
  return true;
}

// T "." constructor [arguments], at the ".".
TPSValuePtr TPSPascalCompiler::ReadConstructorCall(TPSClassType* type) {
  const std::int32_t pos = Parser().TokenOffset(), row = Parser().TokenRow(), col = Parser().TokenColumn();
  Next();
  if (Tok() != tkIdentifier) {
    Error(ecIdentifierExpected);
    return nullptr;
  }
  TPSClassItem* item = type->cls->FindItem(Parser().TokenText());
  // FindItem searches the parents too, so an inherited constructor is accepted, while a method or
  // property here counts as unknown.
  if (!item || item->kind != TPSClassItem::ciConstructor) {
    Error(ecUnknownIdentifier, Parser().RawTokenText());
    return nullptr;
  }
  Next();
  auto call = Make<TPSValueCall>(TPSValueKind::ProcNo);
  call->pos = pos;
  call->row = row;
  call->col = col;
  if (Tok() == tkOpenParen) {
    if (!ReadArguments(call->params, item->decl, call->resultType)) return nullptr;
  } else if (!CheckArguments(call->params, item->decl, call->resultType)) {
    return nullptr;
  }
  // MakeWarning takes the current token's position, already past the arguments, so the warning is
  // moved back to the "." saved above.
  if (type->cls->abstract) MakeWarning("", ewAbstractClass, "")->SetCustomPos(pos, row, col);
  TPSType* u32 = FindBaseType(btU32);
  // Has to come before outputNumber is read below: the number is assigned when the type is first
  // marked used and is -1 until then.
  UseType(type);
  TPSParametersDecl importDecl = item->decl;
  // No object exists yet, so the class type's output number is passed in the place of Self, as a
  // 32-bit integer.
  importDecl.params.insert(importDecl.params.begin(), Param("Self", u32));
  const std::string text = MemberText(*item, "") + std::string(1, '\0') + item->decl.NativeDecl();
  call->procNo = ClassImport(*item, item->procNo, text, std::move(importDecl));
  TPSConstValue number;
  number.type = u32;
  number.i = type->outputNumber;
  TPSParameter classRef;
  classRef.value = Make<TPSValueData>(std::move(number));
  classRef.expectedType = u32;
  call->params.insert(call->params.begin(), std::move(classRef));
  // The type before the "." decides the result, so a constructor inherited from an ancestor still
  // yields T.
  call->resultType = type;
  return call;
}

// T(x) and "x as T" between class and interface types: a call of the cast import.
TPSValuePtr TPSPascalCompiler::MakeClassCast(TPSType* target, TPSValuePtr value) {
  target = Resolve(target);
  TPSCompileTimeClass* cls = ClassOf(target);
  auto* intfType = dynamic_cast<TPSInterfaceType*>(target);
  // The number is cached in the target class or interface, so each target gets its own import
  // although the text is the same. Other targets leave cached null and are refused below, as is a
  // source that is neither class nor interface.
  std::int32_t* cached = cls ? &cls->castProcNo : intfType && intfType->intf ? &intfType->intf->castProcNo : nullptr;
  TPSType* source = TypeOf(*value);
  const std::uint8_t sb = source ? Resolve(source)->BaseType() : 0;
  if (!cached || (sb != btClass && sb != btInterface)) {
    Error(ecTypeMismatch);
    return nullptr;
  }
  TPSType* u32 = FindBaseType(btU32);
  UseType(target);
  auto call = Make<TPSValueCall>(TPSValueKind::ProcNo);
  call->pos = value->pos;
  call->row = value->row;
  call->col = value->col;
  call->procNo = ClassSpecialImport(*cached, "class:+");
  TPSParameter org;
  org.value = std::move(value);
  org.expectedType = source;
  TPSConstValue number;
  number.type = u32;
  number.i = target->outputNumber;
  TPSParameter typeNo;
  typeNo.value = Make<TPSValueData>(std::move(number));
  typeNo.expectedType = u32;
  call->params.push_back(std::move(org));
  call->params.push_back(std::move(typeNo));
  call->resultType = target;
  return call;
}

// "is" and "as": a class value on the left, a class type on the right.
TPSValuePtr TPSPascalCompiler::MakeClassOp(std::uint8_t op, TPSValuePtr left, TPSValuePtr right) {
  if (!left || !right) return nullptr;
  // The right operand must be a constant of this marker type, with a type's output number as its
  // integer. The marker is just compared, so it is fetched without being marked used.
  TPSType* typeMarker = FindBaseTypeNoUse(btType);
  if (right->kind != TPSValueKind::Data || static_cast<TPSValueData&>(*right).data.type != typeMarker ||
      !ClassOf(TypeOf(*left))) {
    Error(ecTypeMismatch);
    return nullptr;
  }
  auto& data = static_cast<TPSValueData&>(*right).data;
  TPSType* target = nullptr;
  // Turns the number back into its type. Types not in use are passed over, and an interface type
  // does not match.
  for (std::size_t i = 0; i < TypeCount() && !target; ++i)
    if (TypeAt(i)->used && TypeAt(i)->outputNumber == data.i && ClassOf(TypeAt(i))) target = TypeAt(i);
  if (!target) {
    Error(ecTypeMismatch);
    return nullptr;
  }
  if (op == otAs) return MakeClassCast(target, std::move(left));
  // For "is" the right operand is retagged as a plain 32-bit integer, so the operator receives the
  // class's output number.
  data.type = FindBaseType(btU32);
  auto value = Make<TPSBinValueOp>(otIs, std::move(left), std::move(right), booleanType_);
  MarkAt(*value);
  return value;
}

// nil where a class or interface value is expected: a temporary set to nil by its nil import.
bool TPSPascalCompiler::WriteClassNil(TPSValuePtr& value, TPSType* type) {
  TPSCompileTimeClass* cls = ClassOf(type);
  auto* intfType = dynamic_cast<TPSInterfaceType*>(Resolve(type));
  std::int32_t* cached = cls ? &cls->nilProcNo : intfType && intfType->intf ? &intfType->intf->nilProcNo : nullptr;
  if (!cached) return Fail(ecTypeMismatch);
  // The call is written at once, ahead of the code that uses the value, with the temporary passed
  // by reference so that the import can set it. On failure value keeps what it had.
  const std::uint32_t temp = NewTemp(type);
  TPSValueCall call(TPSValueKind::ProcNo);
  call.procNo = ClassSpecialImport(*cached, "class:-");
  TPSParameter target;
  target.value = TempValue(temp);
  target.expectedType = type;
  target.mode = TPSParameterDecl::pmInOut;
  call.params.push_back(std::move(target));
  if (!WriteCall(call, nullptr)) return false;
  value = TempValue(temp);
  return true;
}

}  // namespace brn
