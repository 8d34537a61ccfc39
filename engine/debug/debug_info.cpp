// TPSCustomDebugExec: reading the debug information and answering name and position queries.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/debug/uPSDebugger.h"

namespace brn {
namespace {

// As a procedure number in a name or position record, this value ends the data; anything after it
// is not looked at.
constexpr std::uint32_t kEndOfData = 0xFFFFFFFFu;

// The first byte of each record. The numbers are part of the stored format, so they cannot be
// reordered.
enum RecordKind : std::uint8_t {
  rkProcNames = 0, rkGlobalVarNames = 1, rkParamNames = 2, rkVarNames = 3, rkPosition = 4,
};

// Reads the debug information's fields; every read answers false at the end of the data.
class DebugReader {
 public:
  explicit DebugReader(std::string_view data) : data_(data) {}
  bool AtEnd() const { return pos_ >= data_.size(); }
  bool Byte(std::uint8_t& b) {
    if (AtEnd()) return false;
    b = static_cast<std::uint8_t>(data_[pos_++]);
    return true;
  }
  // Reads four bytes, lowest first on any machine: 2C 01 00 00 gives 300. The subtraction cannot
  // wrap because pos_ never passes the end of the data; a failed read moves nothing.
  bool U32(std::uint32_t& v) {
    if (data_.size() - pos_ < 4) return false;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, data_.data() + pos_, 4);
    } else {
      v = 0;
      for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(data_[pos_ + i])) << (8 * i);
    }
    pos_ += 4;
    return true;
  }
  // A text ended by the byte 1.
  bool Name(std::string_view& name) {
    if (pos_ < data_.size() && data_[pos_] == '\1') {  // the usual empty file name of a position
      name = {};
      ++pos_;
      return true;
    }
    // The name is a view into the data, not a copy, so it is good only while the data lives.
    // Without an end byte the position stays where it was.
    const std::size_t end = data_.find('\1', pos_);
    if (end == std::string_view::npos) return false;
    name = data_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }
  bool Skip(std::size_t count) {
    if (data_.size() - pos_ < count) return false;
    pos_ += count;
    return true;
  }
  // A name list as NameList reads it, without keeping the names.
  bool SkipNameList() {
    for (;;) {
      if (AtEnd()) return false;
      // The byte 0 ends the list only where a name would start; inside a name it is ordinary text.
      // The bytes A, 1, B, 1, 0 are two names and the end.
      if (data_[pos_] == '\0') {
        ++pos_;
        return true;
      }
      std::string_view name;
      if (!Name(name)) return false;
    }
  }
  // Names each ended by the byte 1, the list ended by the byte 0. A cut list keeps the whole
  // names read before the cut.
  bool NameList(std::vector<std::string>& names) {
    // Room for as many names as end before the next byte 0 (only a hint: a damaged list may
    // hold fewer).
    const std::size_t listEnd = std::min(data_.find('\0', pos_), data_.size());
    // With no byte 0 ahead, find gives npos and the minimum brings the count back to the end of
    // the data.
    names.reserve(names.size() + static_cast<std::size_t>(std::count(data_.begin() + pos_, data_.begin() + listEnd, '\1')));
    for (;;) {
      if (AtEnd()) return false;
      if (data_[pos_] == '\0') {
        ++pos_;
        return true;
      }
      std::string_view name;
      if (!Name(name)) return false;
      names.emplace_back(name);
    }
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Cut data is still kept and used up to the cut; an unknown kind makes LoadDebugData drop
// everything, since the length of such a record cannot be known.
enum class DebugCheck { Complete, Cut, UnknownKind };

// Walks the records as LoadDebugData's reading does, keeping nothing: whether they end where the
// reading would stop, are cut, or hold a kind that empties the tables.
DebugCheck CheckDebugData(std::string_view data) {
  DebugReader in(data);
  while (!in.AtEnd()) {
    std::uint8_t kind = 0;
    in.Byte(kind);
    std::uint32_t procNo = 0;
    if (kind == rkProcNames || kind == rkGlobalVarNames) {
      if (!in.SkipNameList()) return DebugCheck::Cut;
    } else if (kind == rkParamNames || kind == rkVarNames) {
      if (!in.U32(procNo)) return DebugCheck::Cut;
      if (procNo == kEndOfData) return DebugCheck::Complete;
      if (!in.SkipNameList()) return DebugCheck::Cut;
    } else if (kind == rkPosition) {
      std::string_view fileName;
      if (!in.Name(fileName) || !in.U32(procNo)) return DebugCheck::Cut;
      if (procNo == kEndOfData) return DebugCheck::Complete;
      // Code position, source position, row and column, four bytes each. This walk must take the
      // same bytes as ReadRecords, or the two would disagree on where records start.
      if (!in.Skip(4 * 4)) return DebugCheck::Cut;
    } else {
      return DebugCheck::UnknownKind;
    }
  }
  return DebugCheck::Complete;
}

}  // namespace

