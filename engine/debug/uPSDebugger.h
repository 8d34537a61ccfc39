#pragma once
// The debug executors. TPSCustomDebugExec keeps the debug information the compiler writes beside a
// compiled script (names of procedures, globals, parameters and locals; the position records
// that map code positions to source positions) and answers position queries. TPSDebugExec adds
// tracking of the running source line, single-stepping and a paused state.
//
// Observers cost nothing when absent: the per-instruction hook runs only while someone listens
// (OnStep, OnSourceLine, OnIdle, or a DebugMode other than 0). Without it no position is tracked,
// and the source position of the current instruction or of an error is computed when asked for.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/uPSRuntime.h"

namespace brn {

// One position record: the instruction starting at `Position` comes from this source position.
struct TPositionData {
  std::string FileName;  // empty: the main text
  std::uint32_t Position = 0;        // code position in the procedure
  std::uint32_t Row = 0, Col = 0;    // 1-based
  std::uint32_t SourcePosition = 0;  // 0-based character offset
};

// The debug information of one procedure.
struct TPSProcDebugInfo {
  TPSInternalProcRec* Proc = nullptr;
  std::vector<std::string> ParamNames;  // a function's list starts with "Result"
  std::vector<std::string> VarNames;
  std::vector<TPositionData> Positions;  // in the order they were read
  // Indexes into Positions, stably sorted by code position (built when the data is loaded).
  std::vector<std::uint32_t> ByPosition;
};

// A source position as a host reports it.
struct TPSSourcePosition {
  std::string FileName;
  std::uint32_t Row = 0, Col = 0, SourcePosition = 0;
};

class TPSCustomDebugExec : public TPSExec {
 public:
  TPSCustomDebugExec() = default;
  ~TPSCustomDebugExec() override;

  // Reads debug information for the loaded script (nothing when none is loaded). Unknown record
  // kinds empty the tables again; truncated data keeps what was read before the cut. Answers
  // false in those two cases and when no script is loaded. The data is checked here and kept;
  // the tables are built from it when first asked for, so a run that never asks builds none.
  bool LoadDebugData(std::string_view data);
  virtual void ClearDebug();
  void Clear() override;

  // ---- Names ----
  const std::vector<std::string>& ProcNames() const noexcept {
    ReadPending();
    return procNames_;
  }
  const std::vector<std::string>& GlobalVarNames() const noexcept {
    ReadPending();
    return globalVarNames_;
  }
  // Empty when unknown; the main block's name is empty.
  std::string GetProcName(std::uint32_t procNo) const;
  std::string GetGlobalVarName(std::uint32_t varNo) const;
  std::string GetProcParamName(std::uint32_t procNo, std::uint32_t index) const;
  std::string GetProcVarName(std::uint32_t procNo, std::uint32_t index) const;
  const TPSProcDebugInfo* ProcDebugInfo(std::uint32_t procNo) const noexcept;
  std::size_t ProcDebugInfoCount() const noexcept {
    ReadPending();
    return procInfos_.size();
  }

  // ---- Positions ----
  // The first record (in reading order) whose code position is exactly `position`.
  const TPositionData* FindPosition(std::uint32_t procNo, std::uint32_t position) const noexcept;
  // The record with the greatest code position not above `position`; among records sharing that
  // code position the last one read (the statement whose code it is). Null when none.
  const TPositionData* PositionAtOrBefore(std::uint32_t procNo, std::int64_t position) const noexcept;
  // Where the current error arose: the statement holding the failing instruction (the error
  // position is the code position behind that instruction). False when no position is known.
  bool ErrorSourcePosition(TPSSourcePosition& out) const;
  // The source position of the current instruction: the tracked one while positions are tracked
  // at every instruction, otherwise the statement holding the current instruction. False when
  // none is known.
  bool CurrentSourcePosition(TPSSourcePosition& out) const;

  // The source position of the last instruction that matched a position record while positions
  // were tracked (empty until then).
  std::uint32_t CurrentSourceOffset() const noexcept { return current_.SourcePosition; }
  std::uint32_t CurrentRow() const noexcept { return current_.Row; }
  std::uint32_t CurrentCol() const noexcept { return current_.Col; }
  const std::string& CurrentFile() const noexcept { return current_.FileName; }

 protected:
  // Tracks the current instruction: with a record at its exact position, that record becomes the
  // current source position and true is answered; in a procedure without debug information the
  // current position is cleared.
  bool TrackPosition();
  // Set while the hook tracks positions for the current run (decided when a run starts or resumes).
  mutable bool tracking_ = false;

 private:
  TPSProcDebugInfo* InfoFor(std::uint32_t procNo, bool create);
  // Builds the tables from the debug information LoadDebugData kept, if it has not been read yet.
  void ReadPending() const noexcept {
    if (pending_) const_cast<TPSCustomDebugExec*>(this)->ReadTables();
  }
  void ReadTables() noexcept;
  void ReadRecords(std::string_view data);

  // The debug information LoadDebugData checked and kept, and whether it is still to be read.
  std::string pendingData_;
  bool pending_ = false;

  std::vector<std::unique_ptr<TPSProcDebugInfo>> procInfos_;  // in creation order
  std::vector<std::int32_t> infoIndex_;                       // procedure number -> procInfos_ index
  std::vector<std::string> procNames_, globalVarNames_;
  const TPSInternalProcRec* cachedProc_ = nullptr;
  const TPSProcDebugInfo* cachedProcInfo_ = nullptr;
  TPSSourcePosition current_;
  const TPSInternalProcRec* currentProc_ = nullptr;  // the procedure `current_` belongs to
};

// Debug modes of TPSDebugExec.
enum TPSDebugMode : std::uint8_t { dmRun = 0, dmStepOver = 1, dmStepInto = 2, dmPaused = 3 };

class TPSDebugExec : public TPSCustomDebugExec {
 public:
  TPSDebugExec() = default;

  // Called again and again while paused inside the step hook; the host changes the mode (StepInto,
  // StepOver, ContinueRun) or calls Stop from there.
  std::function<void(TPSDebugExec&)> OnIdle;
  // Called whenever the running instruction starts a statement.
  std::function<void(TPSDebugExec&, const std::string& fileName, std::uint32_t sourceOffset, std::uint32_t row,
                     std::uint32_t col)>
      OnSourceLine;
  bool DebugEnabled = true;

  TPSDebugMode DebugMode() const noexcept { return debugMode_; }
  void ClearDebug() override;
  bool LoadCompiled(std::string_view data) override;
  // Pauses before the next instruction. With OnIdle set the script waits inside the step hook;
  // without it the run returns to the host with the status Paused, and RunMain resumes it.
  void Pause() override;
  void Stop() override;
  // The run no longer stops at source lines.
  void ContinueRun();
  // Pause at the next source line reached, in whatever procedure.
  void StepInto();
  // Pause at the next source line reached in the current frame or in one of its callers.
  void StepOver();

 protected:
  void StepHook() override;
  bool HasStepHook() const override;

 private:
  bool StepOverDone() const;
  void SourceLineReached();

  TPSDebugMode debugMode_ = dmRun;
  const TPSInternalProcRec* stepOverProc_ = nullptr;
  std::uint32_t stepOverBase_ = 0;
  bool inHook_ = false;
  // The run was paused inside the hook before an instruction ran: on resuming, the hook has
  // already been called for that instruction (of resumeProc_ at resumePosition_).
  mutable bool resumeBeforeInstruction_ = false;
  const TPSInternalProcRec* resumeProc_ = nullptr;
  std::uint32_t resumePosition_ = 0;
};

}  // namespace brn
