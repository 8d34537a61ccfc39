/*
 * Backs both lists with a std::vector and tests each index before use, because erasing or indexing
 * past the end is undefined there.
 */
#include "engine/util/ps_list.h"

#include <algorithm>

namespace brn {

std::uint32_t TPSList::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TPSList::DeleteLast() {
  if (!items_.empty()) items_.pop_back();
}

void TPSList::Delete(std::uint32_t index) {
  if (index < items_.size()) items_.erase(items_.begin() + index);
}

void TPSList::Remove(void* item) {
  // Compares addresses, not the objects: removing A from [A, B, A] leaves [B, A].
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
}

void TPSList::Clear() {
  items_.clear();
  // clear() alone keeps the capacity; this asks for the array's memory back.
  items_.shrink_to_fit();
}

std::int64_t TPSList::IndexOf(const void* item) const noexcept {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : it - items_.begin();
}

std::uint32_t TPSStringList::Add(std::string_view text) {
  items_.emplace_back(text);
  return Count() - 1;
}

void TPSStringList::Delete(std::uint32_t index) {
  if (index < items_.size()) items_.erase(items_.begin() + index);
}

const std::string& TPSStringList::GetItem(std::uint32_t index) const noexcept {
  // Static, so the returned reference outlives the call. A reference to a real entry lasts only
  // until the list changes.
  static const std::string kNone;
  return index < items_.size() ? items_[index] : kNone;
}

void TPSStringList::SetItem(std::uint32_t index, std::string_view text) {
  if (index < items_.size()) items_[index].assign(text);
}

}  // namespace brn
