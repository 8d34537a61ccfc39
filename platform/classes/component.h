#pragma once
// TComponent: a named object that can own other components. An owner keeps the components it owns
// in order and destroys them when it is destroyed (or on DestroyComponents); a component destroyed
// on its own leaves its owner's list.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/persistent.h"

namespace brn {

// ComponentState bits (the ordinal of each TComponentStateE value is its bit number).
enum TComponentStateBit : std::uint8_t { csLoading = 0, csReading, csWriting, csDestroying, csDesigning };

class TComponent : public TPersistent {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;

  TComponent* Owner() const noexcept { return owner_; }
  // Moves the component to a new owner (null: none).
  void SetOwner(TComponent* owner);
  std::int32_t ComponentCount() const noexcept { return static_cast<std::int32_t>(components_.size()); }
  // Raises EListError for an index out of range.
  TComponent* Components(std::int32_t index) const;
  // The place in the owner's list; -1 without owner.
  std::int32_t ComponentIndex() const;
  // Moves the component within its owner's list (clamped to the list).
  void SetComponentIndex(std::int32_t index);
  // The owned component of that name (any case); null for none and for "".
  TComponent* FindComponent(std::string_view name) const;
  // Destroys every owned component, last first.
  void DestroyComponents();
  // Marks the component as being destroyed, and so its owned components.
  void Destroying();

  // Adds a component to the owned list (it leaves its old owner); raises EComponentError for a
  // name already used among the owned components.
  void InsertComponent(TComponent& component);
  void RemoveComponent(TComponent& component);

  const std::string& Name() const noexcept { return name_; }
  // The name must be empty or an identifier unique among the owner's components; otherwise
  // EComponentError.
  void SetName(std::string_view name);
  std::int32_t Tag = 0;
  std::int32_t DesignInfo = 0;
  std::uint8_t ComponentState() const noexcept { return state_; }

 private:
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::string name_;
  std::uint8_t state_ = 0;
};

}  // namespace brn
