#pragma once
// The limits every fuzz target runs a program under: a budget of executed instructions (a script
// that loops forever is stopped, not reported) and small storage budgets, so that a finding is a
// fault of the engine and never a legitimate script that wants a lot of time or memory.
#include <cstdint>

#include "engine/runtime/uPSRuntime.h"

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

}  // namespace brn::fuzz
