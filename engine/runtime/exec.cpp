// TPSExec: registration, loading, tables, lifecycle and the error state.
#include <algorithm>

#include "engine/runtime/builtins.h"
#include "engine/runtime/exec_code.h"
#include "engine/runtime/uPSRuntime.h"
#include "engine/util/container_reader.h"
#include "engine/util/name_hash.h"
#include "platform/classes/object_handles.h"

namespace brn {

namespace {

// The parameters of a procedure's declaration, where its callers push them: the result's
// "Pointer" is Base[-1] of a function, then the parameters from the first on, each item below the
// one before it; a var parameter is a "Pointer".
void FindParams(std::vector<ProcCode::Param>& out, std::string_view decl, const std::vector<std::unique_ptr<TPSTypeRec>>& types,
                const TPSTypeRec* pointerType) {
  std::int64_t result = -1;
  std::vector<ExportParam> params;
  // A declaration that does not parse leaves `out` empty: the procedure then simply has no known
  // parameters.
  if (!pointerType || !ParseExportDecl(decl, result, params)) return;
  const auto pointerBytes = static_cast<std::int64_t>(TPSStack::ItemBytes(pointerType->StorageSize));
  // The "ReturnAddress" item lies right below the frame pointer and the parameters below that.
  // With R bytes for it and P for a "Pointer" item, a function with one var parameter gets its
  // result as k 1 at -(R + P) and the parameter as k 2 at -(R + 2P).
  std::int64_t offset = -static_cast<std::int64_t>(kReturnItemBytes);
  std::uint32_t k = 0;
  if (result >= 0) {
    ++k;
    offset -= pointerBytes;
    // An unknown result type costs only this entry: the item is a "Pointer" whatever it refers to,
    // so k and offset stay right for the parameters behind it.
    if (static_cast<std::uint64_t>(result) < types.size())
      out.push_back({k, static_cast<std::int32_t>(offset), nullptr, types[static_cast<std::size_t>(result)].get()});
  }
  for (const ExportParam& p : params) {
    ++k;
    if (p.byRef) {
      offset -= pointerBytes;
      if (p.type < types.size()) out.push_back({k, static_cast<std::int32_t>(offset), nullptr, types[p.type].get()});
      continue;
    }
    // Without the type the item's size is unknown, and so is the place of everything below it. The
    // entries found so far stay valid.
    if (p.type >= types.size()) return;
    const TPSTypeRec* type = types[p.type].get();
    offset -= static_cast<std::int64_t>(TPSStack::ItemBytes(type->StorageSize));
    // Stops far inside the range of int32, so that the narrowing cast below keeps the value.
    if (offset < -(std::int64_t{1} << 30)) return;
    // A "Pointer" passed by value takes up its k and its bytes but gets no entry, since a null
    // `type` in an entry already stands for a reference to `target`.
    if (type->baseType() != btPointer) out.push_back({k, static_cast<std::int32_t>(offset), type});
  }
}

}  // namespace

TPSInternalProcRec::TPSInternalProcRec() : TPSProcRec(false) {}
// Defined here, where ProcCode is a complete type, as the unique_ptr in `Code` needs to delete it.
TPSInternalProcRec::~TPSInternalProcRec() = default;

// These types belong to the executor, not to a script, so they outlive Clear(). Each needs
// CalcSize() before items of it are made, and the array needs its element type before that. The
// built-ins are registered last, on an otherwise complete executor.
TPSExec::TPSExec() {
  returnAddressType_ = MakeTypeRec(btReturnAddress);
  returnAddressType_->CalcSize();
  variantType_ = MakeTypeRec(btVariant);
  variantType_->CalcSize();
  pointerType_ = MakeTypeRec(btPointer);
  pointerType_->CalcSize();
  variantArrayType_ = std::make_unique<TPSTypeRec_Array>();
  variantArrayType_->ElementType = variantType_.get();
  variantArrayType_->CalcSize();
  stack_.MaxBytes = TPSStack::kDefaultMaxBytes;
  globals_.MaxBytes = budget_.limit;
  RegisterBuiltins(*this);
}

// The script goes first: the release routines of its resources get this executor and still find
// the registrations in place. Only then are the natives and the special imports released.
TPSExec::~TPSExec() {
  Clear();
  DropNatives();
  ClearSpecialImports();
}

void TPSExec::SetMemoryLimits(std::uint64_t dataBytes, std::uint64_t stackBytes) {
  budget_.limit = dataBytes;
  globals_.MaxBytes = dataBytes;
  stack_.MaxBytes = stackBytes;
}

// ---- Registration ----

void TPSExec::RegisterNative(std::string_view name, TPSProcHandler handler, std::uint32_t ext1, std::uint32_t ext2,
                             std::function<void()> release) {
  // Names are kept in upper case, cut to 255 characters, and hashed in that form. BindExternal
  // compares them with the import's name as it stands, so that name has to be in upper case
  // already.
  std::string upper = UpperName(name.substr(0, std::min<std::size_t>(name.size(), 255)));
  const std::uint32_t hash = NameHash(upper);
  // Duplicates are not refused. Lookups run from the back, so the newest registration of a name
  // wins, also over a built-in, which the constructor registered earlier.
  natives_.push_back({std::move(upper), hash, std::move(handler), ext1, ext2, std::move(release)});
}

void TPSExec::RegisterNative(std::string_view name, TPSNativeCallable callable) {
  // Adapts a plain callable to the handler signature: of the two stacks a handler gets, only the
  // last is passed on, and the procedure record is dropped.
  RegisterNative(name, [callable = std::move(callable)](TPSExec& exec, TPSExternalProcRec&, TPSStack&,
                                                        TPSStack& stack) { return callable(exec, stack); });
}

// Marks the newest native of that name and does nothing when there is none. A native registered
// under the name later is an entry of its own without the mark, so calls of it are not run as the
// built-in.
void TPSExec::MarkIntrinsic(std::string_view name, NativeIntrinsic which) {
  const std::string upper = UpperName(name);
  for (std::size_t i = natives_.size(); i-- > 0;) {
    if (natives_[i].name == upper) {
      natives_[i].intrinsic = which;
      return;
    }
  }
}

// Unlike native names, `kind` is kept and compared as given, case included. An empty kind makes
// the binder a catch-all that BindExternal asks about every unnamed import.
void TPSExec::RegisterSpecialImport(std::string_view kind, TPSSpecialBinder binder, void* userData,
                                    std::function<void()> release) {
  specialImports_.push_back({std::string(kind), NameHash(kind), std::move(binder), userData, std::move(release)});
}

void TPSExec::ClearSpecialImports() {
  for (auto& entry : specialImports_)
    if (entry.release) entry.release();
  specialImports_.clear();
}

bool TPSExec::HasSpecialImport(std::string_view kind) const {
  for (const auto& entry : specialImports_)
    if (entry.kind == kind) return true;
  return false;
}

void TPSExec::RegisterAttributeHandler(std::string_view name, TPSAttributeHandler handler) {
  std::string upper = UpperName(name);
  const std::uint32_t hash = NameHash(upper);
  attributeHandlers_.push_back({std::move(upper), hash, std::move(handler)});
}

// Attribute handlers go along with the natives, so after ResetNatives() the host has to register
// its own of both again.
void TPSExec::DropNatives() {
  attributeHandlers_.clear();
  for (auto& entry : natives_)
    if (entry.release) entry.release();
  natives_.clear();
}

void TPSExec::ResetNatives() {
  DropNatives();
  RegisterBuiltins(*this);
}

void TPSExec::AddResource(TPSResourceRelease release, void* data) { resources_.push_back({release, data}); }

// Takes the newest entry with this data off the list without calling its release routine: the
// caller is then responsible for the data.
void TPSExec::RemoveResource(void* data) {
  for (std::size_t i = resources_.size(); i-- > 0;)
    if (resources_[i].data == data) {
      resources_.erase(resources_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// The release routine doubles as the key for the kind of resource; the newest one is returned.
void* TPSExec::FindResource(TPSResourceRelease release) const {
  for (std::size_t i = resources_.size(); i-- > 0;)
    if (resources_[i].release == release) return resources_[i].data;
  return nullptr;
}

// Binds an import in one of two ways. One with a name is looked up among the natives alone, and a
// miss fails. One without a name is offered to the special imports, by the text before the first
// colon of its declaration.
bool TPSExec::BindExternal(TPSExternalProcRec& proc) {
  if (!proc.Name.empty()) {
    const std::uint32_t hash = NameHash(proc.Name);
    for (std::size_t i = natives_.size(); i-- > 0;) {
      const NativeEntry& entry = natives_[i];
      if (entry.hash == hash && entry.name == proc.Name) {
        proc.Handler = entry.handler;
        proc.Ext1 = entry.ext1;
        proc.Ext2 = entry.ext2;
        proc.Intrinsic = entry.intrinsic;
        return true;
      }
    }
    return false;
  }
  const std::size_t colon = proc.Decl.find(':');
  // "class:X" gives the kind "class". Without a colon the kind is empty, and only catch-all
  // binders are asked.
  const std::string kind = colon == std::string::npos ? std::string() : proc.Decl.substr(0, colon);
  const std::uint32_t hash = NameHash(kind);
  for (std::size_t i = specialImports_.size(); i-- > 0;) {
    SpecialImport& entry = specialImports_[i];
    if (!entry.kind.empty() && (entry.hash != hash || entry.kind != kind)) continue;
    // A binder that declines is no failure yet: the older ones that match are asked next.
    if (entry.binder && entry.binder(*this, proc, entry.userData)) return true;
  }
  return false;
}

// ---- Loading ----

class LoadHooks final : public ContainerReadHooks {
 public:
  explicit LoadHooks(TPSExec& exec) : exec_(exec) {}
  // The bound records wait here while the container is being read; LoadCompiled moves them into
  // procs_ once reading has succeeded and the number of procedures is known.
  std::vector<std::pair<std::uint32_t, std::unique_ptr<TPSExternalProcRec>>> bound;

  bool BindExternal(std::uint32_t procNo, ProcEntry& proc) override {
    auto rec = std::make_unique<TPSExternalProcRec>();
    rec->ProcNo = procNo;
    rec->Name = proc.name;
    rec->Decl = proc.decl;
    const bool ok = exec_.BindExternal(*rec);
    if (!ok) {
      // A binder gets the record by reference and may have changed its name, so the name goes back
      // to the entry.
      proc.name = rec->Name;
      return false;
    }
    bound.emplace_back(procNo, std::move(rec));
    return true;
  }

  bool BindAttribute(const Attribute& attribute, TKVException& code) override {
    const std::string upper = UpperName(attribute.name);
    const std::uint32_t hash = NameHash(upper);
    // The newest handler of the name decides alone; older ones are not asked when it refuses. An
    // attribute nobody handles is accepted.
    for (std::size_t i = exec_.attributeHandlers_.size(); i-- > 0;) {
      const auto& entry = exec_.attributeHandlers_[i];
      if (entry.hash != hash || entry.name != upper) continue;
      if (entry.handler(exec_, upper, attribute)) return true;
      // A refusing handler gives its reason through the executor's error state.
      code = exec_.ErrorCode();
      return false;
    }
    return true;
  }

 private:
  TPSExec& exec_;
};

namespace {

void BuildAttributes(const std::vector<Attribute>& source, const std::vector<std::unique_ptr<TPSTypeRec>>& types,
                     const std::vector<TypeEntry>& entries, TPSRuntimeAttributes& out) {
  for (const Attribute& a : source) {
    auto attr = std::make_unique<TPSRuntimeAttribute>();
    attr->AttribType = UpperName(a.name);
    attr->AttribTypeHash = NameHash(attr->AttribType);
    for (const AttributeValue& v : a.values) {
      // The value's type must already be in `types`: BuildTables appends a type before it builds
      // that type's attributes.
      const TPSTypeRec* type = types[v.type].get();
      void* data = CreateValue(type);
      StoreEncodedValue(data, type, TypeFormatOf(entries[v.type].base).attribute, v.data);
      attr->Values.push_back({type, data});
    }
    out.push_back(std::move(attr));
  }
}

}  // namespace

bool TPSExec::LoadCompiled(std::string_view data) {
  // The old script goes before the new one is read, so a failed load leaves the executor unloaded,
  // not with the old script.
  Clear();
  LoadHooks hooks(*this);
  ReadStatus status = ReadContainer(data, tables_, &hooks);
  if (!status) {
    // Drops the partly read tables. The status is Unloaded from here on, which SetError keeps
    // instead of changing it to Paused.
    Clear();
    SetError(-1, -1, nullptr, status.param, status.code);
    return false;
  }
  procs_.resize(tables_.procs.size());
  // Only imports have a record now; the slots of script procedures stay null until BuildTables
  // fills them.
  for (auto& [procNo, rec] : hooks.bound) procs_[procNo] = std::move(rec);
  if (!BuildTables()) {
    // A table that could not be built without an error being set is reported as lack of memory.
    const TKVException code = errorCode_ == ErNoError ? erOutOfMemory : errorCode_;
    Clear();
    SetError(-1, -1, nullptr, {}, code);
    return false;
  }
  mainProcNo_ = tables_.mainProcNo;
  status_ = ExecStatus::Loaded;
  return true;
}

namespace {

// Whether a procedure calls a script procedure, or anything through a procedure variable: one that
// does not is never on the stack twice but through the host.
bool CallsScript(const ProcCode& code, const std::vector<ProcEntry>& procs) {
  for (const Instr& instr : code.instrs) {
    if (instr.op == XOp::opCallVar) return true;
    // A number outside the table counts as a script procedure too, the cautious answer.
    if (instr.op == XOp::opCall && (instr.number >= procs.size() || !procs[instr.number].external)) return true;
  }
  return false;
}

}  // namespace

// Builds the run-time tables in the order of their dependencies: types, globals of those types,
// parameters and intrinsics of all procedures, their code, and last the links between calls and
// callees. On false the caller clears what was built.
bool TPSExec::BuildTables() {
  for (const TypeEntry& entry : tables_.types) {
    std::unique_ptr<TPSTypeRec> rec = MakeTypeRec(entry.base);
    rec->ExportName = entry.exportName;
    rec->ExportNameHash = entry.exportName.empty() ? 0 : NameHash(entry.exportName);
    switch (entry.base) {
      case btRecord: {
        auto* r = static_cast<TPSTypeRec_Record*>(rec.get());
        // Components are found by number in types_, so a type can refer only to types before it in
        // the container.
        for (std::uint32_t t : entry.fieldTypes) r->FieldTypes.push_back(types_[t].get());
        break;
      }
      case btArray: static_cast<TPSTypeRec_Array*>(rec.get())->ElementType = types_[entry.elementType].get(); break;
      case btStaticArray: {
        auto* a = static_cast<TPSTypeRec_StaticArray*>(rec.get());
        a->ElementType = types_[entry.elementType].get();
        a->ElementCount = static_cast<std::int32_t>(entry.elementCount);
        a->StartOffset = entry.startOffset;
        break;
      }
      case btSet: static_cast<TPSTypeRec_Set*>(rec.get())->BitSize = entry.bitSize; break;
      case btProcPtr: static_cast<TPSTypeRec_ProcPtr*>(rec.get())->ParamDecl = entry.paramDecl; break;
      case btClass: static_cast<TPSTypeRec_Class*>(rec.get())->ClassName = entry.className; break;
      case btInterface: static_cast<TPSTypeRec_Interface*>(rec.get())->Guid = entry.guid; break;
      default: break;
    }
    // The size depends on the components set above, and everything after this relies on it.
    if (!rec->CalcSize()) return false;
    types_.push_back(std::move(rec));
    BuildAttributes(entry.attributes, types_, tables_.types, types_.back()->Attributes);
  }
  firstPointerType_ = TypeByBaseType(btPointer);
  if (!firstPointerType_) firstPointerType_ = pointerType_.get();

  for (const VarEntry& var : tables_.vars) {
    if (!globals_.PushType(types_[var.type].get())) return false;
    if (var.exported) {
      const std::uint32_t number = globals_.Count() - 1;
      exportedVars_.push_back({UpperName(var.exportName), NameHash(var.exportName), number});
    }
  }
  // A member instead of a local, because procedures left with pendingForms have their frames
  // checked after the load and still need these buffers.
  lateScratch_ = std::make_unique<TranslateScratch>();
  TranslateScratch& scratch = *lateScratch_;
  scratch.doubleType = TypeByBaseType(btDouble);
  // Every procedure's parameters first: the frame check of a caller looks at its callees'.
  scratch.calleeParams.assign(tables_.procs.size(), {});
  for (std::uint32_t n = 0; n < tables_.procs.size(); ++n)
    if (!tables_.procs[n].external && n != tables_.mainProcNo)
      FindParams(scratch.calleeParams[n], tables_.procs[n].exportDecl, types_, firstPointerType_);
  scratch.intrinsics.assign(tables_.procs.size(), 0);
  for (std::uint32_t n = 0; n < tables_.procs.size(); ++n) {
    if (!tables_.procs[n].external || !procs_[n]) continue;
    const auto& proc = static_cast<const TPSExternalProcRec&>(*procs_[n]);
    // The script's own declaration must match the shape the one-step form relies on. Otherwise the
    // import stays 0 here and is called like any other external procedure.
    if (proc.Intrinsic != NativeIntrinsic::None && proc.Decl == IntrinsicShapeOf(proc.Intrinsic).decl)
      scratch.intrinsics[n] = static_cast<std::uint8_t>(proc.Intrinsic);
  }
  RunLabels();
  std::vector<Instr*> calls;  // into the procedures' instructions, which stay where they are
  for (std::uint32_t n = 0; n < tables_.procs.size(); ++n) {
    ProcEntry& entry = tables_.procs[n];
    if (entry.external) {
      procs_[n]->ProcNo = n;
      BuildAttributes(entry.attributes, types_, tables_.types, procs_[n]->Attributes);
      continue;
    }
    auto rec = std::make_unique<TPSInternalProcRec>();
    rec->ProcNo = n;
    rec->CodeBlock = entry.codeBlock;  // tables_ is neither changed nor moved while the procedures live
    rec->ExportName = entry.exportName;
    rec->ExportNameHash = NameHash(entry.exportName);
    rec->ExportDecl = entry.exportDecl;
    rec->Code = std::make_unique<ProcCode>();
    TranslateProc(entry.codeBlock, types_, tables_.types, globals_, *rec->Code, scratch);
    rec->Code->params = scratch.calleeParams[n];
    // The main block runs once: checked, it pays only for its loops; one without them runs as it
    // was translated, and is never checked late.
    const bool once = n == tables_.mainProcNo;
    // A procedure that calls script code may be on the stack several times, so its frames are
    // checked now. One that does not is left for its second call, and the main block is checked
    // only when it loops.
    if (CheckAllFramesAtLoad || (once ? rec->Code->loopsBack : CallsScript(*rec->Code, tables_.procs)))
      VerifyFrames(*rec->Code, firstPointerType_, scratch);
    else if (!once) {
      // The run form goes in the low eight bits and `settled` in bit 8: form 5 is kept as 0x005,
      // or as 0x105 when settled. The list is never empty here, as a procedure has at least its
      // OutOfRange instruction, so a non-empty list marks a procedure still to be checked.
      rec->Code->pendingForms.reserve(rec->Code->instrs.size());
      for (const Instr& instr : rec->Code->instrs)
        rec->Code->pendingForms.push_back(
            static_cast<std::uint16_t>(static_cast<std::uint8_t>(instr.run) | (instr.settled ? 0x100u : 0u)));
    }
    // The loop's code for each run form, while the instructions are at hand; the CALLs are noted
    // for below.
    for (Instr& instr : rec->Code->instrs) {
      // This has to follow VerifyFrames, which may change `run`. It also overwrites `span`, which
      // shares the storage; positions are read from ProcCode::positions from now on.
      instr.handler = HandlerOf(instr.run);
      if (instr.op == XOp::opCall) calls.push_back(&instr);
    }
    rec->Instrs = rec->Code->instrs.data();  // they move no more, but for a late check
    rec->Entry = rec->Code->entry;
    BuildAttributes(entry.attributes, types_, tables_.types, rec->Attributes);
    procs_[n] = std::move(rec);
  }
  // Calls of script procedures go straight to the callee.
  for (Instr* instr : calls) {
    // Done in a second pass because a callee may have a higher number than its caller. Calls of
    // externals and of numbers out of range keep the general form, which deals with them when
    // reached.
    if (instr->number >= procs_.size() || procs_[instr->number]->IsExternal()) continue;
    instr->callee = static_cast<TPSInternalProcRec*>(procs_[instr->number].get());
    // SetRun changes the handler along with the form; setting `run` alone would leave the loop
    // jumping to the old code.
    SetRun(*instr, instr->callee->Code->pendingForms.empty() ? XOp::VCall : XOp::VCallLate);
  }
  return true;
}

// Unloads the script but keeps the registrations and the last error, so the error can still be
// read afterwards.
void TPSExec::Clear() {
  for (std::size_t i = resources_.size(); i-- > 0;) {
    const Resource r = resources_[i];
    // Newest first, and off the list before its release runs, so that a release routine looking
    // through the resources no longer finds its own entry.
    resources_.erase(resources_.begin() + static_cast<std::ptrdiff_t>(i));
    if (r.release) r.release(*this, r.data);
  }
  FreeFrames();
  exportedVars_.clear();
  // Values go before types_, since finalising an item needs its type, and procedures go before
  // tables_, whose code blocks they refer to.
  stack_.Clear();
  globals_.Clear();
  procs_.clear();
  types_.clear();
  tables_ = ContainerTables();
  curProc_ = nullptr;
  ip_ = 0;
  status_ = ExecStatus::Unloaded;
  frameBase_ = 0xFFFFFFFFu;
  mainProcNo_ = 0;
  firstPointerType_ = nullptr;
}

void TPSExec::ClearLeavingCodeToExit() {
  // Never deleted on purpose: no destructor runs for it at exit, so the procedures moved here are
  // left for the end of the process to reclaim.
  static auto* const left = new std::vector<std::unique_ptr<TPSProcRec>>();
  try {
    // Externals are not moved and are destroyed by Clear(). If push_back runs out of memory, the
    // procedure at hand is still in procs_.
    for (auto& proc : procs_)
      if (proc && !proc->IsExternal()) left->push_back(std::move(proc));
  } catch (const std::bad_alloc&) {
    // The ones not moved yet are freed by Clear() as usual.
  }
  Clear();
}

void TPSExec::FreeFrames() { frames_.clear(); }

void TPSExec::ResetGlobals() {
  // A running or paused script still uses its globals and stack, so the call is ignored then.
  if (status_ != ExecStatus::Loaded) return;
  stack_.Clear();
  for (std::uint32_t i = 0; i < globals_.Count(); ++i) {
    TPSVariable* item = globals_.Item(i);
    // Finalising first gives up what the old value holds; InitValue alone would overwrite it and
    // leak.
    FinalizeValue(item->Data(), item->FType);
    InitValue(item->Data(), item->FType);
  }
}

void TPSExec::Stop() {
  // A running loop still uses the stack and frames, so only the request is noted. A paused script
  // has no such loop, and its stack and frames are dropped right here.
  if (status_ == ExecStatus::Running) {
    status_ = ExecStatus::Loaded;
    stopRequested_ = true;
  } else if (status_ == ExecStatus::Paused) {
    status_ = ExecStatus::Loaded;
    stack_.Clear();
    FreeFrames();
  }
}

void TPSExec::Pause() {
  // Stack and frames stay as they are, so that the run can go on from them.
  if (status_ == ExecStatus::Running) status_ = ExecStatus::Paused;
}

// ---- Tables ----

TPSTypeRec* TPSExec::TypeByBaseType(BaseType base, std::uint32_t start) const noexcept {
  for (std::size_t i = start; i < types_.size(); ++i)
    if (types_[i]->baseType() == base) return types_[i].get();
  return nullptr;
}

std::int64_t TPSExec::FindExportedVar(std::string_view name) const {
  const std::string upper = UpperName(name);
  const std::uint32_t hash = NameHash(upper);
  for (std::size_t i = exportedVars_.size(); i-- > 0;)
    if (exportedVars_[i].NameHash == hash && exportedVars_[i].Name == upper) return exportedVars_[i].VarNo;
  return -1;
}

TPSVariable* TPSExec::GlobalVarByName(std::string_view name) const {
  const std::int64_t n = FindExportedVar(name);
  return n < 0 ? nullptr : globals_.GetItem(static_cast<std::uint32_t>(n));
}

TObject* TPSExec::ObjectOf(std::uint32_t handle) {
  // Nil gives null without an error, while a handle whose object is gone gives null and raises
  // one. A caller has to look at the error state to tell them apart.
  if (handle == kNilHandle) return nullptr;
  TObject* object = ObjectHandleTable::Instance().Find(handle);
  if (!object) RaiseError(erNullPointerException);
  return object;
}

std::uint32_t TPSExec::Position() const noexcept {
  if (!curProc_) return 0;
  // The start of the current instruction, whereas RaiseError reports the position behind it.
  return curProc_->Code->positions[static_cast<std::size_t>(ip_)];
}

std::int32_t TPSExec::IndexAt(TPSInternalProcRec* proc, std::int64_t position) const noexcept {
  // Qualified because the member of the same name hides the free function.
  return brn::IndexAt(*proc->Code, position);
}

// ---- Errors ----

TKVException TPSExec::LastErrorCode() const noexcept { return frames_.empty() ? errorCode_ : frames_.back().CaughtCode; }
// While a handler frame exists, the innermost frame's caught error is the answer, not the
// executor's current one.
std::string TPSExec::LastErrorParam() const { return frames_.empty() ? errorParam_ : frames_.back().CaughtParam; }
std::int64_t TPSExec::LastErrorProcNo() const noexcept {
  if (frames_.empty()) return errorProcNo_;
  return frames_.back().FrameProc ? static_cast<std::int64_t>(frames_.back().FrameProc->ProcNo) : -1;
}
// While a frame exists the caught error's position stays readable: the frame keeps none itself.
std::int64_t TPSExec::LastErrorPosition() const noexcept { return errorPosition_; }

bool TPSExec::RaiseLastException() {
  // -2 is what SetError leaves in ExceptOffset on entering an except block, so this works only
  // from inside one.
  if (frames_.empty() || frames_.back().ExceptOffset != -2) return false;
  TPSExceptionHandler& frame = frames_.back();
  std::exception_ptr object = std::move(frame.CaughtObject);
  frame.CaughtObject = nullptr;
  const std::string param = frame.CaughtParam;
  // Raised again with the procedure and position of the first time. The frame's except block is
  // spent, so SetError goes to its second finally block, or else drops the frame and tries the
  // next one out.
  SetError(errorProcNo_, errorPosition_, std::move(object), param, frame.CaughtCode);
  return true;
}

void TPSExec::RaiseError(TKVException code, std::string_view param, std::exception_ptr object) {
  const std::int64_t procNo = curProc_ ? static_cast<std::int64_t>(curProc_->ProcNo) : -1;
  // Behind the instruction: where the one at its nextIdx starts (the code's length past its end).
  const ProcCode* const proc = curProc_ ? curProc_->Code.get() : nullptr;
  const std::int64_t position =
      proc ? proc->positions[static_cast<std::size_t>(proc->instrs[static_cast<std::size_t>(ip_)].nextIdx)] : -1;
  // Called before the error is recorded, so LastErrorCode() still gives the previous state in
  // there. Without a current procedure both numbers arrive as 0xFFFFFFFF, the -1 converted.
  if (OnScriptError)
    OnScriptError(*this, code, param, static_cast<std::uint32_t>(procNo), static_cast<std::uint32_t>(position));
  SetError(procNo, position, std::move(object), param, code);
}

// Records the error and then moves execution to the innermost handler that has a block left. With
// blocks at 40 (finally), 60 (except) and 80 (second finally), a first error goes to 40, the next
// to 60, one raised in there to 80, and a further one drops the frame and tries the one outside
// it.
void TPSExec::SetError(std::int64_t procNo, std::int64_t position, std::exception_ptr object, std::string_view param,
                       TKVException code) {
  errorProcNo_ = procNo;
  errorPosition_ = position;
  errorObject_ = std::move(object);
  errorParam_ = std::string(param);
  errorCode_ = code;
  if (code == ErNoError) return;
  // Counts up even when the code repeats or an except block clears it below, so a changed count
  // shows that an error happened.
  ++errorSerial_;
  // Inside a native the error is only recorded: stack, frames and current instruction stay
  // untouched under the running routine.
  if (inNative_) return;
  while (!frames_.empty()) {
    TPSExceptionHandler& frame = frames_.back();
    // Takes off whatever was pushed above the height stored in the frame.
    stack_.PopTo(frame.StackCount);
    // A frame without a procedure is a boundary: it is removed and the search ends, so the error
    // does not reach the handlers outside it.
    if (!frame.FrameProc) {
      frames_.pop_back();
      frameBase_ = 0xFFFFFFFFu;
      break;
    }
    curProc_ = frame.FrameProc;
    frameBase_ = frame.FrameBase;
    frame.Pending = -1;
    if (frame.FinallyOffset >= 0) {
      ip_ = IndexAt(curProc_, frame.FinallyOffset);
      // Each block is marked as used before it runs, so an error inside it moves on to the frame's
      // next block instead of entering the same one again. The error code stays set during a
      // finally block.
      frame.FinallyOffset = -1;
      return;
    }
    if (frame.ExceptOffset >= 0) {
      ip_ = IndexAt(curProc_, frame.ExceptOffset);
      frame.ExceptOffset = -2;
      frame.CaughtCode = errorCode_;
      frame.CaughtObject = errorObject_;
      frame.CaughtParam = errorParam_;
      // Entering the except block handles the error: the frame keeps its details and the
      // executor's own state is cleared. Procedure and position remain, for LastErrorPosition()
      // and for raising it again.
      errorObject_ = nullptr;
      errorCode_ = ErNoError;
      return;
    }
    if (frame.SecondFinallyOffset >= 0) {
      ip_ = IndexAt(curProc_, frame.SecondFinallyOffset);
      frame.SecondFinallyOffset = -1;
      return;
    }
    frames_.pop_back();
  }
  // No handler took the error, so the run halts. An unloaded executor, as after a failed load,
  // stays unloaded.
  if (status_ != ExecStatus::Unloaded) status_ = ExecStatus::Paused;
}

}  // namespace brn
