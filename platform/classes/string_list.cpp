/*
 * Keeps lines and their objects in one vector and reports each change to it through a pair of
 * events. Public calls do their checks first, then Changing fires, the vector is altered and
 * Changed fires; inside an update both stay silent and SetUpdateState fires in their place. While
 * the list is sorted, Find gives both the answer to a search and the place for a new line, so it
 * relies on the order that Sort made by the same comparison.
 */
#include "platform/classes/string_list.h"

#include <algorithm>
#include <string>

#include "platform/classes/class_errors.h"

namespace brn {

namespace {

// Event handlers that change their own list fire again; past this depth they raise instead of
// exhausting the native stack.
constexpr int kMaxEventNesting = 32;

}  // namespace

const TClass& TStringList::StaticClass() {
  static const TClass cls("TStringList", &TStrings::StaticClass(), [] { return new TStringList; });
  return cls;
}

TStringList::~TStringList() = default;

ScriptString TStringList::Get(std::int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

// The checks come before Changing, so a refused call fires no event and leaves the list as it was.
// The line's object stays in place.
void TStringList::Put(std::int32_t index, const ScriptString& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].text = s;
  Changed();
}

ObjectHandle TStringList::GetObject(std::int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void TStringList::PutObject(std::int32_t index, ObjectHandle object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].object = object;
  Changed();
}

void TStringList::InsertObject(std::int32_t index, const ScriptString& s, ObjectHandle object) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index, true);
  InsertItem(index, s, object);
}

// Does no checks of its own: index must lie in 0..Count. AddObject comes here directly, since
// InsertObject refuses a sorted list.
void TStringList::InsertItem(std::int32_t index, const ScriptString& s, ObjectHandle object) {
  Changing();
  items_.insert(items_.begin() + index, Item{s, object});
  Changed();
}

void TStringList::Delete(std::int32_t index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

std::int32_t TStringList::AddObject(const ScriptString& s, ObjectHandle object) {
  std::int32_t index = Count();
  // Find runs only for a sorted list and sets index even when it answers false; otherwise index
  // keeps Count and the line goes to the end. With lines a and c, adding b gives index 1. Under
  // dupAccept an equal line goes in before the first of its equals.
  if (sorted_ && Find(s.view(), index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::Exchange(std::int32_t index1, std::int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
  Changed();
}

std::int32_t TStringList::IndexOf(std::string_view s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  std::int32_t index = 0;
  return Find(s, index) ? index : -1;
}

bool TStringList::Find(std::string_view s, std::int32_t& index) const {
  // With lines b, B and d, searching B gives 0 and true, c gives 2 and false, and e gives 3, one
  // past the end.
  const auto at = std::lower_bound(items_.begin(), items_.end(), s,
                                   [](const Item& item, std::string_view key) { return CompareText(item.text.view(), key) < 0; });
  index = static_cast<std::int32_t>(at - items_.begin());
  return at != items_.end() && CompareText(at->text.view(), s) == 0;
}

void TStringList::Sort() {
  if (sorted_ || items_.size() < 2) return;
  Changing();
  // Each line's first eight bytes, upper-cased, as one number put most comparisons in one
  // instruction without touching the text; equal keys compare the texts, equal texts the old
  // places (so the sort keeps the order of lines that differ only in case).
  struct Entry {
    std::uint64_t key;
    std::uint32_t index;
  };
  std::vector<Entry> order(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::string_view text = items_[i].text.view();
    std::uint64_t key = 0;
    for (std::size_t b = 0; b < 8; ++b) {
      unsigned char c = b < text.size() ? static_cast<unsigned char>(text[b]) : 0;
      if (c >= 'a' && c <= 'z') c -= 32;
      // The first byte ends up highest, so comparing the numbers compares the texts from the left,
      // as CompareText does: ab becomes 0x4142000000000000 and sorts before abc.
      key = (key << 8) | c;
    }
    order[i] = {key, static_cast<std::uint32_t>(i)};
  }
  std::sort(order.begin(), order.end(), [this](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    const int c = CompareText(items_[a.index].text.view(), items_[b.index].text.view());
    return c != 0 ? c < 0 : a.index < b.index;
  });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (const Entry& e : order) sorted.push_back(std::move(items_[e.index]));
  items_ = std::move(sorted);
  Changed();
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Sort must run before the flag is set, since it does nothing on a list already marked sorted.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetUpdateState(bool updating) {
  if (updating) Fire(OnChanging);
  else Fire(OnChange);
}

void TStringList::Changing() {
  if (!Updating()) Fire(OnChanging);
}

void TStringList::Changed() {
  if (!Updating()) Fire(OnChange);
}

void TStringList::Fire(TNotifyEvent& event) {
  if (!event) return;
  if (firing_ >= kMaxEventNesting) throw EStringListError("String list events nested too deeply");
  // A copy: the handler may replace the event while it runs.
  const TNotifyEvent handler = event;
  ++firing_;
  try {
    handler.Handler(*this);
  } catch (...) {
    // The count must drop on this path too, or Firing would stay true and later events would reach
    // the nesting limit early.
    --firing_;
    throw;
  }
  --firing_;
}

}  // namespace brn
