#pragma once
// TPSExec, the executor: loads a compiled script, binds its external procedures to registered
// native routines, and runs its main block or single procedures.
//
// Each procedure's bytecode is translated once, at load time, into a pre-decoded form (operands
// resolved, jump targets turned into instruction indexes, constants materialised). The dispatch
// loop runs that form; every observable behaviour is that of the bytecode: results, error codes
// and texts, error procedure and position (the code position behind the failing instruction),
// exception unwinding, OnStep, Stop and Pause.
//
// Errors inside a run are values: an error code and a text parameter in the error state, unwound
// to the script's own try/except/finally. No C++ exception leaves the executor's public
// operations; a native routine may throw, and its exception is mapped to an error code.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/intrinsics.h"
#include "engine/runtime/stack.h"
#include "engine/runtime/type_records.h"
#include "engine/runtime/values.h"
#include "engine/util/compiled_format.h"
#include "engine/util/exec_errors.h"

namespace brn {

class TPSExec;
class TPSExternalProcRec;
class TObject;
struct ProcCode;  // the pre-decoded form of a procedure (exec_code.h)
struct TranslateScratch;
struct Instr;     // one of its instructions
enum class XOp : std::uint8_t;  // an instruction's form
struct ReturnAddressValue;  // where a call returns to (exec_code.h)

enum class ExecStatus : std::uint8_t { Unloaded = 0, Loaded = 1, Running = 2, Paused = 3 };

// A native routine: reads its parameters from the main stack (the result slot on top, the first
// parameter below it, var parameters as "Pointer" items) and writes its result; answers false
// when the call failed (after setting an error with RaiseError, or erCouldNotCallProc follows).
// It may throw: the exception is mapped to an error code.
using TPSProcHandler = std::function<bool(TPSExec& exec, TPSExternalProcRec& proc, TPSStack& globals, TPSStack& stack)>;
// The short form the engine facade registers.
using TPSNativeCallable = std::function<bool(TPSExec& exec, TPSStack& stack)>;
// A binder of special imports ("class:", "intf:", "dll:"): answers true when it bound the procedure.
using TPSSpecialBinder = std::function<bool(TPSExec& exec, TPSExternalProcRec& proc, void* userData)>;
using TPSAttributeHandler = std::function<bool(TPSExec& exec, std::string_view name, const Attribute& attribute)>;
using TPSResourceRelease = void (*)(TPSExec& exec, void* data);

class TPSProcRec {
 public:
  virtual ~TPSProcRec() = default;
  bool IsExternal() const noexcept { return external_; }
  std::uint32_t ProcNo = 0;
  TPSRuntimeAttributes Attributes;

 protected:
  explicit TPSProcRec(bool external) : external_(external) {}

 private:
  bool external_;
};

class TPSExternalProcRec final : public TPSProcRec {
 public:
  TPSExternalProcRec() : TPSProcRec(true) {}
  std::uint32_t Ext1 = 0, Ext2 = 0;
  std::string Name;
  TPSProcHandler Handler;
  std::string Decl;
  // Taken from the native it was bound to by name.
  NativeIntrinsic Intrinsic = NativeIntrinsic::None;
};

class TPSInternalProcRec final : public TPSProcRec {
 public:
  TPSInternalProcRec();
  ~TPSInternalProcRec() override;
  // The procedure's bytes as loaded: a view of their one copy in the executor's LoadedTables().
  std::string_view CodeBlock;
  std::uint32_t CodeBlockLength() const noexcept { return static_cast<std::uint32_t>(CodeBlock.size()); }
  std::uint32_t ExportNameHash = 0;
  std::string ExportDecl;
  std::string ExportName;
  std::unique_ptr<ProcCode> Code;
  // What a call of it reaches first, kept here once Code is complete: Code->instrs.data() and
  // Code->entry, one load from the record instead of a chain of them (a late frame check,
  // TPSExec::CheckFramesLate, sets them again).
  Instr* Instrs = nullptr;
  std::int32_t Entry = 0;
};

struct TPSExportedVar {
  std::string Name;  // upper case
  std::uint32_t NameHash = 0;
  std::uint32_t VarNo = 0;
};

// One exception frame. Offsets are absolute code positions; -1 absent; ExceptOffset -2 while the
// except part runs.
struct TPSExceptionHandler {
  TPSInternalProcRec* FrameProc = nullptr;  // null: the barrier of a nested call
  std::uint32_t FrameBase = 0xFFFFFFFFu;
  std::uint32_t StackCount = 0;
  std::int64_t FinallyOffset = -1, ExceptOffset = -1, SecondFinallyOffset = -1, EndOffset = -1;
  TKVException CaughtCode = ErNoError;
  std::exception_ptr CaughtObject;
  std::string CaughtParam;
  // Where to go once the frame's remaining finally parts have run for a RET (the RET again) or a
  // leave (the instruction behind it); -1 when none.
  std::int32_t Pending = -1;
};

// A typed value handed to CallProc.
struct TPSValueRef {
  void* data = nullptr;
  const TPSTypeRec* type = nullptr;
};

class TPSExec {
 public:
  TPSExec();
  TPSExec(const TPSExec&) = delete;
  TPSExec& operator=(const TPSExec&) = delete;
  virtual ~TPSExec();

