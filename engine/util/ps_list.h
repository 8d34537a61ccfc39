#pragma once
// The engine's growable lists. TPSList holds untyped pointers and owns only its array, never the
// objects; TPSStringList owns its strings. Indexes out of range are ignored by writers and give
// "none" to readers, so a caller never reads or writes outside the list.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brn {

class TPSList {
 public:
  std::uint32_t Count() const noexcept { return static_cast<std::uint32_t>(items_.size()); }
  // Appends and answers the new entry's index.
  std::uint32_t Add(void* item);
  void DeleteLast();
  // Later entries move down; an index out of range is ignored.
  void Delete(std::uint32_t index);
  // Deletes the first entry equal to item, if any.
  void Remove(void* item);
  void* Data(std::uint32_t index) const noexcept { return index < items_.size() ? items_[index] : nullptr; }
  void SetItem(std::uint32_t index, void* item) noexcept {
    if (index < items_.size()) items_[index] = item;
  }
  void Clear();
  // Index of the first entry equal to item, or -1.
  std::int64_t IndexOf(const void* item) const noexcept;

 private:
  std::vector<void*> items_;
};

class TPSStringList {
 public:
  std::uint32_t Count() const noexcept { return static_cast<std::uint32_t>(items_.size()); }
  std::uint32_t Add(std::string_view text);
  void Delete(std::uint32_t index);
  void Clear() noexcept { items_.clear(); }
  // The empty string for an index out of range.
  const std::string& GetItem(std::uint32_t index) const noexcept;
  void SetItem(std::uint32_t index, std::string_view text);

 private:
  std::vector<std::string> items_;
};

}  // namespace brn
