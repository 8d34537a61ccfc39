// TPSExec: running the main block and single procedures, the dispatch loop, calls, returns and
// exception frames.
#include <cmath>
#include <new>

#include "engine/runtime/exec_code.h"
#include "engine/runtime/exec_ops.h"
#include "engine/runtime/native_call.h"
#include "engine/runtime/uPSRuntime.h"
#include "engine/util/name_hash.h"
#include "platform/classes/object_handles.h"
#include "platform/rtl/exception.h"

namespace brn {
namespace {

// A resolved operand.
struct Ref {
  void* data = nullptr;
  const TPSTypeRec* type = nullptr;
  bool temp = false;
  ArrayBlock* block = nullptr;  // the dynamic array block `data` lies in, if any
  const TPSTypeRec* blockElement = nullptr;
};

bool IsPlainScalar(BaseType b) {
  switch (b) {
    case btU8: case btS8: case btU16: case btS16: case btU32: case btS32: case btSingle: case btDouble:
    case btExtended: case btS64: case btChar: case btWideChar: case btCurrency: case btClass:
      return true;
    default: return false;
  }
}

}  // namespace

// The operand resolution of the dispatch loop: operands of variables, constants and elements, with
// or without following "Pointer" values.
struct ExecLoop {
  TPSExec& exec;

  TKVException Item(const XVar& v, TPSVariable*& item) const {
    switch (v.where) {
      case XWhere::Global: item = v.item; return ErNoError;
      case XWhere::Stack: {
        const std::uint32_t n = exec.frameBase_ + v.rel;
        if (n >= exec.stack_.Count()) return erOutOfStackRange;
        item = exec.stack_.Item(n);
        return ErNoError;
      }
      case XWhere::BadGlobal: break;
    }
    return erOutOfGlobalVarsRange;
  }

  static TKVException Follow(Ref& r) {
    const auto& p = As<PointerValue>(r.data);
    if (!p.Address || !p.Type) return erNullPointerException;
    r.data = p.Address;
    r.type = p.Type;
    r.block = p.Keep;
    r.blockElement = p.KeepElement;
    return ErNoError;
  }

  TKVException Element(const XOperand& o, Ref& r) const {
    TPSVariable* item = nullptr;
    if (TKVException e = Item(o.var, item)) return e;
    r.data = item->Data();
    r.type = item->FType;
    if (r.type->baseType() == btPointer)
      if (TKVException e = Follow(r)) return e;
    std::int64_t index = o.index;
    if (o.kind == OperandElementByVariable) {
      TPSVariable* indexItem = nullptr;
      if (TKVException e = Item(o.indexVar, indexItem)) return e;
      const void* data = indexItem->Data();
      const TPSTypeRec* type = indexItem->FType;
      if (type->baseType() == btPointer) {
        const auto& p = As<PointerValue>(data);
        if (!p.Address || !p.Type) return erNullPointerException;
        data = p.Address;
        type = p.Type;
        if (type->baseType() == btProcPtr) type = nullptr, index = As<ProcPtrValue>(data).ProcNo;
      }
      if (type) {
        switch (type->baseType()) {
          case btU8: index = As<std::uint8_t>(data); break;
          case btS8: index = As<std::int8_t>(data); break;
          case btU16: index = As<std::uint16_t>(data); break;
          case btS16: index = As<std::int16_t>(data); break;
          case btU32: index = As<std::uint32_t>(data); break;
          case btS32: index = As<std::int32_t>(data); break;
          default: return ErTypeMismatch;
        }
      }
    }
    switch (r.type->baseType()) {
      case btRecord: {
        const auto* rec = static_cast<const TPSTypeRec_Record*>(r.type);
        if (index < 0 || static_cast<std::uint64_t>(index) >= rec->FieldTypes.size()) return ErOutOfRange;
        r.data = static_cast<unsigned char*>(r.data) + rec->StorageOffsets[static_cast<std::size_t>(index)];
        r.type = rec->FieldTypes[static_cast<std::size_t>(index)];
        break;
      }
      case btArray: {
        const TPSTypeRec* element = static_cast<const TPSTypeRec_Array*>(r.type)->ElementType;
        void* at = ArrayElement(r.data, r.type, index);
        if (!at) return ErOutOfRange;
        r.block = As<ArrayBlock*>(r.data);
        r.blockElement = element;
        r.data = at;
        r.type = element;
        break;
      }
      case btStaticArray: {
        const auto* arr = static_cast<const TPSTypeRec_StaticArray*>(r.type);
        if (index < 0 || index >= arr->ElementCount) return ErOutOfRange;
        r.data = static_cast<unsigned char*>(r.data) + static_cast<std::uint64_t>(index) * arr->ElementType->StorageSize;
        r.type = arr->ElementType;
        break;
      }
      default: return erInvalidType;
    }
    return ErNoError;
  }