  // ---- Host callbacks ----
  std::function<void(TPSExec&)> OnStep;
  std::function<void(TPSExec&, TKVException code, std::string_view param, std::uint32_t procNo,
                     std::uint32_t position)>
      OnScriptError;
  std::function<void(TPSExec&, std::string_view name, Variant& value)> OnGetNotifyVariant;
  std::function<void(TPSExec&, std::string_view name, const Variant& value)> OnSetNotifyVariant;
  bool ResetGlobalsAfterRun = false;
  // Checks the frames of every procedure at load (for tests of the checked forms); by default a
  // procedure that calls no other script procedure is checked on its second call.
  bool CheckAllFramesAtLoad = false;

  // ---- Limits ----
  // Bytes of dynamic array data a script may hold, and bytes of the main stack.
  void SetMemoryLimits(std::uint64_t dataBytes, std::uint64_t stackBytes);
  const StorageBudget& Budget() const noexcept { return budget_; }
  // The budget native routines allocate script data from.
  StorageBudget& MutableBudget() noexcept { return budget_; }
#ifdef BRN_RUN_BUDGET
  // Fuzz builds only: how many more instructions the loop without a step hook may dispatch,
  // unbounded until set. The count goes on across runs (nested ones included) until set again; once
  // it is spent the run ends before its next instruction as Stop ends it, and the executor stays
  // loaded and reusable.
  void SetRunBudget(std::uint64_t instructions) noexcept { runBudget_ = instructions; }
#endif

  // ---- Registration ----
  void RegisterNative(std::string_view name, TPSProcHandler handler, std::uint32_t ext1 = 0, std::uint32_t ext2 = 0,
                      std::function<void()> release = nullptr);
  void RegisterNative(std::string_view name, TPSNativeCallable callable);
  // Marks the native registered last under the name as the built-in `which` (the built-ins do).
  void MarkIntrinsic(std::string_view name, NativeIntrinsic which);
  void RegisterSpecialImport(std::string_view kind, TPSSpecialBinder binder, void* userData = nullptr,
                             std::function<void()> release = nullptr);
  void ClearSpecialImports();
  bool HasSpecialImport(std::string_view kind) const;
  void RegisterAttributeHandler(std::string_view name, TPSAttributeHandler handler);
  // Removes attribute handlers and natives (calling their release routines) and registers the
  // built-in natives and the "intf" special import again.
  void ResetNatives();

  void AddResource(TPSResourceRelease release, void* data);
  void RemoveResource(void* data);
  void* FindResource(TPSResourceRelease release) const;

  // ---- Loading and running ----
  virtual bool LoadCompiled(std::string_view data);
  virtual void Clear();
  // Clear() for a process about to end: the translated code of the script's procedures, most of
  // a big script's memory, is not freed piece by piece but left as it is until the process ends
  // (still reachable, so leak checkers do not count it). Everything else is released as by Clear().
  void ClearLeavingCodeToExit();
  virtual void ResetGlobals();
  bool RunMain();
  bool CallProc(const std::vector<TPSValueRef>& params, std::uint32_t procNo);
  virtual void Stop();
  virtual void Pause();

  ExecStatus Status() const noexcept { return status_; }
  std::uint32_t MainProcNo() const noexcept { return mainProcNo_; }

