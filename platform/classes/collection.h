#pragma once
// TCollection and TCollectionItem: a list of items of one item class that owns its items. An item
// knows its collection, its place (Index) and an Id that the collection gives it once and never
// reuses. Destroying a collection destroys its items; destroying an item takes it out of its
// collection. TOwnedCollection adds an owner object.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes/persistent.h"

namespace brn {

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  // Joins collection when one is given.
  explicit TCollectionItem(TCollection* collection = nullptr);
  ~TCollectionItem() override;

  TCollection* Collection() const noexcept { return collection_; }
  // Moves the item to another collection (null: none); it gets a new Id there.
  void SetCollection(TCollection* collection);
  std::int32_t Id() const noexcept { return id_; }
  // -1 outside a collection.
  std::int32_t Index() const;
  // Moves the item within its collection (raises EListError for an index out of range).
  void SetIndex(std::int32_t index);
  // The name set, or the class name when none is set.
  std::string DisplayName() const;
  void SetDisplayName(std::string name) { displayName_ = std::move(name); }
  // From another item: its display name.
  void Assign(TPersistent* source) override;

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  std::int32_t id_ = 0;
  std::string displayName_;
};

class TCollection : public TPersistent {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  // Items are made from itemClass, which must be TCollectionItem or derive from it.
  explicit TCollection(const TClass& itemClass = TCollectionItem::StaticClass());
  ~TCollection() override;

  // The object that owns the collection (none for a plain collection).
  virtual TPersistent* Owner() const { return nullptr; }
  const TClass& ItemClass() const noexcept { return *itemClass_; }
  std::int32_t Count() const noexcept { return static_cast<std::int32_t>(items_.size()); }
  // Raise EListError for an index out of range.
  TCollectionItem* Items(std::int32_t index) const;
  void SetItem(std::int32_t index, TCollectionItem* value);

  TCollectionItem* Add();
  // A new item at index (0..Count).
  TCollectionItem* Insert(std::int32_t index);
  // Destroys every item.
  void Clear();
  TCollectionItem* FindItemId(std::int32_t id) const;
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() {
    if (updateCount_ > 0) --updateCount_;
  }
  // Replaces the items with copies of source's items.
  void Assign(TPersistent* source) override;

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem& item);
  void RemoveItem(TCollectionItem& item);

  const TClass* itemClass_;
  std::vector<TCollectionItem*> items_;
  std::int32_t nextId_ = 0;
  std::int32_t updateCount_ = 0;
};

class TOwnedCollection : public TCollection {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  explicit TOwnedCollection(TPersistent* owner = nullptr,
                            const TClass& itemClass = TCollectionItem::StaticClass())
      : TCollection(itemClass), owner_(owner ? owner->Handle() : kNilHandle) {}
  // The owner while it lives.
  TPersistent* Owner() const override;

 private:
  ObjectHandle owner_;
};

}  // namespace brn