TPSCustomDebugExec::~TPSCustomDebugExec() = default;

void TPSCustomDebugExec::ClearDebug() {
  pendingData_.clear();
  pending_ = false;
  procInfos_.clear();
  infoIndex_.clear();
  procNames_.clear();
  globalVarNames_.clear();
  // The cached info points into an object owned by procInfos_, so it has to be dropped together
  // with that list.
  cachedProc_ = nullptr;
  cachedProcInfo_ = nullptr;
  current_ = TPSSourcePosition();
  currentProc_ = nullptr;
}

void TPSCustomDebugExec::Clear() {
  TPSExec::Clear();
  ClearDebug();
}

// infoIndex_ maps a procedure number to a place in procInfos_, with -1 for none. Unknown and
// external procedures get no entry even when create is set. The infos are held by pointer, so a
// returned one stays good while later ones are added.
TPSProcDebugInfo* TPSCustomDebugExec::InfoFor(std::uint32_t procNo, bool create) {
  if (procNo < infoIndex_.size() && infoIndex_[procNo] >= 0) return procInfos_[infoIndex_[procNo]].get();
  TPSProcRec* proc = Proc(procNo);
  if (!create || !proc || proc->IsExternal()) return nullptr;
  if (infoIndex_.size() <= procNo) infoIndex_.resize(ProcCount(), -1);
  infoIndex_[procNo] = static_cast<std::int32_t>(procInfos_.size());
  auto info = std::make_unique<TPSProcDebugInfo>();
  info->Proc = static_cast<TPSInternalProcRec*>(proc);
  procInfos_.push_back(std::move(info));
  return procInfos_.back().get();
}

// Checks the records now but leaves building the tables to ReadTables. False does not always mean
// nothing was loaded: after a cut, the records before it can still be queried. Old information is
// gone in every case.
bool TPSCustomDebugExec::LoadDebugData(std::string_view data) {
  ClearDebug();
  if (Status() == ExecStatus::Unloaded) return false;
  const DebugCheck check = CheckDebugData(data);
  if (check == DebugCheck::UnknownKind) {
    ClearDebug();
    return false;
  }
  // A copy, so the caller's buffer may go away before the tables are read.
  pendingData_.assign(data);
  pending_ = true;
  infoIndex_.assign(ProcCount(), -1);
  return check == DebugCheck::Complete;
}

void TPSCustomDebugExec::ReadTables() noexcept {
  // Cleared before reading, so the data is read once only, even if the reading fails.
  pending_ = false;
  // The text moves to a local that outlives ReadRecords, whose gathered positions hold views into
  // it, and is freed on return.
  const std::string data = std::move(pendingData_);
  pendingData_.clear();
  try {
    ReadRecords(data);
  } catch (...) {
    // Out of memory: no debug information rather than a part of it.
    procInfos_.clear();
    // Assigning the same number of elements needs no new memory, so this is fit for a handler that
    // runs when memory is out.
    infoIndex_.assign(infoIndex_.size(), -1);
    procNames_.clear();
    globalVarNames_.clear();
  }
}