  // ---- Errors ----
  void RaiseError(TKVException code, std::string_view param = {}, std::exception_ptr object = nullptr);
  virtual void SetError(std::int64_t procNo, std::int64_t position, std::exception_ptr object, std::string_view param,
                        TKVException code);
  void ResetError() { SetError(-1, -1, nullptr, {}, ErNoError); }
  TKVException ErrorCode() const noexcept { return errorCode_; }
  const std::string& ErrorParam() const noexcept { return errorParam_; }
  std::int64_t ErrorProcNo() const noexcept { return errorProcNo_; }
  std::int64_t ErrorPosition() const noexcept { return errorPosition_; }
  std::exception_ptr ErrorObject() const noexcept { return errorObject_; }
  std::string ErrorText() const { return brn::ErrorToText(errorCode_, errorParam_); }
  static std::string ErrorToText(TKVException code, std::string_view param) { return brn::ErrorToText(code, param); }
  TKVException LastErrorCode() const noexcept;
  std::string LastErrorParam() const;
  std::int64_t LastErrorProcNo() const noexcept;
  std::int64_t LastErrorPosition() const noexcept;
  // Raises the error caught by the except part that is running again (the frame gives up its
  // object); false, and nothing happens, outside an except part.
  bool RaiseLastException();

  // ---- Tables ----
  std::uint32_t ProcCount() const noexcept { return static_cast<std::uint32_t>(procs_.size()); }
  TPSProcRec* Proc(std::uint32_t n) const noexcept { return n < procs_.size() ? procs_[n].get() : nullptr; }
  std::uint32_t TypeCount() const noexcept { return static_cast<std::uint32_t>(types_.size()); }
  TPSTypeRec* Type(std::uint32_t n) const noexcept { return n < types_.size() ? types_[n].get() : nullptr; }
  TPSTypeRec* TypeByBaseType(BaseType base, std::uint32_t start = 0) const noexcept;
  std::int64_t FindExportedVar(std::string_view name) const;
  TPSVariable* GlobalVarByName(std::string_view name) const;
  TPSVariable* GlobalVar(std::uint32_t n) const noexcept { return globals_.GetItem(n); }
  TPSStack& Globals() noexcept { return globals_; }
  TPSStack& Stack() noexcept { return stack_; }
  // The tables as read from the container (kept for viewers such as the disassembler).
  const ContainerTables& LoadedTables() const noexcept { return tables_; }
  const TPSTypeRec* VariantType() const noexcept { return variantType_.get(); }

  // ---- Objects ----
  // The object a "Class" value refers to; null for nil. A freed object raises
  // erNullPointerException and answers null.
  TObject* ObjectOf(std::uint32_t handle);

  TPSInternalProcRec* CurrentProc() const noexcept { return curProc_; }
  std::uint32_t Position() const noexcept;
  // The stack item of the running procedure's return address; 0xFFFFFFFF in the main block.
  std::uint32_t FrameBase() const noexcept { return frameBase_; }

 protected:
  // Binds an external procedure (default: registered natives by name, special imports by kind).
  virtual bool BindExternal(TPSExternalProcRec& proc);
  // Called before every instruction when OnStep is set or HasStepHook answers true.
  virtual void StepHook();
  virtual bool HasStepHook() const { return static_cast<bool>(OnStep); }

 private:
  friend struct ExecLoop;
  friend class LoadHooks;
  struct NativeEntry {
    std::string name;
    std::uint32_t hash;
    TPSProcHandler handler;
    std::uint32_t ext1, ext2;
    std::function<void()> release;
    NativeIntrinsic intrinsic = NativeIntrinsic::None;
  };
  struct SpecialImport {
    std::string kind;
    std::uint32_t hash;
    TPSSpecialBinder binder;
    void* userData;
    std::function<void()> release;
  };
  struct AttributeHandlerEntry {
    std::string name;
    std::uint32_t hash;
    TPSAttributeHandler handler;
  };
  struct Resource {
    TPSResourceRelease release;
    void* data;
  };