  // Resolves an operand; `follow`: a "Pointer" result is replaced by its target.
  TKVException Resolve(const XOperand& o, Ref& r, bool follow) const {
    switch (o.kind) {
      case OperandVariable: {
        TPSVariable* item = nullptr;
        if (TKVException e = Item(o.var, item)) return e;
        r.data = item->Data();
        r.type = item->FType;
        r.block = nullptr;
        break;
      }
      case OperandConstant:
        r.data = o.constant->Data();
        r.type = o.constant->FType;
        r.temp = true;
        return ErNoError;
      default:
        if (TKVException e = Element(o, r)) return e;
        break;
    }
    if (follow && r.type->baseType() == btPointer) return Follow(r);
    return ErNoError;
  }
};

// ---- Running ----

bool TPSExec::RunMain() {
  // Without a loaded script the error of the failed load stays readable.
  if (status_ == ExecStatus::Unloaded) return false;
  if (status_ == ExecStatus::Loaded) FreeFrames();
  ResetError();
  stopRequested_ = false;
  switch (status_) {
    case ExecStatus::Loaded: {
      if (mainProcNo_ == kNoMainProc) return false;
      TPSProcRec* main = procs_[mainProcNo_].get();
      status_ = ExecStatus::Running;
      if (main->IsExternal()) {
        curProc_ = nullptr;
        RaiseError(erNoMainProc);
        status_ = ExecStatus::Loaded;
        return false;
      }
      frameBase_ = 0xFFFFFFFFu;
      EnterProc(static_cast<TPSInternalProcRec*>(main), static_cast<TPSInternalProcRec*>(main)->Code->entry);
      break;
    }
    case ExecStatus::Paused: status_ = ExecStatus::Running; break;
    default: return false;
  }
  RunLoop();
  if (status_ == ExecStatus::Loaded) {
    stack_.Clear();
    FreeFrames();
    if (ResetGlobalsAfterRun) ResetGlobals();
  }
  return errorCode_ == ErNoError;
}

bool TPSExec::CallProc(const std::vector<TPSValueRef>& params, std::uint32_t procNo) {
  if (status_ == ExecStatus::Unloaded) return false;
  if (procNo >= procs_.size()) {
    RaiseError(erOutOfProcRange);
    return false;
  }
  const std::uint32_t stackCount = stack_.Count();
  const ExecStatus savedStatus = status_;
  TPSInternalProcRec* const savedProc = curProc_;
  const std::int32_t savedIp = ip_;
  const std::uint32_t savedFrameBase = frameBase_;
  const bool savedInNative = inNative_;
  const std::size_t frameCount = frames_.size();
  auto restore = [&] {
    while (frames_.size() > frameCount) frames_.pop_back();
    stack_.PopTo(stackCount);
    curProc_ = savedProc;
    ip_ = savedIp;
    frameBase_ = savedFrameBase;
    inNative_ = savedInNative;
    if (!(stopRequested_ && savedStatus == ExecStatus::Running)) status_ = savedStatus;
  };
  for (const TPSValueRef& param : params) {
    if (!param.data || !param.type) {
      restore();
      return false;
    }
    TPSVariable* item = stack_.PushType(firstPointerType_);
    if (!item) {
      restore();
      RaiseError(erOutOfMemory);
      return false;
    }
    PointerValue& p = As<PointerValue>(item->Data());
    if (param.type->baseType() == btPointer) {
      p.Address = As<PointerValue>(param.data).Address;
      p.Type = As<PointerValue>(param.data).Type;
    } else {
      p.Address = param.data;
      p.Type = param.type;
    }
  }
  // A barrier: errors of the nested run never unwind into the frames of an outer run.
  TPSExceptionHandler barrier;
  barrier.FrameBase = frameBase_;
  barrier.StackCount = stack_.Count();
  frames_.push_back(barrier);
  inNative_ = false;
  bool result = false;
  TPSProcRec* proc = procs_[procNo].get();
  if (proc->IsExternal()) {
    result = CallNative(static_cast<TPSExternalProcRec&>(*proc)) && errorCode_ == ErNoError;
  } else {
    TPSVariable* ret = stack_.PushType(returnAddressType_.get());
    if (!ret) {
      restore();
      RaiseError(erOutOfMemory);
      return false;
    }
    As<ReturnAddressValue>(ret->Data()) = {nullptr, ip_, frameBase_, 0};
    frameBase_ = stack_.Count() - 1;
    auto* internal = static_cast<TPSInternalProcRec*>(proc);
    EnterProc(internal, internal->Code->entry);
    status_ = ExecStatus::Running;
    RunLoop();
    result = errorCode_ == ErNoError;
  }
  restore();
  return result;
}

void TPSExec::EnterProc(TPSInternalProcRec* proc, std::int32_t index) {
  curProc_ = proc;
  ip_ = index;
}

void TPSExec::StepHook() {
  if (OnStep) OnStep(*this);
}

void TPSExec::RunLoop() {
  const bool step = HasStepHook();
  while (status_ == ExecStatus::Running) {
    try {
      if (step) Dispatch<true>();
      else Dispatch<false>();
    } catch (...) {
      RaiseMapped(std::current_exception());
    }
  }
}

void TPSExec::RaiseMapped(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const EPSException& e) {
    // An error of an event the native routine called: reported where the script raised it.
    SetError(e.ProcNo(), e.Position(), nullptr, e.what(), erCustomError);
  } catch (const VariantError& e) {
    switch (e.kind()) {
      case VariantError::DivByZero: RaiseError(ErDivideByZero, e.what()); break;
      case VariantError::Overflow: RaiseError(ErMathError, e.what()); break;
      default: RaiseError(ErTypeMismatch, e.what()); break;
    }
  } catch (const std::bad_alloc&) {
    RaiseError(erOutOfMemory);
  } catch (const std::exception& e) {
    RaiseError(erException, e.what(), error);
  } catch (...) {
    RaiseError(erException, {}, error);
  }
}

