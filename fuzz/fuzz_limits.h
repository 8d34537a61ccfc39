#pragma once
// The limits every fuzz target runs a program under: a budget of executed instructions (a script
// that loops forever is stopped, not reported) and small storage budgets, so that a finding is a
// fault of the engine and never a legitimate script that wants a lot of time or memory. The
// instruction budget is counted by a step hook, which makes the executor run every instruction in
// its general form, or, for a run without a hook (the fused and checked-frame forms), by the
// executor's own run budget, which only fuzz builds have (BRN_RUN_BUDGET).
#include <cstdint>

#include "engine/runtime/uPSRuntime.h"

#ifndef BRN_RUN_BUDGET
#error "the fuzz targets need the executor's run budget (BRN_RUN_BUDGET, set by BRN_FUZZ=ON)"
#endif

namespace brn::fuzz {

inline constexpr std::uint64_t kStepBudget = 200000;
inline constexpr std::uint64_t kDataBytes = 16u << 20;
inline constexpr std::uint64_t kStackBytes = 4u << 20;

// Installs the limits on an executor run directly; its step hook stops the run once the budget is
// spent. (A facade installs the executor's step hook itself, from its OnLine event.)
inline void LimitRun(TPSExec& exec, std::uint64_t& steps) {
  exec.SetMemoryLimits(kDataBytes, kStackBytes);
  steps = 0;
  exec.OnStep = [&steps](TPSExec& e) {
    if (++steps == kStepBudget) e.Stop();
  };
}

// Installs the limits for a run without a step hook: the executor itself stops the run once it has
// dispatched the budget's instructions. (A facade must not install a hook either: no OnLine.)
inline void LimitHookFreeRun(TPSExec& exec) {
  exec.SetMemoryLimits(kDataBytes, kStackBytes);
  exec.OnStep = nullptr;
  exec.SetRunBudget(kStepBudget);
}

}  // namespace brn::fuzz
