/*
 * Keeps a tree of named components in which the owner's list and the owned component's back
 * pointer change together. InsertComponent and RemoveComponent join and part the two sides, and
 * the constructor, the destructor and SetOwner go through them. Destruction first marks the
 * subtree, then deletes the owned components from the end of the list, and last leaves the owner.
 * Names are unique within one owner whatever their case, which is checked both on joining and on
 * renaming.
 */
#include "platform/classes/component.h"

#include <algorithm>

#include "platform/classes/class_errors.h"
#include "platform/classes/strings.h"

namespace brn {

namespace {

// ASCII only and independent of the locale: Button1 and _x pass, 1Button and an empty name do not.
bool IsIdent(std::string_view name) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

const TClass& TComponent::StaticClass() {
  static const TClass cls("TComponent", &TPersistent::StaticClass(), [] { return new TComponent; });
  return cls;
}

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(*this);
}

// The marks go down the tree before the first delete, so an owned component's destructor already
// finds csDestroying set in its own state.
TComponent::~TComponent() {
  Destroying();
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(*this);
}

void TComponent::SetOwner(TComponent* owner) {
  if (owner == owner_) return;
  // Walks up from the new owner. Meeting this component on the way would turn the tree into a
  // ring, so a component cannot move below one it owns, directly or deeper.
  for (TComponent* o = owner; o; o = o->owner_)
    if (o == this) throw EComponentError("A component cannot own itself");
  if (owner) owner->InsertComponent(*this);
  else if (owner_) owner_->RemoveComponent(*this);
}

TComponent* TComponent::Components(std::int32_t index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return components_[static_cast<std::size_t>(index)];
}

std::int32_t TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  const auto& list = owner_->components_;
  return static_cast<std::int32_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TComponent::SetComponentIndex(std::int32_t index) {
  if (!owner_) return;
  auto& list = owner_->components_;
  const std::int32_t current = ComponentIndex();
  const std::int32_t last = static_cast<std::int32_t>(list.size()) - 1;
  // The list holds at least this component, so last is 0 or more and the clamp range is valid.
  index = std::clamp(index, 0, last);
  if (index == current) return;
  // The index counts places after the removal: in A B C, moving A to 1 first leaves B C and then
  // gives B A C.
  list.erase(list.begin() + current);
  list.insert(list.begin() + index, this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (CompareText(c->name_, name) == 0) return c;
  return nullptr;
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // The entry and the back pointer go before the delete; otherwise the destructor would call
    // RemoveComponent on this list in the middle of the loop. Reading the back afresh on each pass
    // also allows for a destructor that changes the list.
    components_.pop_back();
    last->owner_ = nullptr;
    delete last;
  }
}

void TComponent::Destroying() {
  if (state_ & (1u << csDestroying)) return;
  state_ |= 1u << csDestroying;
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::InsertComponent(TComponent& component) {
  if (&component == this) throw EComponentError("A component cannot own itself");
  if (component.owner_ == this) return;
  // The name is checked before the component leaves its old owner, so a clash raises with both
  // lists unchanged.
  if (!component.name_.empty() && FindComponent(component.name_))
    throw EComponentError("A component named " + component.name_ + " already exists");
  if (component.owner_) component.owner_->RemoveComponent(component);
  components_.push_back(&component);
  component.owner_ = this;
}

void TComponent::RemoveComponent(TComponent& component) {
  const auto at = std::find(components_.begin(), components_.end(), &component);
  if (at == components_.end()) return;
  components_.erase(at);
  component.owner_ = nullptr;
}

void TComponent::SetName(std::string_view name) {
  // A change of case only, such as button1 to Button1, must skip the uniqueness check below,
  // because FindComponent would find this very component and report a clash.
  if (CompareText(name, name_) == 0 && name.size() == name_.size()) {
    name_ = name;
    return;
  }
  if (!name.empty() && !IsIdent(name))
    throw EComponentError("Component name \"" + std::string(name) + "\" is not a valid identifier");
  if (!name.empty() && owner_ && owner_->FindComponent(name))
    throw EComponentError("A component named " + std::string(name) + " already exists");
  name_ = name;
}

}  // namespace brn
