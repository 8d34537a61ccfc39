// The compiler's frame: a compilation's steps, its messages and its symbol tables with their
// lookups, type use and compatibility.
#include <exception>

#include "engine/compiler/uPSCompiler.h"

namespace brn {

// parser_ is the parser in use and scriptParser_ the owned one it returns to. The scan handler
// captures this, so the compiler must outlive its parser's use of the handler, which ownership
// ensures.
TPSPascalCompiler::TPSPascalCompiler() : scriptParser_(std::make_unique<TPSPascalParser>()) {
  parser_ = scriptParser_.get();
  scriptParser_->SetOnScanError([this](TPSPascalParser&, ScanErrorKind kind) {
    // Indexed by the scan error's kind. The entries are one byte each, so sizeof is also their
    // count, and a kind beyond the table is reported as a syntax error.
    static constexpr std::uint8_t kCodes[] = {ecSyntaxError, ecCommentError, ecStringError, ecCharError,
                                              ecSyntaxError};
    const auto k = static_cast<std::size_t>(kind);
    Error(k < sizeof kCodes ? kCodes[k] : std::uint8_t{ecSyntaxError});
    lexicalError_ = true;
  });
}

TPSPascalCompiler::~TPSPascalCompiler() = default;

// ---- Messages ---------------------------------------------------------------------------------

void TPSPascalCompiler::SetMessagePos(TPSPascalCompilerMessage& m) const {
  m.SetCustomPos(parser_->TokenOffset(), parser_->TokenRow(), parser_->TokenColumn());
}

// The message takes the position of the current token of the parser in use; callers can move it
// through the returned pointer. messages_ owns the object, so the pointer lasts until the messages
// are cleared.
TPSPascalCompilerMessage* TPSPascalCompiler::MakeError(std::string_view module, std::uint8_t code,
                                                       std::string_view param) {
  messages_.push_back(std::make_unique<TPSPascalCompilerError>(std::string(module), code, std::string(param)));
  SetMessagePos(*messages_.back());
  return messages_.back().get();
}

TPSPascalCompilerMessage* TPSPascalCompiler::MakeWarning(std::string_view module, std::uint8_t code,
                                                         std::string_view param) {
  messages_.push_back(std::make_unique<TPSPascalCompilerWarning>(std::string(module), code, std::string(param)));
  SetMessagePos(*messages_.back());
  return messages_.back().get();
}

TPSPascalCompilerMessage* TPSPascalCompiler::MakeHint(std::string_view module, std::uint8_t code,
                                                      std::string_view param) {
  messages_.push_back(std::make_unique<TPSPascalCompilerHint>(std::string(module), code, std::string(param)));
  SetMessagePos(*messages_.back());
  return messages_.back().get();
}

void TPSPascalCompiler::Error(std::uint8_t code, std::string_view param) {
  // While a host's declaration text is parsed, mistakes are the host's: they raise afterwards.
  if (registering_) {
    registrationFailed_ = true;
    return;
  }
  MakeError("", code, param);
}

// ---- A compilation ----------------------------------------------------------------------------

bool TPSPascalCompiler::Compile(std::string_view source) {
  // Positions are 32-bit: a longer text is refused whole, before any of it is read or copied.
  if (source.size() > TPSPascalParser::kMaxTextLength) {
    // The reset comes first because it clears the messages: the error has to be added afterwards
    // to survive. It also gives the parser an empty text in place of the refused one.
    ResetForCompile({});
    Error(ecCustomError, "Script is too large (more than " + std::to_string(TPSPascalParser::kMaxTextLength) + " bytes)");
    Cleanup();
    return false;
  }
  // The tables exist from this reset until Cleanup, and host registration through OnUses has to
  // happen in between. Built-ins are defined first so that the host's handler can refer to them.
  // The first step that fails stops the later ones, but Cleanup still runs.
  ResetForCompile(source);
  DefineBuiltins();
  bool ok = CallOnUses("SYSTEM");
  ok = ok && ProcessTopLevel();
  ok = ok && FinishCompilation();
  Cleanup();
  return ok;
}

void TPSPascalCompiler::ResetForCompile(std::string_view source) {
  output_.clear();
  debugOutput_.clear();
  // A statement's debug record takes 22 bytes, about as many as its text: room for the whole
  // output, so that it is not copied as it grows.
  debugOutput_.reserve(source.size());
  messages_.clear();
  usedTypes_ = 0;
  lexicalError_ = false;
  isUnit_ = false;
  nesting_ = 0;
  parser_ = scriptParser_.get();
  // Replacing the tables destroys the types, procedures and classes of an earlier run, so the
  // plain pointers into them, such as booleanType_, proc_ and block_, are reset here as well.
  tables_ = std::make_unique<Tables>();
  booleanType_ = nullptr;
  scriptParser_->LoadText(source);
  auto main = std::make_unique<TPSInternalProcedure>();
  main->name = TPSName("!MAIN");
  // The routine is found as !MAIN, while its written name is replaced by the text "Main Proc".
  main->name.writtenName = "Main Proc";
  proc_ = main.get();
  procNo_ = 0;
  block_ = nullptr;
  withTargets_ = 0;
  loop_ = nullptr;
  // The main routine has to be the first procedure added, because procNo_ was set to 0 and
  // AddProcedure numbers by position. proc_ stays valid, since the move hands over ownership and
  // leaves the object in place.
  AddProcedure(std::move(main));
}

// Without a handler the unit counts as accepted. An exception from the handler ends up in the
// message list and makes the compilation fail instead of leaving Compile.
bool TPSPascalCompiler::CallOnUses(const std::string& unitName) {
  if (!OnUses) return true;
  try {
    return OnUses(*this, unitName);
  } catch (const std::exception& e) {
    // Calls MakeError directly, because Error would drop the message if registering_ were still
    // set.
    MakeError("", ecCustomError, e.what());
    return false;
  }
}

void TPSPascalCompiler::Cleanup() {
  // The host is called while the tables still exist, so it can look at them a last time. Output
  // and messages are kept for the caller.
  if (OnBeforeCleanup) OnBeforeCleanup(*this);
  tables_.reset();
  booleanType_ = nullptr;
  proc_ = nullptr;
  block_ = nullptr;
  withTargets_ = 0;
  loop_ = nullptr;
  parser_ = scriptParser_.get();
}

void TPSPascalCompiler::ClearResults() {
  output_.clear();
  debugOutput_.clear();
  messages_.clear();
}

// Returns false and leaves data untouched when there is no output.
bool TPSPascalCompiler::GetOutput(std::string& data) const {
  if (output_.empty()) return false;
  data = output_;
  return true;
}

bool TPSPascalCompiler::GetDebugOutput(std::string& data) const {
  // Tests output_ and not debugOutput_, so a compilation with output but no debug records still
  // returns true with an empty text.
  if (output_.empty()) return false;
  data = debugOutput_;
  return true;
}

// The view points into output_, so it must not be used after the next Compile or ClearResults. The
// overload that fills a std::string makes a copy instead.
bool TPSPascalCompiler::GetOutput(std::string_view& data) const {
  if (output_.empty()) return false;
  data = output_;
  return true;
}

bool TPSPascalCompiler::GetDebugOutput(std::string_view& data) const {
  if (output_.empty()) return false;
  data = debugOutput_;
  return true;
}

// Registration needs live tables, so a call outside a compilation raises here rather than reaching
// a null pointer.
void TPSPascalCompiler::RequireTables() const {
  if (!tables_) throw EPSCompilerException(std::string(compiler_exception_text::kOnUseEventOnly));
}

// ---- Symbol tables ----------------------------------------------------------------------------

std::int64_t TPSPascalCompiler::Newest(const NameIndex& index, const HashedName& name) {
  // Each name maps to the positions of its entries in the order they were added, and the last one
  // wins: a list of 2 and 7 gives 7. A list can be empty after RenameRegProc took its entry out,
  // which counts as not found.
  const auto it = index.find(name);
  if (it == index.end() || it->second.empty()) return -1;
  return it->second.back();
}

void TPSPascalCompiler::IndexArrayType(TPSArrayType* type) {
  if (type->elementType && (type->Name().empty() || type->Name()[0] != '!'))
    tables_->arrayOf.emplace(type->elementType, type);
}

// The name must be set before the call, since it is the index key; RenameRegProc handles a name
// that becomes known later.
TPSRegProc* TPSPascalCompiler::AddRegProc(std::unique_ptr<TPSRegProc> proc) {
  TPSRegProc* raw = proc.get();
  tables_->regProcs.push_back(std::move(proc));
  tables_->regProcIndex[NameKey(raw->name.name)].push_back(static_cast<std::uint32_t>(tables_->regProcs.size() - 1));
  return raw;
}

// Works for the function added last and no other: its position is taken as the end of regProcs.
// The old index entry is removed before the name changes, otherwise the function would still be
// found under it. The written spelling is kept.
void TPSPascalCompiler::RenameRegProc(TPSRegProc* proc, std::string_view upperName) {
  auto& old = tables_->regProcIndex[NameKey(proc->name.name)];
  const auto index = static_cast<std::uint32_t>(tables_->regProcs.size() - 1);
  if (!old.empty() && old.back() == index) old.pop_back();
  proc->name.name = std::string(upperName);
  proc->name.nameHash = brn::NameHash(upperName);
  tables_->regProcIndex[NameKey(proc->name.name)].push_back(index);
}

// The number returned is the position in procs. It stays valid because procedures are appended,
// which lets class imports cache it.
std::uint32_t TPSPascalCompiler::AddProcedure(std::unique_ptr<TPSProcedure> proc) {
  const auto number = static_cast<std::uint32_t>(tables_->procs.size());
  tables_->procIndex[NameKey(proc->Name())].push_back(number);
  tables_->procs.push_back(std::move(proc));
  return number;
}

TPSVar* TPSPascalCompiler::AddVar(std::unique_ptr<TPSVar> var) {
  TPSVar* raw = var.get();
  tables_->varIndex[NameKey(raw->name.name)].push_back(static_cast<std::uint32_t>(tables_->vars.size()));
  tables_->vars.push_back(std::move(var));
  return raw;
}

TPSConstant* TPSPascalCompiler::AddConst(std::unique_ptr<TPSConstant> constant) {
  TPSConstant* raw = constant.get();
  tables_->constIndex[NameKey(raw->name.name)].push_back(static_cast<std::uint32_t>(tables_->constants.size()));
  tables_->constants.push_back(std::move(constant));
  return raw;
}

TPSType* TPSPascalCompiler::FindType(std::string_view name) const { return FindType(Hashed(name)); }

// The newest type of the name, with an alias replaced by its target, so callers do not get the
// alias object. Outside a compilation it returns null instead of raising.
TPSType* TPSPascalCompiler::FindType(const HashedName& name) const {
  if (!tables_) return nullptr;
  const std::int64_t i = Newest(tables_->typeIndex, name);
  if (i < 0) return nullptr;
  TPSType* type = tables_->types[static_cast<std::size_t>(i)].get();
  return type->BaseType() == btAlias ? static_cast<TPSTypeLink*>(type)->linkType : type;
}

std::int32_t TPSPascalCompiler::FindProc(std::string_view name) { return FindProc(Hashed(name)); }

std::int32_t TPSPascalCompiler::FindProc(const HashedName& name) {
  if (!tables_) return -1;
  const std::int64_t i = Newest(tables_->procIndex, name);
  if (i >= 0) return static_cast<std::int32_t>(i);
  // A registered native function gets a procedure when it is first looked up. That adds it to
  // procIndex, so the next lookup returns the same number from above, and functions that are not
  // looked up take no number. A procedure already in procIndex goes before a registered function
  // of the same name.
  const std::int64_t r = Newest(tables_->regProcIndex, name);
  if (r < 0) return -1;
  auto external = std::make_unique<TPSExternalProcedure>(tables_->regProcs[static_cast<std::size_t>(r)].get());
  return static_cast<std::int32_t>(AddProcedure(std::move(external)));
}

TPSConstant* TPSPascalCompiler::FindConstant(std::string_view name) const { return FindConstant(Hashed(name)); }

TPSConstant* TPSPascalCompiler::FindConstant(const HashedName& name) const {
  if (!tables_) return nullptr;
  const std::int64_t i = Newest(tables_->constIndex, name);
  return i < 0 ? nullptr : tables_->constants[static_cast<std::size_t>(i)].get();
}

std::int32_t TPSPascalCompiler::FindGlobalVar(std::string_view name) const { return FindGlobalVar(Hashed(name)); }

std::int32_t TPSPascalCompiler::FindGlobalVar(const HashedName& name) const {
  if (!tables_) return -1;
  return static_cast<std::int32_t>(Newest(tables_->varIndex, name));
}

bool TPSPascalCompiler::IsDuplicate(std::string_view name, std::uint8_t categories) const {
  return IsDuplicate(Hashed(name), categories);
}

// RESULT is reserved in each category, even without tables. Registered native functions are not
// consulted, so their names count as taken once FindProc has made a procedure of them.
bool TPSPascalCompiler::IsDuplicate(const HashedName& key, std::uint8_t categories) const {
  if (SameName(key.name, "RESULT")) return true;
  if (!tables_) return false;
  return ((categories & ncType) && Newest(tables_->typeIndex, key) >= 0) ||
         ((categories & ncProc) && Newest(tables_->procIndex, key) >= 0) ||
         ((categories & ncVar) && Newest(tables_->varIndex, key) >= 0) ||
         ((categories & ncConst) && Newest(tables_->constIndex, key) >= 0);
}

// Code elsewhere casts by base type without a check, for example MarkTypeUsed for a btRecord, so a
// base type with extra fields must get its matching class here.
std::unique_ptr<TPSType> TPSPascalCompiler::NewTypeFor(std::uint8_t baseType) {
  switch (baseType) {
    case btRecord: return std::make_unique<TPSRecordType>();
    case btArray: return std::make_unique<TPSArrayType>();
    case btVariant:
    case btNotificationVariant: return std::make_unique<TPSVariantType>(baseType);
    case btProcPtr: return std::make_unique<TPSProceduralType>();
    case btStaticArray: return std::make_unique<TPSStaticArrayType>();
    case btSet: return std::make_unique<TPSSetType>();
    case btEnum: return std::make_unique<TPSEnumType>();
    case btAlias: return std::make_unique<TPSTypeLink>();
    default: return std::make_unique<TPSType>(baseType);
  }
}

// The slot of a base type is still empty: the oldest plain type of it, or a new one.
TPSType* TPSPascalCompiler::FirstBaseType(std::uint8_t baseType) {
  // A reference to the slot, so whatever is found or created is remembered for the next request.
  TPSType*& oldest = tables_->baseTypes[baseType];
  if (!oldest) {
    for (const auto& t : tables_->types)
      if (t->IsPlain() && t->BaseType() == baseType) {
        oldest = t.get();
        break;
      }
  }
  if (!oldest) oldest = AddTypeObject(std::make_unique<TPSType>(baseType));
  return oldest;
}

// Marks the type used, which gives it an output number. Code that just compares types calls
// FindBaseTypeNoUse.
TPSType* TPSPascalCompiler::FindBaseType(std::uint8_t baseType) {
  TPSType* type = FindBaseTypeNoUse(baseType);
  UseType(type);
  return type;
}

void TPSPascalCompiler::MarkTypeUsed(TPSType* type) {
  if (!type) return;
  if (type->BaseType() == btAlias) type = static_cast<TPSTypeLink*>(type)->linkType;
  if (!type || type->used) return;
  // Set before the parts are visited, so a type that is reached again through its own parts
  // returns at the check above instead of recursing without end.
  type->used = true;
  switch (type->BaseType()) {
    case btRecord:
      for (auto& f : static_cast<TPSRecordType*>(type)->fields) {
        // An alias gets no output number of its own, so the field is pointed at the real type for
        // good.
        if (f.type && f.type->BaseType() == btAlias) f.type = static_cast<TPSTypeLink*>(f.type)->linkType;
        UseType(f.type);
      }
      break;
    case btArray:
    case btStaticArray: UseType(static_cast<TPSArrayType*>(type)->elementType); break;
    case btSet: UseType(static_cast<TPSSetType*>(type)->setType); break;
    case btProcPtr: {
      auto& decl = static_cast<TPSProceduralType*>(type)->decl;
      UseType(decl.result);
      for (auto& p : decl.params) UseType(p.type);
      break;
    }
    default: break;
  }
  // Numbered after its parts: as the first type in use, a record with two new plain field types
  // gets 2, and the fields get 0 and 1.
  type->outputNumber = usedTypes_++;
}

bool TPSPascalCompiler::IsBoolean(const TPSType* type) const {
  if (!type) return false;
  return type == booleanType_ || type->Name() == "LONGBOOL" || type->Name() == "WORDBOOL" ||
         type->Name() == "BYTEBOOL";
}

namespace {

bool IsArrayKind(std::uint8_t bt) { return bt == btArray || bt == btStaticArray; }

}  // namespace

// Not symmetric: a null b counts as no difference, while a null a differs from a real b.
bool TPSPascalCompiler::TypesDiffer(TPSType* a, TPSType* b) { return Resolve(a) != Resolve(b) && b != nullptr; }

// Asks whether dest accepts src, so order matters: a real type accepts an integer, but an integer
// does not accept a real. Aliases are looked through first, and a missing type on either side is
// refused.
bool TPSPascalCompiler::IsCompatibleType(TPSType* dest, TPSType* src, bool loose) const {
  dest = Resolve(dest);
  src = Resolve(src);
  if (!dest || !src) return false;
  const std::uint8_t d = dest->BaseType(), s = src->BaseType();
  if (d == btProcPtr && src == dest) return true;
  if (d == btPointer || s == btPointer) return true;
  if (IsVariantType(d) || IsVariantType(s)) return true;
  if (IsIntegerType(d) && IsIntegerType(s)) return true;
  if (IsRealType(d) && IsNumericType(s)) return true;
  if ((d == btString || d == btPChar) && IsTextType(s)) return true;
  // Arrays are compared by element type with loose off, so an array of an enumeration does not fit
  // an array of integers even in a loose check.
  if (IsArrayKind(d) && IsArrayKind(s))
    return IsCompatibleType(static_cast<TPSArrayType*>(dest)->elementType,
                            static_cast<TPSArrayType*>(src)->elementType, false);
  if ((d == btChar && s == btChar) || (d == btSet && s == btSet) || (d == btChar && s == btWideChar) ||
      (d == btWideChar && s == btChar) || (d == btWideChar && s == btWideChar))
    return true;
  if ((d == btWideString || d == btUnicodeString) && IsTextType(s)) return true;
  // Records must be the same type after aliases are resolved; equal fields are not enough.
  if (d == btRecord && s == btRecord) return !TypesDiffer(dest, src);
  if (d == btEnum && s == btEnum) return true;
  if (loose && ((d == btEnum && IsIntegerType(s)) || (IsIntegerType(d) && s == btEnum))) return true;
  // A class accepts its own class and descendants, and the 32-bit integers that hold handles.
  if (d == btClass) {
    if (s == btU32 || s == btS32) return true;
    const auto* dc = dynamic_cast<TPSClassType*>(dest);
    const auto* sc = dynamic_cast<TPSClassType*>(src);
    // The source must be the destination's class or a descendant of it, so a variable of an
    // ancestor type takes a descendant but not the other way round.
    return s == btClass && dc && sc && dc->cls && sc->cls && sc->cls->IsA(dc->cls);
  }
  if ((d == btU32 || d == btS32) && s == btClass) return true;
  // An interface accepts any object and the interfaces that derive from it.
  if (d == btInterface) {
    if (s == btClass) return true;
    const auto* di = dynamic_cast<TPSInterfaceType*>(dest);
    const auto* si = dynamic_cast<TPSInterfaceType*>(src);
    return s == btInterface && di && si && di->intf && si->intf && si->intf->IsA(di->intf);
  }
  return false;
}

}  // namespace brn
