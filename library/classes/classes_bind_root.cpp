// Run-time bindings of the root classes: TObject, TPersistent and TComponent. TComponent's
// Destroying, FreeNotification, InsertComponent and RemoveComponent stay unbound, so a script
// using them compiles but does not load.
#include <memory>

#include "library/classes/classes_bind.h"
#include "platform/classes/component.h"
#include "platform/classes/string_list.h"

namespace brn::classes_binding {

// Registers the three classes from base to derived. Two shapes of lambda appear here: one that
// returns nothing, and one that returns bool so that it can answer false when ObjectParam does not
// deliver the object argument. The last argument true to ObjectParam lets nil through as a null
// pointer, so such bodies must cope with null.
void BindRootClasses(TPSRuntimeClassImporter& x) {
  TPSRuntimeClass& object = x.AddClass(TObject::StaticClass());
  object.RegisterConstructor(
      [](const TClass& cls, NativeCall&) -> TObject* {
        // The class to build arrives at run time as cls, so this one lambda can serve more than
        // one class. A null from Create is turned into a script-visible error instead of being
        // handed back.
        TObject* made = cls.Create();
        if (!made) throw Exception("Cannot create an instance of the abstract class " + cls.Name());
        return made;
      },
      "Create");
  object.RegisterMethod(
      [](NativeCall& call) {
        // The object is looked up from the handle in call.Self. If the lookup gives null, the cast
        // gives null and delete does nothing, so the call still succeeds.
        TObject* self = ObjectHandleTable::Instance().Find(call.Self);
        // While a list is firing, its own code is still on the call stack, and deleting it there
        // would return into a destroyed object.
        if (auto* list = dynamic_cast<TStringList*>(self); list && list->Firing())
          throw Exception("A string list cannot be freed by its own event handler");
        delete self;
        return true;
      },
      "Free");

  TPSRuntimeClass& persistent = x.AddClass(TPersistent::StaticClass());
  Method<TPersistent>(persistent, "Assign", [](TPersistent& self, NativeCall& call) {
    TPersistent* source = nullptr;
    if (!ObjectParam(call, 0, source, true)) return false;
    self.Assign(source);
    return true;
  });

  TPSRuntimeClass& component = x.AddClass(TComponent::StaticClass());
  Method<TComponent>(component, "FindComponent", [](TComponent& self, NativeCall& call) {
    ObjectResult(call, self.FindComponent(call.Param<ScriptString>(0).view()));
  });
  component.RegisterConstructor(
      [](const TClass& cls, NativeCall& call) -> TObject* {
        TComponent* owner = nullptr;
        // The owner is resolved before anything is created, so a rejected argument leaves nothing
        // to undo.
        if (!ObjectParam(call, 0, owner, true)) return nullptr;
        // The unique_ptr holds the new object until release, so it is destroyed if the cast check
        // or InsertComponent throws. A null from Create also ends in the exception below, because
        // casting null gives null.
        std::unique_ptr<TObject> made(cls.Create());
        auto* created = dynamic_cast<TComponent*>(made.get());
        if (!created) throw Exception("Cannot create an instance of the abstract class " + cls.Name());
        // With a nil owner the component is inserted nowhere, and freeing it is up to the script.
        if (owner) owner->InsertComponent(*created);
        return made.release();
      },
      "Create");
  Method<TComponent>(component, "DestroyComponents", [](TComponent& self, NativeCall&) { self.DestroyComponents(); });
  Property<TComponent>(
      component, "Owner", [](TComponent& self, NativeCall& call) { ObjectResult(call, self.Owner()); },
      [](TComponent& self, NativeCall& call) {
        TComponent* owner = nullptr;
        if (!ObjectParam(call, 0, owner, true)) return false;
        self.SetOwner(owner);
        return true;
      });
  // For an indexed property the index arrives as parameter 0. A writer, where there is one, finds
  // the new value at parameter 1.
  ReadOnlyProperty<TComponent>(component, "Components", [](TComponent& self, NativeCall& call) {
    ObjectResult(call, self.Components(call.Param<std::int32_t>(0)));
  });
  ReadOnlyProperty<TComponent>(component, "ComponentCount",
                               [](TComponent& self, NativeCall& call) { call.Result(self.ComponentCount()); });
  Property<TComponent>(
      component, "ComponentIndex", [](TComponent& self, NativeCall& call) { call.Result(self.ComponentIndex()); },
      [](TComponent& self, NativeCall& call) { self.SetComponentIndex(call.Param<std::int32_t>(0)); });
  ReadOnlyProperty<TComponent>(component, "ComponentState", [](TComponent& self, NativeCall& call) {
    call.Result(static_cast<std::int32_t>(self.ComponentState()));
  });
  // DesignInfo, like Tag below, is a plain data member, so writing it runs no setter, unlike Name
  // or ComponentIndex.
  Property<TComponent>(
      component, "DesignInfo", [](TComponent& self, NativeCall& call) { call.Result(self.DesignInfo); },
      [](TComponent& self, NativeCall& call) { self.DesignInfo = call.Param<std::int32_t>(0); });
  Property<TComponent>(
      component, "Name", [](TComponent& self, NativeCall& call) { call.Result(ScriptString(self.Name())); },
      [](TComponent& self, NativeCall& call) { self.SetName(call.Param<ScriptString>(0).view()); });
  Property<TComponent>(
      component, "Tag", [](TComponent& self, NativeCall& call) { call.Result(self.Tag); },
      [](TComponent& self, NativeCall& call) { self.Tag = call.Param<std::int32_t>(0); });
}

}  // namespace brn::classes_binding