void TPSCustomDebugExec::ReadRecords(std::string_view data) {
  DebugReader in(data);
  // Records of one procedure mostly follow each other: the last one looked up is kept.
  std::uint32_t lastProcNo = kEndOfData;
  TPSProcDebugInfo* lastInfo = nullptr;
  // The positions of such a run are gathered first and then stored at once, in a list of
  // the exact size.
  struct PendingPosition {
    std::string_view fileName;
    std::uint32_t position, sourcePosition, row, col;
  };
  std::vector<PendingPosition> run;
  auto storeRun = [&] {
    // Also covers a null lastInfo: positions of a procedure without info are never gathered, so
    // the run is then empty.
    if (run.empty()) return;
    std::vector<TPositionData>& positions = lastInfo->Positions;
    positions.reserve(positions.size() + run.size());
    for (const PendingPosition& r : run) {
      TPositionData& p = positions.emplace_back();
      if (!r.fileName.empty()) p.FileName.assign(r.fileName);
      p.Position = r.position;
      p.SourcePosition = r.sourcePosition;
      p.Row = r.row;
      p.Col = r.col;
    }
    run.clear();
  };
  while (!in.AtEnd()) {
    std::uint8_t kind = 0;
    in.Byte(kind);
    std::uint32_t procNo = 0;
    if (kind == rkProcNames || kind == rkGlobalVarNames) {
      std::vector<std::string>& names = kind == rkProcNames ? procNames_ : globalVarNames_;
      // A later list of the same kind replaces the earlier one; position records, by contrast, add
      // up.
      names.clear();
      if (!in.NameList(names)) break;
    } else if (kind == rkParamNames || kind == rkVarNames) {
      if (!in.U32(procNo)) break;
      if (procNo == kEndOfData) break;
      std::vector<std::string> names;
      // The result is kept aside so that the names before a cut are stored before the loop ends.
      const bool whole = in.NameList(names);
      if (TPSProcDebugInfo* info = InfoFor(procNo, true))
        (kind == rkParamNames ? info->ParamNames : info->VarNames) = std::move(names);
      if (!whole) break;
    } else if (kind == rkPosition) {
      std::string_view fileName;
      if (!in.Name(fileName) || !in.U32(procNo)) break;
      if (procNo == kEndOfData) break;
      std::uint32_t position = 0, sourcePosition = 0, row = 0, col = 0;
      // A position record cut in the middle is dropped whole.
      if (!in.U32(position) || !in.U32(sourcePosition) || !in.U32(row) || !in.U32(col)) break;
      if (procNo != lastProcNo) {
        // Must come before lastInfo changes, because the run is stored into the procedure lastInfo
        // names. Records for procedures 3, 3, 5, 3 are stored as runs of two, one and one.
        storeRun();
        lastProcNo = procNo;
        lastInfo = InfoFor(procNo, true);
      }
      if (lastInfo) run.push_back({fileName, position, sourcePosition, row, col});
    } else {
      break;  // never met: LoadDebugData kept no data with such a kind
    }
  }
  // The last run has no following record to store it, and this is reached after a cut too.
  storeRun();
  for (auto& info : procInfos_) {
    // ByPosition holds indexes into Positions in code order, while Positions itself keeps the
    // order of the records.
    info->ByPosition.resize(info->Positions.size());
    for (std::uint32_t i = 0; i < info->ByPosition.size(); ++i) info->ByPosition[i] = i;
    // The compiler writes a procedure's records in code order; sorting is then nothing to do.
    const auto& positions = info->Positions;
    if (std::is_sorted(positions.begin(), positions.end(),
                       [](const TPositionData& a, const TPositionData& b) { return a.Position < b.Position; }))
      continue;
    // Stable, so records with equal positions keep their order. Positions 10, 4, 10 give the order
    // 1, 0, 2: FindPosition for 10 then takes record 0, PositionAtOrBefore takes record 2.
    std::stable_sort(info->ByPosition.begin(), info->ByPosition.end(), [&](std::uint32_t a, std::uint32_t b) {
      return info->Positions[a].Position < info->Positions[b].Position;
    });
  }
}

// ---- Names ----

namespace {
// A number past the end gives an empty name, so missing or cut lists need no check by the callers.
std::string NameAt(const std::vector<std::string>& names, std::uint32_t n) {
  return n < names.size() ? names[n] : std::string();
}
}  // namespace

std::string TPSCustomDebugExec::GetProcName(std::uint32_t procNo) const { return NameAt(ProcNames(), procNo); }
std::string TPSCustomDebugExec::GetGlobalVarName(std::uint32_t varNo) const { return NameAt(GlobalVarNames(), varNo); }

std::string TPSCustomDebugExec::GetProcParamName(std::uint32_t procNo, std::uint32_t index) const {
  const TPSProcDebugInfo* info = ProcDebugInfo(procNo);
  return info ? NameAt(info->ParamNames, index) : std::string();
}

std::string TPSCustomDebugExec::GetProcVarName(std::uint32_t procNo, std::uint32_t index) const {
  const TPSProcDebugInfo* info = ProcDebugInfo(procNo);
  return info ? NameAt(info->VarNames, index) : std::string();
}

