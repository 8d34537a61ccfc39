/*
 * Implements collections that own their items, with the link kept on both sides: the item's
 * collection_ and the collection's items_. Changes of membership go through the item's
 * SetCollection, which calls RemoveItem and InsertItem so that both sides change together.
 * Deleting an item therefore also takes it out of its collection, and Clear relies on this.
 */
#include "platform/classes/collection.h"

#include <algorithm>

#include "platform/classes/class_errors.h"

namespace brn {

namespace {

[[noreturn]] void OutOfBounds(std::int32_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

// ---- TCollectionItem ----

const TClass& TCollectionItem::StaticClass() {
  static const TClass cls("TCollectionItem", &TPersistent::StaticClass(), [] { return new TCollectionItem; });
  return cls;
}

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  // RemoveItem clears collection_, so passing null leaves the item detached; InsertItem then sets
  // the new link.
  if (collection_) collection_->RemoveItem(*this);
  if (collection) collection->InsertItem(*this);
}

std::int32_t TCollectionItem::Index() const {
  if (!collection_) return -1;
  const auto& items = collection_->items_;
  return static_cast<std::int32_t>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(std::int32_t index) {
  if (!collection_) return;
  auto& items = collection_->items_;
  if (index < 0 || index >= collection_->Count()) OutOfBounds(index);
  const std::int32_t current = Index();
  if (index == current) return;
  // The index is the final position, counted after the removal: moving A to 2 in A B C D gives B C
  // D, then B C A D.
  items.erase(items.begin() + current);
  items.insert(items.begin() + index, this);
}

std::string TCollectionItem::DisplayName() const { return displayName_.empty() ? ClassName() : displayName_; }

void TCollectionItem::Assign(TPersistent* source) {
  // Only the display name is copied; id and collection stay the item's own. A null source fails
  // the cast and goes to the base class.
  if (auto* item = dynamic_cast<TCollectionItem*>(source)) {
    displayName_ = item->displayName_;
    return;
  }
  TPersistent::Assign(source);
}

// ---- TCollection ----

const TClass& TCollection::StaticClass() {
  static const TClass cls("TCollection", &TPersistent::StaticClass(), [] { return new TCollection; });
  return cls;
}

TCollection::TCollection(const TClass& itemClass) : itemClass_(&itemClass) {}

TCollection::~TCollection() { Clear(); }

TCollectionItem* TCollection::Items(std::int32_t index) const {
  if (index < 0 || index >= Count()) OutOfBounds(index);
  return items_[static_cast<std::size_t>(index)];
}

// Copies the content of `value` into the existing item; the stored pointer does not change.
void TCollection::SetItem(std::int32_t index, TCollectionItem* value) { Items(index)->Assign(value); }

TCollectionItem* TCollection::Add() {
  TObject* made = itemClass_->Create();
  auto* item = dynamic_cast<TCollectionItem*>(made);
  // The cast also fails when the class has no factory and Create returned null, which delete
  // accepts.
  if (!item) {
    delete made;
    throw EConvertError("Invalid collection item class " + itemClass_->Name());
  }
  item->SetCollection(this);
  return item;
}

TCollectionItem* TCollection::Insert(std::int32_t index) {
  // Count itself is allowed and appends. The check comes before Add, so a bad index leaves no
  // stray item behind.
  if (index < 0 || index > Count()) OutOfBounds(index);
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

// Each delete runs the item's destructor, which removes it from items_; that is what ends the
// loop.
void TCollection::Clear() {
  while (!items_.empty()) delete items_.back();
}

TCollectionItem* TCollection::FindItemId(std::int32_t id) const {
  for (TCollectionItem* item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

void TCollection::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TCollection*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // Clear would destroy the very items about to be copied.
  if (other == this) return;
  Clear();
  for (TCollectionItem* item : other->items_) Add()->Assign(item);
}

void TCollection::InsertItem(TCollectionItem& item) {
  items_.push_back(&item);
  item.collection_ = this;
  // Removal does not lower the counter, so an item that leaves and comes back gets a new id.
  item.id_ = nextId_++;
}

void TCollection::RemoveItem(TCollectionItem& item) {
  const auto at = std::find(items_.begin(), items_.end(), &item);
  if (at != items_.end()) items_.erase(at);
  item.collection_ = nullptr;
}

// ---- TOwnedCollection ----

const TClass& TOwnedCollection::StaticClass() {
  static const TClass cls("TOwnedCollection", &TCollection::StaticClass(), [] { return new TOwnedCollection; });
  return cls;
}

TPersistent* TOwnedCollection::Owner() const {
  // The owner is kept as a handle and looked up on each call; an object that is no TPersistent
  // gives null.
  return dynamic_cast<TPersistent*>(ObjectHandleTable::Instance().Find(owner_));
}

}  // namespace brn
