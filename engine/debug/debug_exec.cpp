// TPSDebugExec: position tracking before every instruction while observed, stepping and pausing.
#include <stdexcept>

#include "engine/debug/uPSDebugger.h"
#include "engine/runtime/exec_code.h"

namespace brn {
namespace {

constexpr std::uint32_t kNoFrame = 0xFFFFFFFFu;  // the main block's frame base

// Frame bases as signed numbers: the main block's lies below every stack item.
std::int64_t Base(std::uint32_t frameBase) { return frameBase == kNoFrame ? -1 : static_cast<std::int64_t>(frameBase); }

struct Flag {
  explicit Flag(bool& b) : b_(b), saved_(b) { b_ = true; }
  ~Flag() { b_ = saved_; }
  bool& b_;
  bool saved_;
};

}  // namespace

void TPSDebugExec::ClearDebug() {
  TPSCustomDebugExec::ClearDebug();
  debugMode_ = dmRun;
  resumeBeforeInstruction_ = false;
}

bool TPSDebugExec::LoadCompiled(std::string_view data) {
  const bool ok = TPSCustomDebugExec::LoadCompiled(data);
  debugMode_ = dmRun;
  return ok;
}

void TPSDebugExec::Pause() {
  debugMode_ = dmPaused;
  // Inside the hook the pause happens when the callbacks return; from elsewhere (a native routine)
  // a host with OnIdle waits in the hook before the next instruction, any other returns at once.
  if (inHook_ || (OnIdle && DebugEnabled)) return;
  TPSCustomDebugExec::Pause();
}

void TPSDebugExec::Stop() {
  debugMode_ = dmRun;
  resumeBeforeInstruction_ = false;
  TPSCustomDebugExec::Stop();
}

void TPSDebugExec::ContinueRun() { debugMode_ = dmRun; }
void TPSDebugExec::StepInto() { debugMode_ = dmStepInto; }

void TPSDebugExec::StepOver() {
  stepOverProc_ = CurrentProc();
  stepOverBase_ = FrameBase();
  debugMode_ = dmStepOver;
}

bool TPSDebugExec::HasStepHook() const {
  const bool hook = TPSCustomDebugExec::HasStepHook() || debugMode_ != dmRun || OnSourceLine || OnIdle;
  tracking_ = hook && DebugEnabled;
  if (!hook) resumeBeforeInstruction_ = false;
  return hook || resumeBeforeInstruction_;
}

void TPSDebugExec::StepHook() {
  if (resumeBeforeInstruction_ && CurrentProc() == resumeProc_ && Position() == resumePosition_) {
    resumeBeforeInstruction_ = false;
    return;
  }
  Flag scope(inHook_);
  TPSCustomDebugExec::StepHook();
  if (Status() != ExecStatus::Running) return;
  if (DebugEnabled && TrackPosition()) SourceLineReached();
  if (debugMode_ != dmPaused || Status() != ExecStatus::Running) return;
  if (OnIdle && DebugEnabled) {
    while (debugMode_ == dmPaused && Status() == ExecStatus::Running) OnIdle(*this);
    return;
  }
  // No one to wait with: hand the paused run back to the host, which resumes it with RunMain.
  TPSCustomDebugExec::Pause();
  resumeBeforeInstruction_ = true;
  resumeProc_ = CurrentProc();
  resumePosition_ = Position();
}

void TPSDebugExec::SourceLineReached() {
  if (debugMode_ == dmStepOver) {
    if (StepOverDone()) debugMode_ = dmPaused;
  } else if (debugMode_ == dmStepInto) {
    debugMode_ = dmPaused;
  }
  if (OnSourceLine) OnSourceLine(*this, CurrentFile(), CurrentSourceOffset(), CurrentRow(), CurrentCol());
}

// True when execution is in the frame where the step over started or in one of its callers: the
// chain of return items from the current frame down to the stepped frame's base never passes
// through a call made by the stepped frame.
bool TPSDebugExec::StepOverDone() const {
  if (CurrentProc() == stepOverProc_ && FrameBase() == stepOverBase_) return true;
  const std::int64_t stepBase = Base(stepOverBase_);
  std::int64_t base = Base(FrameBase());
  while (base > stepBase) {
    const TPSVariable* item = const_cast<TPSDebugExec*>(this)->Stack().GetItem(static_cast<std::uint32_t>(base));
    if (!item || !item->FType || item->FType->baseType() != btReturnAddress)
      throw std::runtime_error("Expected return address at stack base");
    const ReturnAddressValue& ret = As<ReturnAddressValue>(const_cast<TPSVariable*>(item)->Data());
    if (ret.Proc == stepOverProc_ && ret.FrameBase == stepOverBase_) return false;
    base = Base(ret.FrameBase);
  }
  return true;
}

}  // namespace brn