bool TPSExec::CallNative(TPSExternalProcRec& proc) {
  const std::uint64_t serial = errorSerial_;
  const bool savedInNative = inNative_;
  inNative_ = true;
  bool ok = false;
  std::exception_ptr thrown;
  try {
    ok = proc.Handler ? proc.Handler(*this, proc, globals_, stack_) : false;
  } catch (...) {
    thrown = std::current_exception();
  }
  inNative_ = savedInNative;
  if (thrown) {
    RaiseMapped(thrown);
    return false;
  }
  if (errorSerial_ != serial && errorCode_ != ErNoError) {
    // Raised by the native (or by a script procedure it called): unwind now.
    SetError(errorProcNo_, errorPosition_, errorObject_, std::string(errorParam_), errorCode_);
    return false;
  }
  if (!ok) {
    RaiseError(erCouldNotCallProc);
    return false;
  }
  return true;
}

bool TPSExec::DoRet(std::int32_t self) {
  while (!frames_.empty()) {
    TPSExceptionHandler& f = frames_.back();
    if (f.FrameBase != frameBase_ && (f.FrameBase == 0xFFFFFFFFu || f.FrameBase < frameBase_)) break;
    if (!f.FrameProc) break;
    stack_.PopTo(f.StackCount);
    frameBase_ = f.FrameBase;
    if (f.FinallyOffset >= 0) {
      ip_ = IndexAt(curProc_, f.FinallyOffset);
      f.FinallyOffset = -1;
      f.Pending = self;
      return true;
    }
    if (f.SecondFinallyOffset >= 0) {
      ip_ = IndexAt(curProc_, f.SecondFinallyOffset);
      f.SecondFinallyOffset = -1;
      f.Pending = self;
      return true;
    }
    frames_.pop_back();
  }
  if (frameBase_ == 0xFFFFFFFFu) {
    status_ = ExecStatus::Loaded;
    return false;
  }
  if (frameBase_ >= stack_.Count() || stack_.Item(frameBase_)->FType != returnAddressType_.get()) {
    RaiseError(erOutOfStackRange);
    return true;
  }
  stack_.PopTo(frameBase_ + 1);
  const ReturnAddressValue ret = As<ReturnAddressValue>(stack_.Top()->Data());
  stack_.Pop();
  frameBase_ = ret.FrameBase;
  if (!ret.Proc) {
    ip_ = ret.Resume;
    status_ = ExecStatus::Loaded;
    return false;
  }
  curProc_ = ret.Proc;
  ip_ = ret.Resume;
  return true;
}