const TPSProcDebugInfo* TPSCustomDebugExec::ProcDebugInfo(std::uint32_t procNo) const noexcept {
  // Has to come first: until the pending data is read, infoIndex_ holds only -1.
  ReadPending();
  if (procNo >= infoIndex_.size() || infoIndex_[procNo] < 0) return nullptr;
  return procInfos_[infoIndex_[procNo]].get();
}

// ---- Positions ----

const TPositionData* TPSCustomDebugExec::FindPosition(std::uint32_t procNo, std::uint32_t position) const noexcept {
  const TPSProcDebugInfo* info = ProcDebugInfo(procNo);
  if (!info) return nullptr;
  const auto& order = info->ByPosition;
  auto it = std::lower_bound(order.begin(), order.end(), position,
                             [&](std::uint32_t i, std::uint32_t pos) { return info->Positions[i].Position < pos; });
  // lower_bound stops at the first record not before the position, which may lie after it; only an
  // exact match counts here.
  if (it == order.end() || info->Positions[*it].Position != position) return nullptr;
  return &info->Positions[*it];
}

const TPositionData* TPSCustomDebugExec::PositionAtOrBefore(std::uint32_t procNo,
                                                            std::int64_t position) const noexcept {
  const TPSProcDebugInfo* info = ProcDebugInfo(procNo);
  if (!info || position < 0) return nullptr;
  const auto& order = info->ByPosition;
  // Finds the first record after the position, and the one before it is the answer. With records
  // at 0, 8 and 20, position 19 stops at 20 and gives 8. If even the first record lies after the
  // position, there is no answer.
  auto it = std::upper_bound(order.begin(), order.end(), position,
                             [&](std::int64_t pos, std::uint32_t i) { return pos < info->Positions[i].Position; });
  if (it == order.begin()) return nullptr;
  return &info->Positions[*std::prev(it)];
}

namespace {
void Fill(TPSSourcePosition& out, const TPositionData& p) {
  out.FileName = p.FileName;
  out.Row = p.Row;
  out.Col = p.Col;
  out.SourcePosition = p.SourcePosition;
}
}  // namespace

bool TPSCustomDebugExec::ErrorSourcePosition(TPSSourcePosition& out) const {
  const std::int64_t procNo = ErrorProcNo(), position = ErrorPosition();
  if (procNo < 0 || position < 0 || procNo >= ProcCount()) return false;
  // Looks one byte before the error position, except at 0. With records at 8 and 20, an error
  // position of 20 looks up 19 and gives the record at 8.
  const TPositionData* p = PositionAtOrBefore(static_cast<std::uint32_t>(procNo), position > 0 ? position - 1 : 0);
  if (!p) return false;
  Fill(out, *p);
  return true;
}

bool TPSCustomDebugExec::CurrentSourcePosition(TPSSourcePosition& out) const {
  const TPSInternalProcRec* proc = CurrentProc();
  if (!proc) return false;
  // The tracked position is used only for the procedure it was taken in. After a return to a
  // caller, currentProc_ still names the called procedure until a record is met, so the tables are
  // searched instead.
  if (tracking_ && currentProc_ == proc && current_.Row != 0) {
    out = current_;
    return true;
  }
  const TPositionData* p = PositionAtOrBefore(proc->ProcNo, Position());
  if (!p) return false;
  Fill(out, *p);
  return true;
}

// True only when the current instruction is exactly where a record begins, which is what lets
// StepHook report a source line once rather than at every instruction of it.
bool TPSCustomDebugExec::TrackPosition() {
  const TPSInternalProcRec* proc = CurrentProc();
  if (proc != cachedProc_) {
    // Looked up only when the procedure changes, as this runs before each instruction while
    // observed. A missing info is remembered as well.
    cachedProc_ = proc;
    cachedProcInfo_ = proc ? ProcDebugInfo(proc->ProcNo) : nullptr;
  }
  if (!cachedProcInfo_) {
    current_ = TPSSourcePosition();
    currentProc_ = nullptr;
    return false;
  }
  const TPositionData* p = FindPosition(proc->ProcNo, Position());
  // Between records the last tracked position stays in force.
  if (!p) return false;
  Fill(current_, *p);
  currentProc_ = proc;
  return true;
}

}  // namespace brn
