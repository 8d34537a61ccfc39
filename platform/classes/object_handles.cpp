/*
 * Gives objects their handles and resolves handles back to objects. The TObject constructor and
 * destructor enter and clear a table slot, and a slot's generation changes on removal, so an old
 * handle no longer matches when the slot is used again.
 */
#include "platform/classes/object_handles.h"

namespace brn {

TObject::TObject() : handle_(ObjectHandleTable::Instance().Add(this)) {}

TObject::~TObject() { ObjectHandleTable::Instance().Remove(handle_); }

const TClass& TObject::StaticClass() {
  static const TClass cls("TObject", nullptr, [] { return new TObject; });
  return cls;
}

// The object's own ClassName is tried first because it is virtual and may differ from the name in
// its class reference.
bool TObject::InheritsFrom(std::string_view className) const {
  return SameText(className, ClassName()) || ClassType().InheritsFrom(className);
}

ObjectHandleTable& ObjectHandleTable::Instance() {
  static ObjectHandleTable table;
  return table;
}

ObjectHandle ObjectHandleTable::Add(TObject* object) {
  std::uint32_t index = 0;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    // Slot 0 counts in the size, so growth stops once index 0xFFFFF has been handed out.
    if (slots_.size() > kMaxObjects) return kNilHandle;
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(Slot{});
  }
  slots_[index].object = object;
  ++live_;
  // The first object gets index 1 and generation 1, which makes the handle 0x00100001.
  return (slots_[index].generation << kIndexBits) | index;
}

void ObjectHandleTable::Remove(ObjectHandle handle) noexcept {
  const std::uint32_t index = handle & kIndexMask;
  // Find also compares the generation, so a stale handle cannot clear a slot that now belongs to
  // another object. Objects that got kNilHandle from a full table end here too.
  if (handle == kNilHandle || index >= slots_.size() || Find(handle) == nullptr) return;
  Slot& slot = slots_[index];
  slot.object = nullptr;
  // Wraps within the handle's 12 bits: 4095 becomes 0, the mark of a used-up slot.
  slot.generation = (slot.generation + 1) & 0xFFF;
  --live_;
  // A slot whose generations are used up is retired, so that no stale handle can match again.
  if (slot.generation != 0) free_.push_back(index);
}

TObject* ObjectHandleTable::Find(ObjectHandle handle) const noexcept {
  const std::uint32_t index = handle & kIndexMask;
  if (index == 0 || index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[index];
  return slot.generation == (handle >> kIndexBits) ? slot.object : nullptr;
}

}  // namespace brn