void TPSExec::DoPopException(std::uint8_t code, std::int32_t self, std::int32_t next) {
  if (frames_.empty() || !frames_.back().FrameProc) {
    RaiseError(ErOutOfRange);
    return;
  }
  TPSExceptionHandler& f = frames_.back();
  auto jump = [&](std::int64_t& offset) {
    ip_ = IndexAt(curProc_, offset);
    offset = -1;
  };
  auto leaveTo = [&](std::int32_t pending, std::int64_t end) {
    frames_.pop_back();
    ip_ = pending >= 0 ? pending : IndexAt(curProc_, end);
  };
  auto finish = [&] {
    const std::int32_t pending = f.Pending;
    const std::int64_t end = f.EndOffset;
    frames_.pop_back();
    if (errorCode_ != ErNoError) {
      SetError(errorProcNo_, errorPosition_, errorObject_, std::string(errorParam_), errorCode_);
      return;
    }
    ip_ = pending >= 0 ? pending : IndexAt(curProc_, end);
  };
  switch (code) {
    case ebEndOfTry:
      if (f.FinallyOffset >= 0) jump(f.FinallyOffset);
      else if (f.SecondFinallyOffset >= 0) {
        f.ExceptOffset = -1;
        jump(f.SecondFinallyOffset);
      } else finish();
      return;
    case ebEndOfFinally:
      if (errorCode_ != ErNoError && f.ExceptOffset >= 0) {
        ip_ = IndexAt(curProc_, f.ExceptOffset);
        f.ExceptOffset = -2;
        f.CaughtCode = errorCode_;
        f.CaughtObject = errorObject_;
        f.CaughtParam = errorParam_;
        errorCode_ = ErNoError;
        errorObject_ = nullptr;
      } else if (f.SecondFinallyOffset >= 0) {
        jump(f.SecondFinallyOffset);
      } else {
        finish();
      }
      return;
    case ebEndOfExcept:
      f.ExceptOffset = -1;
      if (f.SecondFinallyOffset >= 0) jump(f.SecondFinallyOffset);
      else leaveTo(f.Pending, f.EndOffset);
      return;
    case ebEndOfSecondFinally: finish(); return;
    case ebLeave:
      // Runs the remaining finally parts, then comes back behind this instruction.
      f.ExceptOffset = -1;
      if (f.FinallyOffset >= 0) {
        f.Pending = next;
        jump(f.FinallyOffset);
      } else if (f.SecondFinallyOffset >= 0) {
        f.Pending = next;
        jump(f.SecondFinallyOffset);
      } else {
        frames_.pop_back();
        errorCode_ = ErNoError;  // leaving a finally part that ran for an error drops the error
        errorObject_ = nullptr;
        ip_ = next;
      }
      return;
    default: ip_ = next; return;
  }
  (void)self;
}

// ---- The dispatch loop ----