  bool BuildTables();
  void DropNatives();
  void RunLoop();
  template <bool kStep>
  void Dispatch();
  // The loop's code for each run form, in the order of XOp (null where the loop is a switch).
  void* const* RunLabels();
  // Sets every instruction's Instr::handler from its run form.
  void SetHandlers(std::vector<Instr>& instrs);
  // The loop's code for a run form once RunLabels was asked for; null before, and where the loop
  // is a switch.
  static void* HandlerOf(XOp form) noexcept {
    return runLabels_ ? runLabels_[static_cast<std::size_t>(form)] : nullptr;
  }
  // Changes an instruction's run form while the procedure is loaded.
  static void SetRun(Instr& instr, XOp form) noexcept;
  // RunLabels' table, once it was asked for.
  static void* const* runLabels_;
  bool CallNative(TPSExternalProcRec& proc);
  void RaiseMapped(std::exception_ptr error);
  void DoPopException(std::uint8_t code, std::int32_t self, std::int32_t next);
  bool DoRet(std::int32_t self);
  // The return address of the current frame (the item at frameBase_), null when that item is none.
  const ReturnAddressValue* FrameReturnAddress() const noexcept;
  // Removes the current frame (its items, then its return address, which must be there) and
  // goes back to the caller's frame base; answers the return address.
  ReturnAddressValue PopFrame() noexcept;
  void EnterProc(TPSInternalProcRec* proc, std::int32_t index);
  // Room for the largest frame of a procedure with checked frames (ProcCode::frameItems), and for
  // its return address first when `withReturn`; false when the stack's bound is reached.
  bool MakeFrameRoom(const TPSInternalProcRec* proc, bool withReturn);
  // Where the current frame's first item lies: behind the return address, or where the main
  // block's first item went.
  unsigned char* FramePointer() const noexcept;
  // The temporaries a checked procedure keeps off the stack's table at an instruction
  // (ProcCode::lazyTop): taken out of the table when a run without an observer starts there, put
  // back in before an error is raised there.
  void DropLazyItems(std::int32_t index, unsigned char* fp) noexcept;
  // Whether the parameters a procedure's checked-frame forms read (ProcCode::params) are where
  // they expect them, for a frame whose return address is item `frameBase`.
  bool ParamsInPlace(const ProcCode& code, std::uint32_t frameBase, const unsigned char* fp) const noexcept;
  void RestoreLazyItems(std::int32_t index, unsigned char* fp);
  std::int32_t IndexAt(TPSInternalProcRec* proc, std::int64_t position) const noexcept;
  void FreeFrames();
  // ProcCode::pendingForms: counts a call of the procedure about to be entered, and on its second
  // (fourth, eighth ...) checks its frames where no frame of it is on the stack.
  void CheckFramesLate(TPSInternalProcRec& proc);
  // Whether a frame of the procedure is on the stack, in this run or in one CallProc interrupted.
  bool HasFrame(const TPSInternalProcRec* proc) const noexcept;

  std::vector<std::unique_ptr<TPSTypeRec>> types_;
  std::vector<std::unique_ptr<TPSProcRec>> procs_;
  std::vector<TPSExportedVar> exportedVars_;
  ContainerTables tables_;
  TPSStack globals_;
  TPSStack stack_;
  std::unique_ptr<TPSTypeRec> returnAddressType_, variantType_, pointerType_;
  std::unique_ptr<TPSTypeRec_Array> variantArrayType_;
  const TPSTypeRec* firstPointerType_ = nullptr;
  std::vector<NativeEntry> natives_;
  std::vector<SpecialImport> specialImports_;
  std::vector<AttributeHandlerEntry> attributeHandlers_;
  std::vector<Resource> resources_;
  std::vector<TPSExceptionHandler> frames_;
  // What the late frame checks need of the load's: the callees' parameters.
  std::unique_ptr<TranslateScratch> lateScratch_;
  // The current procedures of the runs CallProc interrupted, innermost last.
  std::vector<TPSInternalProcRec*> suspended_;
  StorageBudget budget_;

  ExecStatus status_ = ExecStatus::Unloaded;
  ExecStatus runStartStatus_ = ExecStatus::Loaded;
  bool stopRequested_ = false;
#ifdef BRN_RUN_BUDGET
  std::uint64_t runBudget_ = ~std::uint64_t{0};
#endif
  std::uint32_t mainProcNo_ = 0;
  TPSInternalProcRec* curProc_ = nullptr;
  std::int32_t ip_ = 0;  // index of the current instruction in curProc_->Code
  std::uint32_t frameBase_ = 0xFFFFFFFFu;
  unsigned char* mainFramePointer_ = nullptr;  // FramePointer of the main block's frame
  bool conditionFlag_ = false;
  bool inNative_ = false;         // errors a native raises are unwound when it returns
  std::uint64_t errorSerial_ = 0;  // counts the errors set

  TKVException errorCode_ = ErNoError;
  std::string errorParam_;
  std::int64_t errorProcNo_ = -1;
  std::int64_t errorPosition_ = -1;
  std::exception_ptr errorObject_;
};

}  // namespace brn
