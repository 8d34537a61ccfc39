// The test classes of the "classes" golden scripts, declared to the compiler and bound in the
// class importer as a library plugin would:
//   TObject            Free
//   TTestBase          constructor Create(AValue), virtual Describe, static Twice, Fire, Value
//                      (helpers), Items[Index] (default, helpers), Count (read-only), Tag
//                      (published only), Caption (published string), OnChange (event), Missing
//                      (declared, never bound), OnDone (published event), Finish (fires OnDone)
//   TTestDerived       overrides Describe
//   TUnbound           declared to the compiler only
//   ICounter           an interface {C0C0C0C0-0001-0002-0003-000000000001} below IUnknown: Next,
//                      Reset(Value); NewCounter(Start) answers a native object implementing it
//                      and {C0C0C0C0-0001-0002-0003-000000000002} (Twice, in the slot after Reset),
//                      which scripts declare themselves
#include "tests/golden/test_classes.h"

#include <any>
#include <array>
#include <vector>

#include "engine/compiler/uPSCompiler.h"
#include "engine/runtime/class_importer.h"
#include "host/uRuntime.h"

namespace brn_golden {
namespace {

using brn::NativeCall;
using brn::NativeRoutine;
using brn::ScriptString;
using brn::TClass;
using brn::TObject;

// Holds the plain state that the natives below read and write. Scripts reach an object through its
// handle, which SelfOf turns back into a reference. Items starts with three strings, so the valid
// indexes are 0 to 2 and no native here changes the count.
class TTestBase : public TObject {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  std::int32_t Value = 0;
  std::int32_t Tag = 0;
  ScriptString Caption;
  std::vector<ScriptString> Items{ScriptString("zero"), ScriptString("one"), ScriptString("two")};
  brn::ScriptMethod OnChange;
  brn::ScriptMethod OnDone;
};

class TTestDerived final : public TTestBase {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
};

// The bytes follow the usual GUID memory layout: the first three groups are stored low byte first,
// the last eight bytes as written. So 0001 becomes 01 00, while 0003 stays 00 03.
constexpr std::array<std::uint8_t, 16> kCounterGuid = {0xC0, 0xC0, 0xC0, 0xC0, 0x01, 0x00, 0x02, 0x00,
                                                      0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
// Differs from kCounterGuid in the last byte only. QueryInterface answers the same object for
// both, so one method table has to serve both interfaces.
constexpr std::array<std::uint8_t, 16> kTwiceGuid = {0xC0, 0xC0, 0xC0, 0xC0, 0x01, 0x00, 0x02, 0x00,
                                                    0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};

// A native counter reached through interface references only; it deletes itself with the last.
class TestCounter final : public brn::TPSNativeInterface {
 public:
  // The count starts at 0, so whoever creates a counter must call AddRef before handing it out, as
  // NewCounter does.
  explicit TestCounter(std::int32_t start) : value_(start) {}
  void AddRef() noexcept override { ++refs_; }
  // Nothing may use the object after the Release that brings the count to 0. The count is a plain
  // integer, so references must not be shared between threads.
  void Release() noexcept override {
    if (--refs_ == 0) delete this;
  }
  // A found interface is returned with its own reference, which the caller has to release. An
  // unlisted GUID answers null and leaves the count alone.
  TPSInterface* QueryInterface(const std::array<std::uint8_t, 16>& guid) noexcept override {
    if (guid != kCounterGuid && guid != kTwiceGuid) return nullptr;
    AddRef();
    return this;
  }
  const NativeRoutine* MethodAt(std::uint32_t index) const override {
    // The order is the slot order of the interface. The table is static, so the pointers handed
    // out stay valid after the call.
    static const NativeRoutine kMethods[] = {
        [](NativeCall& call) {  // Next
          // Increments before answering: after NewCounter(5) the first Next gives 6 and leaves 6
          // stored.
          call.Result(++Of(call).value_);
          return true;
        },
        [](NativeCall& call) {  // Reset(Value)
          Of(call).value_ = call.Param<std::int32_t>(0);
          return true;
        },
        [](NativeCall& call) {  // Twice
          call.Result(Of(call).value_ * 2);
          return true;
        },
    };
    // Slots 3, 4 and 5 give Next, Reset and Twice. The lower bound is tested before the
    // subtraction, so a small index cannot wrap around in unsigned arithmetic.
    return index >= 3 && index < 6 ? &kMethods[index - 3] : nullptr;  // 0 to 2 are IUnknown's
  }

 private:
  static TestCounter& Of(NativeCall& call) {
    // The cast is unchecked. It holds because MethodAt of this class hands out these routines, so
    // SelfInterface must be a TestCounter.
    return static_cast<TestCounter&>(*call.SelfInterface);
  }
  // Private, so a counter cannot live on the stack or be deleted from outside; Release is the way
  // to end it.
  ~TestCounter() = default;
  std::int32_t value_;
  std::uint32_t refs_ = 0;
};

// The reference form of dynamic_cast throws std::bad_cast for an object of another class. Self
// must name an existing object, because the pointer is dereferenced before the cast.
TTestBase& SelfOf(NativeCall& call) { return dynamic_cast<TTestBase&>(*call.Exec().ObjectOf(call.Self)); }

// The address of this constant matters as well as its content: StaticClass adds it as a virtual,
// and BindClasses registers the same address under the name Describe. With Value 7 the answer is
// "base 7".
const NativeRoutine kBaseDescribe = [](NativeCall& call) {
  call.Result(ScriptString("base " + std::to_string(SelfOf(call).Value)));
  return true;
};
const NativeRoutine kDerivedDescribe = [](NativeCall& call) {
  call.Result(ScriptString("derived " + std::to_string(SelfOf(call).Value)));
  return true;
};

const TClass& TTestBase::StaticClass() {
  // Built at the first call and never deleted, so references to the class description stay valid
  // until the program ends.
  static TClass* cls = [] {
    auto* c = new TClass("TTestBase", &TObject::StaticClass(), [] { return new TTestBase; });
    // TTestDerived overrides this entry as slot 0. Adding another virtual before it would make
    // that override hit the wrong method.
    c->AddVirtual(&kBaseDescribe);
    brn::TPropInfo tag;
    tag.Name = "Tag";
    tag.Kind = brn::TPropKind::Ordinal;
    tag.GetOrd = [](TObject& o) { return static_cast<TTestBase&>(o).Tag; };
    // The published value is 64 bits wide and is narrowed to the 32-bit field, so larger values
    // lose their upper half.
    tag.SetOrd = [](TObject& o, std::int64_t v) { static_cast<TTestBase&>(o).Tag = static_cast<std::int32_t>(v); };
    c->Publish(std::move(tag));
    brn::TPropInfo caption;
    caption.Name = "Caption";
    caption.Kind = brn::TPropKind::String;
    caption.GetStr = [](TObject& o) { return static_cast<TTestBase&>(o).Caption; };
    caption.SetStr = [](TObject& o, const ScriptString& v) { static_cast<TTestBase&>(o).Caption = v; };
    c->Publish(std::move(caption));
    brn::TPropInfo done;
    done.Name = "OnDone";
    done.Kind = brn::TPropKind::Method;
    done.GetMethod = [](TObject& o) { return std::any(static_cast<TTestBase&>(o).OnDone); };
    done.SetMethod = [](TObject& o, const std::any& m) {
      // The pointer form of any_cast answers null for an empty or differently typed value instead
      // of throwing; OnDone is then reset to an unassigned method.
      const auto* method = std::any_cast<brn::ScriptMethod>(&m);
      static_cast<TTestBase&>(o).OnDone = method ? *method : brn::ScriptMethod();
    };
    c->Publish(std::move(done));
    return c;
  }();
  return *cls;
}

const TClass& TTestDerived::StaticClass() {
  static TClass* cls = [] {
    // Asking for the base description here builds TTestBase first, whichever class is used first.
    auto* c = new TClass("TTestDerived", &TTestBase::StaticClass(), [] { return new TTestDerived; });
    c->Override(0, &kDerivedDescribe);
    return c;
  }();
  return *cls;
}

// The order counts: TNotifyEvent stands before the properties that name it, and TTestBase before
// its descendant. The names must match those in BindClasses, except for members meant to stay
// unbound.
void DeclareClasses(brn::TPSPascalCompiler& c) {
  brn::TPSCompileTimeClass* object = c.AddClassN("", "TObject");
  object->RegisterMethod("procedure Free;");
  c.AddTypeS("TNotifyEvent", "procedure(Sender: TObject)");
  brn::TPSCompileTimeClass* base = c.AddClassN("TObject", "TTestBase");
  base->RegisterMethod("constructor Create(AValue: Integer);");
  base->RegisterMethod("function Describe: String;");
  base->RegisterMethod("function Twice(X: Integer): Integer;");
  base->RegisterMethod("procedure Fire;");
  base->RegisterProperty("Value", "Integer", brn::TPSClassItem::iptRW);
  // The value type comes first and the index type second. The bound setter receives them the other
  // way round: the index as parameter 0, the string as parameter 1.
  base->RegisterProperty("Items", "String Integer", brn::TPSClassItem::iptRW);
  base->SetDefaultPropertyName("Items");
  base->RegisterProperty("Count", "Integer", brn::TPSClassItem::iptRW);  // bound read-only
  base->RegisterProperty("Tag", "Integer", brn::TPSClassItem::iptRW);
  base->RegisterProperty("Caption", "String", brn::TPSClassItem::iptRW);
  base->RegisterProperty("OnChange", "TNotifyEvent", brn::TPSClassItem::iptRW);
  base->RegisterProperty("Missing", "Integer", brn::TPSClassItem::iptRW);
  base->RegisterProperty("OnDone", "TNotifyEvent", brn::TPSClassItem::iptRW);
  base->RegisterMethod("function Finish: Boolean;");
  // TUndeclaredType is not among the types declared in this function, unlike TNotifyEvent, and
  // BindClasses gives Ghost no accessors.
  base->RegisterProperty("Ghost", "TUndeclaredType", brn::TPSClassItem::iptRW);
  c.AddClassN("TTestBase", "TTestDerived");
  brn::TPSCompileTimeClass* unbound = c.AddClassN("TObject", "TUnbound");
  unbound->RegisterMethod("constructor Create;");
  // Next and Reset must be registered in this order, because they take the slots after the three
  // of IUnknown and MethodAt serves them as 3 and 4.
  brn::TPSCompileTimeInterface* counter = c.AddInterface(c.FindInterface("IUnknown"), kCounterGuid, "ICounter");
  counter->RegisterMethod("function Next: Integer;", 0);
  counter->RegisterMethod("procedure Reset(Value: Integer);", 0);
}

bool NewCounter(brn::TPSExec& exec, brn::TPSStack& stack) {
  NativeCall call(exec, stack, true, 1);
  auto* counter = new TestCounter(call.Param<std::int32_t>(0));
  // This is the reference that the result variable owns from now on.
  counter->AddRef();
  brn::TPSInterface*& result = brn::As<brn::TPSInterface*>(call.ResultValue().data);
  // The result variable may already hold an interface; without this Release its reference would
  // leak when overwritten.
  if (result) result->Release();
  result = counter;
  return true;
}

void BindClasses(brn::TPSRuntimeClassImporter& x) {
  brn::TPSRuntimeClass& object = x.AddClass(TObject::StaticClass());
  object.RegisterMethod(
      [](NativeCall& call) {
        // If ObjectOf answers null, the delete does nothing.
        delete call.Exec().ObjectOf(call.Self);
        return true;
      },
      "Free");
  brn::TPSRuntimeClass& base = x.AddClass(TTestBase::StaticClass());
  base.RegisterConstructor(
      [](const TClass& cls, NativeCall& call) -> TObject* {
        // The class is passed in, so TTestDerived can be created through this same constructor.
        // The cast requires cls to be TTestBase or a descendant.
        auto* object = static_cast<TTestBase*>(cls.Create());
        object->Value = call.Param<std::int32_t>(0);
        return object;
      },
      "Create");
  // Must be the address given to AddVirtual, which ties the script name to the slot that
  // TTestDerived overrides.
  base.RegisterVirtualMethod(&kBaseDescribe, "Describe");
  base.RegisterMethod(
      [](NativeCall& call) {
        call.Result(call.Param<std::int32_t>(0) * 2);
        return true;
      },
      "Twice");
  base.RegisterMethod(
      [](NativeCall& call) {
        TTestBase& self = SelfOf(call);
        std::uint32_t sender = self.Handle();
        const brn::TPSValueRef args[] = {brn::NativeArg(sender)};
        self.OnChange.Call(args);
        return true;
      },
      "Fire");
  base.RegisterMethod(
      [](NativeCall& call) {
        TTestBase& self = SelfOf(call);
        std::uint32_t sender = self.Handle();
        const brn::TPSValueRef args[] = {brn::NativeArg(sender)};
        // The short circuit keeps an unassigned OnDone from being called. Finish answers True only
        // when a handler is assigned and its call succeeds.
        call.Result(self.OnDone.Assigned() && self.OnDone.Call(args));
        return true;
      },
      "Finish");
  base.RegisterPropertyHelper(
      [](NativeCall& call) {
        call.Result(SelfOf(call).Value);
        return true;
      },
      [](NativeCall& call) {
        SelfOf(call).Value = call.Param<std::int32_t>(0);
        return true;
      },
      "Value");
  base.RegisterPropertyHelper(
      [](NativeCall& call) {
        TTestBase& self = SelfOf(call);
        // A negative index turns into a huge unsigned number, so the one comparison below rejects
        // both ends: -1 and 3 fail, 2 gives "two".
        const auto i = static_cast<std::size_t>(call.Param<std::int32_t>(0));
        if (i >= self.Items.size()) return call.Fail(brn::ErOutOfRange);
        call.Result(self.Items[i]);
        return true;
      },
      [](NativeCall& call) {
        TTestBase& self = SelfOf(call);
        const auto i = static_cast<std::size_t>(call.Param<std::int32_t>(0));
        if (i >= self.Items.size()) return call.Fail(brn::ErOutOfRange);
        self.Items[i] = call.Param<ScriptString>(1);
        return true;
      },
      "Items");
  base.RegisterPropertyHelper(
      [](NativeCall& call) {
        call.Result(static_cast<std::int32_t>(SelfOf(call).Items.size()));
        return true;
      },
      nullptr, "Count");
  // These accessors pass a ScriptMethod directly, whereas OnDone travels through the published
  // property wrapped in std::any.
  base.RegisterEventPropertyHelper([](TObject& o) { return static_cast<TTestBase&>(o).OnChange; },
                                   [](TObject& o, const brn::ScriptMethod& m) { static_cast<TTestBase&>(o).OnChange = m; },
                                   "OnChange");
  // Needs no methods of its own here: Describe is replaced through virtual slot 0 in StaticClass.
  x.AddClass(TTestDerived::StaticClass());
}

}  // namespace

// Must run before the script compiles, since it only installs handlers. Each new handler keeps a
// copy of the previous one and calls it first, so earlier registrations survive. An unknown folder
// name registers nothing.
void RegisterAreaNatives(const std::string& area, brn::TfrmRuntime& host) {
  if (area == "library_classes") RegisterLibraryClassesNatives(host);
  if (area != "classes") return;
  brn::TPSScript& script = host.sysScript();
  auto hostCompile = script.OnCompile;
  script.OnCompile = [hostCompile](brn::TPSScript& s) {
    if (hostCompile) hostCompile(s);
    if (brn::TPSPascalCompiler* compiler = s.Comp().Compiler()) DeclareClasses(*compiler);
    // Has to follow DeclareClasses, because the declaration names ICounter.
    s.RegisterNativeFunction(NewCounter, "function NewCounter(Start: Integer): ICounter;");
  };
  auto hostImport = script.OnExecImport;
  script.OnExecImport = [hostImport](brn::TPSScript& s, brn::ScriptExecutorPort& se, brn::TPSRuntimeClassImporter& x) {
    if (hostImport) hostImport(s, se, x);
    BindClasses(x);
  };
}

}  // namespace brn_golden