template <bool kStep>
void TPSExec::Dispatch() {
  ExecLoop loop{*this};
  const OpContext ctx{&budget_, variantType_.get()};
  const Instr* code = curProc_->Code->instrs.data();
  std::int32_t ip = ip_;
#define BRN_RELOAD()                           \
  do {                                         \
    code = curProc_->Code->instrs.data();      \
    ip = ip_;                                  \
  } while (0)
#define BRN_FAIL(err)         \
  do {                        \
    RaiseError(err);          \
    if (status_ != ExecStatus::Running) return; \
    BRN_RELOAD();             \
    goto next_instruction;    \
  } while (0)
#define BRN_CHECK(expr)                         \
  do {                                          \
    if (TKVException e_ = (expr)) BRN_FAIL(e_); \
  } while (0)

  while (status_ == ExecStatus::Running) {
    ip_ = ip;
    if constexpr (kStep) {
      StepHook();
      if (status_ != ExecStatus::Running) return;
      BRN_RELOAD();
    }
    {
      const Instr& I = code[ip];
      switch (I.op) {
        case XOp::opAssign: {
          Ref d, s;
          BRN_CHECK(loop.Resolve(I.a, d, true));
          if (d.temp) BRN_FAIL(erInvalidOpcodeParameter);
          BRN_CHECK(loop.Resolve(I.b, s, true));
          const BaseType db = d.type->baseType();
          if (db == s.type->baseType() && IsPlainScalar(db)) std::memcpy(d.data, s.data, d.type->StorageSize);
          else BRN_CHECK(AssignValue(ctx, d.data, d.type, s.data, s.type));
          ip = I.nextIdx;
          break;
        }
        case XOp::opCalc: {
          Ref d, s;
          BRN_CHECK(loop.Resolve(I.a, d, true));
          if (d.temp) BRN_FAIL(erInvalidOpcodeParameter);
          BRN_CHECK(loop.Resolve(I.b, s, true));
          if (d.type->baseType() == btS32 && s.type->baseType() == btS32 && I.sub <= calcMul) {
            const std::uint32_t y = As<std::uint32_t>(s.data);
            std::uint32_t& x = As<std::uint32_t>(d.data);
            x = I.sub == calcAdd ? x + y : I.sub == calcSub ? x - y : x * y;
          } else if (d.type->baseType() == btDouble && s.type->baseType() == btDouble && I.sub <= calcMul) {
            const double y = As<double>(s.data);
            double& x = As<double>(d.data);
            const double r = I.sub == calcAdd ? x + y : I.sub == calcSub ? x - y : x * y;
            if (!std::isfinite(r) && std::isfinite(x) && std::isfinite(y)) BRN_FAIL(ErMathError);
            x = r;
          } else {
            BRN_CHECK(CalcValue(ctx, I.sub, d.data, d.type, s.data, s.type));
          }
          ip = I.nextIdx;
          break;
        }
        case XOp::opPush: {
          Ref s;
          BRN_CHECK(loop.Resolve(I.a, s, true));
          TPSVariable* item = stack_.PushType(s.type);
          if (!item) BRN_FAIL(erOutOfMemory);
          if (IsPlainScalar(s.type->baseType())) std::memcpy(item->Data(), s.data, s.type->StorageSize);
          else if (!CopyValues(item->Data(), s.data, 1, s.type)) BRN_FAIL(ErTypeMismatch);
          ip = I.nextIdx;
          break;
        }
        case XOp::opPushVar: {
          Ref s;
          BRN_CHECK(loop.Resolve(I.a, s, true));
          if (s.temp) BRN_FAIL(erInvalidOpcodeParameter);
          TPSVariable* item = stack_.PushType(firstPointerType_);
          if (!item) BRN_FAIL(erOutOfMemory);
          PointerValue& p = As<PointerValue>(item->Data());
          p.Address = s.data;
          p.Type = s.type;
          RetainArrayBlock(s.block);
          p.Keep = s.block;
          p.KeepElement = s.blockElement;
          ip = I.nextIdx;
          break;
        }
        case XOp::opPop:
          if (stack_.Count() == 0 || stack_.Top()->FType == returnAddressType_.get()) BRN_FAIL(erOutOfStackRange);
          stack_.Pop();
          ip = I.nextIdx;
          break;
        case XOp::opCall:
        case XOp::opCallVar: {
          std::uint32_t number = I.number;
          if (I.op == XOp::opCallVar) {
            Ref s;
            BRN_CHECK(loop.Resolve(I.a, s, true));
            if (s.type->baseType() != btProcPtr) BRN_FAIL(ErTypeMismatch);
            const ProcPtrValue& pp = As<ProcPtrValue>(s.data);
            if (pp.ProcNo == 0 && pp.Code) {
              // A native method pointer: the bridge's generic handler with the type's declaration.
              TPSExternalProcRec method;
              method.Decl = static_cast<const TPSTypeRec_ProcPtr*>(s.type)->ParamDecl;
              method.Handler = NativeMethodHandler(pp);
              const bool ok = CallNative(method);
              if (status_ != ExecStatus::Running) return;
              if (!ok) {
                BRN_RELOAD();
                break;
              }
              ip = I.nextIdx;
              break;
            }
            number = pp.ProcNo;
            if (number >= procs_.size() || number == mainProcNo_) BRN_FAIL(erOutOfProcRange);
          }
          if (number >= procs_.size()) BRN_FAIL(erOutOfProcRange);
          TPSProcRec* proc = procs_[number].get();
          if (proc->IsExternal()) {
            const bool ok = CallNative(static_cast<TPSExternalProcRec&>(*proc));
            if (status_ != ExecStatus::Running) return;
            if (!ok) {
              BRN_RELOAD();
              break;
            }
            ip = I.nextIdx;
            break;
          }
          TPSVariable* ret = stack_.PushType(returnAddressType_.get());
          if (!ret) BRN_FAIL(erOutOfMemory);
          As<ReturnAddressValue>(ret->Data()) = {curProc_, I.nextIdx, frameBase_, 0};
          frameBase_ = stack_.Count() - 1;
          curProc_ = static_cast<TPSInternalProcRec*>(proc);
          code = curProc_->Code->instrs.data();
          ip = curProc_->Code->entry;
          break;
        }
        case XOp::opGoto: ip = I.targetIdx; break;
        case XOp::opCondGoto:
        case XOp::opCondNotGoto: {
          Ref s;
          BRN_CHECK(loop.Resolve(I.a, s, true));
          bool truth = false;
          if (!OrdinalTruth(s.data, s.type, truth)) BRN_FAIL(erInvalidType);
          ip = truth == (I.op == XOp::opCondGoto) ? I.targetIdx : I.nextIdx;
          break;
        }
        case XOp::opRet:
          if (!DoRet(ip)) return;
          if (status_ != ExecStatus::Running) return;
          BRN_RELOAD();
          break;
        case XOp::opPushType: {
          if (I.number >= types_.size()) BRN_FAIL(erInvalidType);
          if (!stack_.PushType(types_[I.number].get())) BRN_FAIL(erOutOfMemory);
          ip = I.nextIdx;
          break;
        }
        case XOp::opCompare: {
          Ref d, l, r;
          BRN_CHECK(loop.Resolve(I.a, d, true));
          if (d.temp) BRN_FAIL(erInvalidOpcodeParameter);
          BRN_CHECK(loop.Resolve(I.b, l, true));
          BRN_CHECK(loop.Resolve(I.c, r, true));
          bool result = false;
          const BaseType lb = l.type->baseType();
          if (lb == btS32 && r.type->baseType() == btS32 && I.sub <= cmpEqual) {
            const std::int32_t x = As<std::int32_t>(l.data), y = As<std::int32_t>(r.data);
            switch (I.sub) {
              case cmpGreaterEqual: result = x >= y; break;
              case cmpLessEqual: result = x <= y; break;
              case cmpGreater: result = x > y; break;
              case cmpLess: result = x < y; break;
              case cmpNotEqual: result = x != y; break;
              default: result = x == y; break;
            }
          } else if (I.sub == cmpIs) {
            if (lb != btClass || r.type->baseType() != btU32) BRN_FAIL(ErTypeMismatch);
            const TPSTypeRec* classType = Type(As<std::uint32_t>(r.data));
            if (!classType || classType->baseType() != btClass) BRN_FAIL(ErTypeMismatch);
            TObject* object = ObjectHandleTable::Instance().Find(As<std::uint32_t>(l.data));
            result = object && object->InheritsFrom(static_cast<const TPSTypeRec_Class*>(classType)->ClassName);
          } else {
            BRN_CHECK(CompareValues(ctx, I.sub, l.data, l.type, r.data, r.type, result));
          }
          if (d.type->baseType() == btU8) As<std::uint8_t>(d.data) = result;
          else BRN_CHECK(StoreBoolean(d.data, d.type, result));
          ip = I.nextIdx;
          break;
        }
        case XOp::opSetPointer:
        case XOp::opSetCopyPointer: {
          Ref d, s;
          BRN_CHECK(loop.Resolve(I.a, d, false));
          if (d.temp || d.type->baseType() != btPointer) BRN_FAIL(erInvalidOpcodeParameter);
          BRN_CHECK(loop.Resolve(I.b, s, false));
          PointerValue& p = As<PointerValue>(d.data);
          if (I.op == XOp::opSetPointer) {
            if (s.temp) BRN_FAIL(erInvalidOpcodeParameter);
            if (s.type->baseType() == btPointer) {
              const PointerValue src = As<PointerValue>(s.data);
              s.data = src.Address;
              s.type = src.Type;
              s.block = src.Keep;
              s.blockElement = src.KeepElement;
            }
            RetainArrayBlock(s.block);
            FinalizeValue(&p, d.type);  // an owned target is destroyed, a kept block released
            p.Address = s.data;
            p.Type = s.type;
            p.Keep = s.block;
            p.KeepElement = s.blockElement;
            p.Owns = 0;
          } else {
            void* source = s.data;
            const TPSTypeRec* type = s.type;
            if (type->baseType() == btPointer) {
              const PointerValue& src = As<PointerValue>(s.data);
              source = src.Address;
              type = src.Type;
            }
            if (!source || !type) {
              FinalizeValue(&p, d.type);
              p.Address = nullptr;
              p.Type = nullptr;
              p.Owns = 0;
            } else {
              void* copy = CreateValue(type);
              if (!CopyValues(copy, source, 1, type)) {
                DestroyValue(copy, type);
                BRN_FAIL(ErTypeMismatch);
              }
              FinalizeValue(&p, d.type);
              p.Address = copy;
              p.Type = type;
              p.Owns = 1;
            }
          }
          ip = I.nextIdx;
          break;
        }
        case XOp::opBoolNot:
        case XOp::opMinus:
        case XOp::opIntNot: {
          Ref s;
          BRN_CHECK(loop.Resolve(I.a, s, true));
          if (!s.temp) {
            if (I.op == XOp::opBoolNot) BRN_CHECK(BoolNotValue(s.data, s.type));
            else if (I.op == XOp::opMinus) BRN_CHECK(MinusValue(s.data, s.type));
            else BRN_CHECK(IntNotValue(s.data, s.type));
          }
          ip = I.nextIdx;
          break;
        }
        case XOp::opSetFlag: {
          Ref s;
          BRN_CHECK(loop.Resolve(I.a, s, true));
          bool truth = false;
          if (!OrdinalTruth(s.data, s.type, truth)) BRN_FAIL(erInvalidType);
          conditionFlag_ = I.sub != 0 ? !truth : truth;
          ip = I.nextIdx;
          break;
        }
        case XOp::opFlagGoto: ip = conditionFlag_ ? I.targetIdx : I.nextIdx; break;
        case XOp::opPushException: {
          TPSExceptionHandler frame;
          const auto length = static_cast<std::int64_t>(curProc_->CodeBlock.size());
          for (std::int64_t h : I.handlers)
            if (h >= length) BRN_FAIL(ErOutOfRange);
          frame.FrameProc = curProc_;
          frame.FrameBase = frameBase_;
          frame.StackCount = stack_.Count();
          frame.FinallyOffset = I.handlers[0];
          frame.ExceptOffset = I.handlers[1];
          frame.SecondFinallyOffset = I.handlers[2];
          frame.EndOffset = I.handlers[3];
          frames_.push_back(std::move(frame));
          ip = I.nextIdx;
          break;
        }
        case XOp::opPopException:
          DoPopException(I.sub, ip, I.nextIdx);
          if (status_ != ExecStatus::Running) return;
          BRN_RELOAD();
          break;
        case XOp::opInc:
        case XOp::opDec: {
          Ref s;
          BRN_CHECK(loop.Resolve(I.a, s, true));
          if (s.temp) BRN_FAIL(erInvalidOpcodeParameter);
          const std::int64_t delta = I.op == XOp::opInc ? 1 : -1;
          if (s.type->baseType() == btS32) As<std::uint32_t>(s.data) += static_cast<std::uint32_t>(delta);
          else BRN_CHECK(IncDecValue(s.data, s.type, delta));
          ip = I.nextIdx;
          break;
        }
        case XOp::opPopGoto:
        case XOp::opPop2Goto: {
          const int count = I.op == XOp::opPopGoto ? 1 : 2;
          for (int i = 0; i < count; ++i) {
            if (stack_.Count() == 0 || stack_.Top()->FType == returnAddressType_.get()) BRN_FAIL(erOutOfStackRange);
            stack_.Pop();
          }
          ip = I.targetIdx;
          break;
        }
        case XOp::opNop: ip = I.nextIdx; break;
        case XOp::opSetStackType: BRN_FAIL(erInvalidOpcode);
        case XOp::Fail: BRN_FAIL(I.fail);
        case XOp::OutOfRange: BRN_FAIL(ErOutOfRange);
      }
    }
  next_instruction:;
  }
  ip_ = ip;
#undef BRN_RELOAD
#undef BRN_FAIL
#undef BRN_CHECK
}

template void TPSExec::Dispatch<true>();
template void TPSExec::Dispatch<false>();

}  // namespace brn
