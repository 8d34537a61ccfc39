#pragma once
// TStringList: the list of lines that scripts create. Lines are kept in a vector with their
// objects. A sorted list keeps its lines in order (comparing without regard to ASCII case), finds
// lines by binary search and applies the Duplicates rule when a line is added; Insert and Put,
// which would break the order, raise instead. OnChanging and OnChange fire before and after every
// change, once per outermost BeginUpdate/EndUpdate pair.
//
// The small C++ interface for other native code: Add, Count, Strings/Get, Clear, Delete, Insert,
// Sort, Text, and the object's Handle().
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/classes/notify_event.h"
#include "platform/classes/strings.h"

namespace brn {

enum TDuplicates : std::uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TStringList : public TStrings {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  TStringList() = default;
  ~TStringList() override;

  std::int32_t Count() const override { return static_cast<std::int32_t>(items_.size()); }
  ScriptString Get(std::int32_t index) const override;
  void Put(std::int32_t index, const ScriptString& s) override;
  ObjectHandle GetObject(std::int32_t index) const override;
  void PutObject(std::int32_t index, ObjectHandle object) override;
  void InsertObject(std::int32_t index, const ScriptString& s, ObjectHandle object) override;
  void Delete(std::int32_t index) override;
  void Clear() override;
  // Sorted: at its place, by the Duplicates rule (dupIgnore answers the existing line's index,
  // dupError raises EStringListError "String list does not allow duplicates").
  std::int32_t AddObject(const ScriptString& s, ObjectHandle object) override;
  void Exchange(std::int32_t index1, std::int32_t index2) override;
  std::int32_t IndexOf(std::string_view s) const override;

  // Binary search of a sorted list: true when s is there; index is its first place, or the place
  // where it would go.
  bool Find(std::string_view s, std::int32_t& index) const;
  // Sorts without regard to ASCII case (lines equal but for case keep their order). A sorted list
  // is already in order.
  void Sort();

  bool Sorted() const noexcept { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const noexcept { return duplicates_; }
  void SetDuplicates(TDuplicates d) noexcept { duplicates_ = d; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;
  // True while an OnChange or OnChanging handler of this list runs.
  bool Firing() const noexcept { return firing_ > 0; }

 protected:
  void SetUpdateState(bool updating) override;
  void Changing();
  void Changed();

 private:
  struct Item {
    ScriptString text;
    ObjectHandle object = kNilHandle;
  };
  void Fire(TNotifyEvent& event);
  void InsertItem(std::int32_t index, const ScriptString& s, ObjectHandle object);

  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  int firing_ = 0;
};

}  // namespace brn
