// Type records, value operations and the value stack.
#include <gtest/gtest.h>

#include "engine/runtime/stack.h"
#include "platform/rtl/exception.h"

namespace brn {
namespace {

// Exercises the storage layer directly, without any compiled script: sizes of type records,
// reference-counted arrays, pointers, the value stack and conversions. A value is plain storage
// handled together with a type record, so the tests first build records with their sizes
// calculated and then pass both to the functions under test. Reference counts, budget use and item
// addresses are compared before and after operations to show who owns what.
std::unique_ptr<TPSTypeRec> Base(BaseType b) {
  auto t = MakeTypeRec(b);
  t->CalcSize();
  return t;
}

// The array records hold plain pointers to element records owned by the same object. Tests declare
// it ahead of the stack, so the stack is destroyed while the types of its items still exist.
struct Types {
  std::unique_ptr<TPSTypeRec> u8 = Base(btU8), s32 = Base(btS32), str = Base(btString), ptr = Base(btPointer),
                              var = Base(btVariant), chr = Base(btChar);
  TPSTypeRec_Array strings, ints;
  Types() {
    strings.ElementType = str.get();
    strings.CalcSize();
    ints.ElementType = s32.get();
    ints.CalcSize();
  }
};

TEST(TypeRecords, LogicalSizesAreThoseScriptsSee) {
  Types t;
  TPSTypeRec_Record rec;
  rec.FieldTypes = {t.u8.get(), t.s32.get(), t.u8.get()};
  ASSERT_TRUE(rec.CalcSize());
  // Fields are packed without padding: 1 + 4 + 1 bytes, with the integer at offset 1 and the last
  // byte at 5.
  EXPECT_EQ(rec.RealSize, 6u);
  EXPECT_EQ(rec.FieldOffsets, (std::vector<std::uint32_t>{0, 1, 5}));
  struct {
    BaseType base;
    std::uint32_t size;
  } cases[] = {{btString, 4}, {btPointer, 12}, {btProcPtr, 12}, {btExtended, 10}, {btVariant, 16}, {btClass, 4}};
  for (auto c : cases) EXPECT_EQ(Base(c.base)->RealSize, c.size) << int(c.base);
  TPSTypeRec_Set set;
  // Bits are rounded up to whole bytes, so 9 bits take 2.
  for (auto [bits, bytes] : {std::pair{1u, 1u}, {9u, 2u}, {256u, 32u}}) {
    set.BitSize = bits;
    set.CalcSize();
    EXPECT_EQ(set.RealSize, bytes);
  }
  TPSTypeRec_StaticArray huge;
  huge.ElementType = &rec;
  huge.ElementCount = 0x1FFFFFFF;
  EXPECT_FALSE(huge.CalcSize());  // 64-bit size arithmetic refuses it instead of wrapping
}

TEST(Values, CopiedArraysShareUntilOneIsResized) {
  Types t;
  ArrayBlock* a = nullptr;
  ArrayBlock* b = nullptr;
  ASSERT_TRUE(SetArrayLength(&a, &t.strings, 3));
  As<ScriptString>(ArrayElement(&a, &t.strings, 2)) = "two";
  ASSERT_TRUE(CopyValues(&b, &a, 1, &t.strings));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->RefCount, 2);
  // Copying only raised the count of the shared block. Resizing b gives it a block of its own, and
  // a keeps its three elements.
  ASSERT_TRUE(SetArrayLength(&b, &t.strings, 4));
  EXPECT_NE(a, b);
  EXPECT_EQ(GetArrayLength(&a, &t.strings), 3);
  EXPECT_EQ(As<ScriptString>(ArrayElement(&b, &t.strings, 2)).str(), "two");
  // Shrinking an unshared array of strings releases the elements cut off.
  ScriptString kept = As<ScriptString>(ArrayElement(&a, &t.strings, 2));
  // The three holders are the element in a, the element in b and kept itself. The two calls below
  // cut index 2 off both arrays, leaving only kept.
  EXPECT_EQ(kept.RefCount(), 3);
  ASSERT_TRUE(SetArrayLength(&b, &t.strings, 0));
  ASSERT_TRUE(SetArrayLength(&a, &t.strings, 1));
  EXPECT_EQ(kept.RefCount(), 1);
  FinalizeValue(&a, &t.strings);
  EXPECT_EQ(a, nullptr);
  // a is null by now, which is a valid empty array; the exception comes from the integer type
  // passed with it.
  EXPECT_THROW(GetArrayLength(&a, t.s32.get()), Exception);
}

TEST(Values, ArrayBudgetAndSizeLimitsRefuseInsteadOfAborting) {
  Types t;
  StorageBudget budget;
  budget.limit = 1000;
  ArrayBlock* a = nullptr;
  // A thousand 4-byte integers need at least 4000 bytes against a limit of 1000. The refusal
  // leaves the pointer null, and the later refused growth leaves the 100 elements as they were.
  EXPECT_FALSE(SetArrayLength(&a, &t.ints, 1000, &budget));
  EXPECT_EQ(a, nullptr);
  EXPECT_TRUE(SetArrayLength(&a, &t.ints, 100, &budget));
  EXPECT_FALSE(SetArrayLength(&a, &t.ints, 0x7FFFFFFF, &budget));
  EXPECT_EQ(GetArrayLength(&a, &t.ints), 100);
  FinalizeValue(&a, &t.ints);
  // Finalizing returns the bytes charged to the budget, although the call is not given the budget.
  EXPECT_EQ(budget.used, 0u);
}

TEST(Values, PointersOwnCopiesAndKeepArraysAlive) {
  Types t;
  TPSStack stack;
  // An owning pointer destroys its target when popped; a borrowed one does not.
  ScriptString text("owned text");
  TPSVariable* p = stack.PushType(t.ptr.get());
  PointerValue& owning = As<PointerValue>(p->Data());
  owning.Address = CreateValue(t.str.get());
  owning.Type = t.str.get();
  owning.Owns = 1;
  As<ScriptString>(owning.Address) = text;
  EXPECT_EQ(text.RefCount(), 2);
  stack.Pop();
  EXPECT_EQ(text.RefCount(), 1);
  // A pointer into an array block keeps the block after the array variable lets go of it.
  ArrayBlock* a = nullptr;
  ASSERT_TRUE(SetArrayLength(&a, &t.ints, 2));
  As<std::int32_t>(ArrayElement(&a, &t.ints, 1)) = 77;
  TPSVariable* q = stack.PushType(t.ptr.get());
  PointerValue& into = As<PointerValue>(q->Data());
  into.Address = ArrayElement(&a, &t.ints, 1);
  into.Type = t.s32.get();
  // Storing the raw pointer in Keep does not count as a reference, so the count is raised by hand.
  // Without it, finalizing a would free the block that into still points at.
  RetainArrayBlock(a);
  into.Keep = a;
  into.KeepElement = t.s32.get();
  FinalizeValue(&a, &t.ints);
  EXPECT_EQ(stack.GetInt(-1), 77);
  stack.Pop();
}

TEST(Stack, ItemsKeepTheirAddressesWhileTheStackGrows) {
  Types t;
  TPSStack stack;
  TPSVariable* first = stack.PushType(t.s32.get());
  TPSVariable* pointer = stack.PushType(t.ptr.get());
  // The pointer borrows the address of item 0, so it stays usable only if the pushes below do not
  // move that item.
  As<PointerValue>(pointer->Data()) = {first->Data(), t.s32.get(), nullptr, nullptr, 0, 0};
  for (int i = 0; i < 100000; ++i) ASSERT_NE(stack.PushType(t.str.get()), nullptr);
  stack.SetInt(1, 12345);  // through the pointer
  EXPECT_EQ(stack.GetInt(0), 12345);
  EXPECT_EQ(stack.GetItem(0), first);
  EXPECT_EQ(stack.GetItem(stack.Count()), nullptr);
  // Negative indexes count from the top, with -1 the last item pushed; others count from 0 at the
  // bottom.
  stack.SetString(-1, "top");
  EXPECT_EQ(stack.GetString(-1).str(), "top");
  stack.PopTo(2);
  EXPECT_EQ(stack.Count(), 2u);
  TPSStack bounded;
  bounded.MaxBytes = 4 * TPSStack::kChunkSize;
  while (bounded.PushType(t.s32.get())) {
  }
  // Each pushed integer takes 32 bytes of a chunk, its bookkeeping included, and PushType returns
  // null once four chunks are full.
  EXPECT_EQ(bounded.Count(), 4 * TPSStack::kChunkSize / 32);  // the bound ends the pushes
}

TEST(Conversions, ReadersAndWritersFollowTheirTables) {
  Types t;
  Variant v = Variant::FromString("A");
  // Read as unsigned, the one-character text gives its character code; below, "65" read as signed
  // is parsed as a number. A plain string is refused where the variant is converted.
  EXPECT_EQ(ValueAsUInt(&v, t.var.get()), 65u);
  Variant n = Variant::FromString("65");
  EXPECT_EQ(ValueAsInt(&n, t.var.get()), 65);
  ScriptString s("xyz");
  EXPECT_THROW(ValueAsInt(&s, t.str.get()), Exception);
  EXPECT_EQ(ValueAsWideString(&s, t.str.get()).view(), u"xyz");
  char c = 'q';
  bool ok = true;
  StoreString(&c, t.chr.get(), ScriptString("hello"), ok);
  EXPECT_EQ(c, 'h');
  // An empty string leaves the character unchanged and does not count as an error.
  StoreString(&c, t.chr.get(), ScriptString(), ok);
  EXPECT_EQ(c, 'h');
  EXPECT_TRUE(ok);
  std::int32_t i = 0;
  // An integer target refuses even a text of digits, and reports it through ok instead of an
  // exception.
  StoreString(&i, t.s32.get(), ScriptString("1"), ok);
  EXPECT_FALSE(ok);
  PointerValue nil{};
  EXPECT_THROW(ValueAsInt(&nil, t.ptr.get()), Exception);
  double half = 2.5;
  auto dbl = Base(btDouble);
  // Currency is held as an integer count of ten-thousandths, so 2.5 becomes 25000.
  EXPECT_EQ(ValueAsCurrency(&half, dbl.get()), 25000);
  std::int64_t cur = 0;
  auto currency = Base(btCurrency);
  StoreReal(&cur, currency.get(), 0.00005L, ok);
  EXPECT_EQ(cur, 0);  // 0.5 of the last digit rounds to even
}

}  // namespace
}  // namespace brn
