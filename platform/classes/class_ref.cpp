/*
 * Holds class descriptions linked by parent pointers. Inheritance tests and property lookups walk
 * that chain on each call, while the virtual table is copied once, at construction.
 */
#include "platform/classes/class_ref.h"

namespace brn {

bool SameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

TClass::TClass(std::string name, const TClass* parent, Factory factory)
    : name_(std::move(name)), parent_(parent), factory_(std::move(factory)) {
  // The copy is a snapshot: slots added to or overridden in the parent afterwards do not reach
  // this class, so the parent's table must be complete first.
  if (parent_) vmt_ = parent_->vmt_;
}

bool TClass::InheritsFrom(const TClass& ancestor) const noexcept {
  for (const TClass* c = this; c; c = c->parent_)
    if (c == &ancestor) return true;
  return false;
}

bool TClass::InheritsFrom(std::string_view ancestorName) const noexcept {
  for (const TClass* c = this; c; c = c->parent_)
    if (SameText(c->name_, ancestorName)) return true;
  return false;
}

std::uint32_t TClass::AddVirtual(const void* code) {
  vmt_.push_back(code);
  return static_cast<std::uint32_t>(vmt_.size() - 1);
}

bool TClass::Override(std::uint32_t slot, const void* code) {
  if (slot >= vmt_.size()) return false;
  vmt_[slot] = code;
  return true;
}

std::int64_t TClass::SlotOf(const void* code) const noexcept {
  // A null entry would otherwise match any slot that holds null.
  if (!code) return -1;
  for (std::size_t i = 0; i < vmt_.size(); ++i)
    if (vmt_[i] == code) return static_cast<std::int64_t>(i);
  return -1;
}

void TClass::Publish(TPropInfo info) { props_.push_back(std::make_unique<TPropInfo>(std::move(info))); }

const TPropInfo* TClass::FindProperty(std::string_view name) const noexcept {
  // Searching backwards lets the property published last win within a class, and starting here
  // lets a class hide an ancestor's property of the same name.
  for (const TClass* c = this; c; c = c->parent_)
    for (std::size_t i = c->props_.size(); i-- > 0;)
      if (SameText(c->props_[i]->Name, name)) return c->props_[i].get();
  return nullptr;
}

}  // namespace brn
