// Components (ownership, names), bits and collections.
#include <gtest/gtest.h>

#include "platform/classes/bits.h"
#include "platform/classes/class_errors.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/string_list.h"

namespace brn {
namespace {

TEST(Components, AnOwnerDestroysWhatItOwns) {
  const std::size_t before = ObjectHandleTable::Instance().LiveCount();
  auto* owner = new TComponent;
  auto* a = new TComponent(owner);
  auto* b = new TComponent(owner);
  auto* grandchild = new TComponent(b);
  const ObjectHandle handles[] = {a->Handle(), b->Handle(), grandchild->Handle()};
  a->SetName("First");
  b->SetName("second");
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(1), b);
  EXPECT_EQ(owner->FindComponent("FIRST"), a);
  EXPECT_EQ(owner->FindComponent(""), nullptr);
  EXPECT_EQ(b->ComponentIndex(), 1);
  b->SetComponentIndex(0);
  EXPECT_EQ(owner->Components(0), b);
  EXPECT_THROW(owner->Components(2), EListError);

  delete a;  // a component freed on its own leaves its owner
  EXPECT_EQ(owner->ComponentCount(), 1);
  delete owner;
  for (const ObjectHandle h : handles) EXPECT_EQ(ObjectHandleTable::Instance().Find(h), nullptr);
  EXPECT_EQ(ObjectHandleTable::Instance().LiveCount(), before);
}

TEST(Components, NamesAndOwnersAreChecked) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Button1");
  EXPECT_THROW(b->SetName("button1"), EComponentError);
  for (const char* bad : {"1abc", "a b", "a-b"}) EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
  b->SetName("");
  a->SetName("BUTTON1");  // a new spelling of its own name
  EXPECT_EQ(a->Name(), "BUTTON1");
  EXPECT_THROW(owner.SetOwner(a), EComponentError);  // no cycles
  TComponent other;
  a->SetOwner(&other);
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(other.FindComponent("button1"), a);
  other.DestroyComponents();
  EXPECT_EQ(other.ComponentCount(), 0);
}

TEST(Bits, GrowOnWriteAndCheckReads) {
  TBits bits;
  EXPECT_EQ(bits.OpenBit(), 0);
  bits.SetBit(0, true);
  bits.SetBit(1, true);
  bits.SetBit(9, true);
  EXPECT_EQ(bits.Size(), 10);
  EXPECT_EQ(bits.OpenBit(), 2);
  EXPECT_TRUE(bits.Bit(9));
  EXPECT_FALSE(bits.Bit(5));
  EXPECT_THROW(bits.Bit(10), EBitsError);
  EXPECT_THROW(bits.Bit(-1), EBitsError);
  EXPECT_THROW(bits.SetBit(-1, true), EBitsError);
  EXPECT_THROW(bits.SetBit(TBits::kMaxSize, true), EBitsError);  // would need one bit more than the bound
  EXPECT_THROW(bits.SetSize(-1), EBitsError);
  bits.SetSize(2);
  EXPECT_EQ(bits.OpenBit(), 2);  // every bit set: Size
}

TEST(Collections, ItemsIdsIndexesAndOwnership) {
  const std::size_t before = ObjectHandleTable::Instance().LiveCount();
  {
    TCollection c;
    TCollectionItem* a = c.Add();
    TCollectionItem* b = c.Add();
    auto* d = new TCollectionItem(&c);
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(d->Id(), 2);
    EXPECT_EQ(b->Index(), 1);
    EXPECT_EQ(c.FindItemId(1), b);
    EXPECT_EQ(c.FindItemId(7), nullptr);
    TCollectionItem* first = c.Insert(0);
    EXPECT_EQ(c.Items(0), first);
    EXPECT_EQ(first->Id(), 3);  // ids are never reused
    d->SetIndex(0);
    EXPECT_EQ(c.Items(0), d);
    EXPECT_THROW(d->SetIndex(4), EListError);
    EXPECT_THROW(c.Insert(9), EListError);
    delete a;
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(b->DisplayName(), "TCollectionItem");
    b->SetDisplayName("bee");

    TCollection copy;
    copy.Assign(&c);
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.Items(2)->DisplayName(), "bee");
    TCollection other;
    b->SetCollection(&other);
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(other.Items(0), b);
    TStringList list;
    EXPECT_THROW(c.Assign(&list), EConvertError);
  }
  EXPECT_EQ(ObjectHandleTable::Instance().LiveCount(), before);  // collections destroyed their items

  TComponent owner;
  TOwnedCollection owned(&owner);
  EXPECT_EQ(owned.Owner(), &owner);
}

}  // namespace
}  // namespace brn
