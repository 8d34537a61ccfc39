// The table of live object handles.
#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/object_handles.h"

namespace brn {
namespace {

TEST(ObjectHandles, StaleHandlesNeverResolve) {
  auto& table = ObjectHandleTable::Instance();
  auto first = std::make_unique<TObject>();
  const ObjectHandle handle = first->Handle();
  EXPECT_NE(handle, kNilHandle);
  EXPECT_EQ(table.Find(handle), first.get());
  first.reset();
  EXPECT_EQ(table.Find(handle), nullptr);
  // The slot is reused with a new generation; the old handle stays dead.
  auto second = std::make_unique<TObject>();
  EXPECT_EQ(second->Handle() & ObjectHandleTable::kIndexMask, handle & ObjectHandleTable::kIndexMask);
  EXPECT_NE(second->Handle(), handle);
  EXPECT_EQ(table.Find(handle), nullptr);
  EXPECT_EQ(table.Find(kNilHandle), nullptr);
  EXPECT_EQ(table.Find(0xFFFFFFFFu), nullptr);
  EXPECT_TRUE(second->InheritsFrom("tobject"));
}

}  // namespace
}  // namespace brn
