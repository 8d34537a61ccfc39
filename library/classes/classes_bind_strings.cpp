// Run-time bindings of TStrings and TStringList, with the events OnChange and OnChanging calling
// script procedures.
#include "library/classes/classes_bind.h"
#include "platform/classes/stream.h"
#include "platform/classes/string_list.h"

namespace brn::classes_binding {

namespace {

// An event property of a string list: the script procedure is kept beside the handler so that
// reading the property gives it back.
TPSEventGetter EventGetter(TNotifyEvent TStringList::*event) {
  // The captured member pointer selects which event to read, so one function serves both OnChange
  // and OnChanging. The reference cast throws if the object is not a TStringList.
  return [event](TObject& self) {
    const auto& e = dynamic_cast<TStringList&>(self).*event;
    // The pointer form of any_cast gives null instead of throwing when Data is empty or holds
    // another type. An event without a script procedure in Data therefore reads as unassigned.
    const auto* method = std::any_cast<ScriptMethod>(&e.Data);
    return method ? *method : ScriptMethod();
  };
}

// Builds the writer that pairs with EventGetter. It must store a ScriptMethod in Data, since that
// exact type is what the getter looks for.
TPSEventSetter EventSetter(TNotifyEvent TStringList::*event) {
  return [event](TObject& self, const ScriptMethod& method) {
    auto& e = dynamic_cast<TStringList&>(self).*event;
    if (!method.Assigned()) {
      // Assigning nil resets Data and Handler together. Clearing just one would leave either a
      // handler that still fires or a property that still reports the old procedure.
      e = {};
      return;
    }
    e.Data = method;
    // The handler captures its own copy of the method, so it does not depend on Data or on the
    // setter's argument, which is gone by the time the event fires.
    e.Handler = [method](TObject& sender) {
      // The script receives the sender as a handle, not a pointer. The handle is a local that
      // stays alive until Call returns, because the argument array is built from it.
      std::uint32_t handle = sender.Handle();
      const TPSValueRef args[] = {NativeArg(handle)};
      method.Call(args);
    };
  };
}

// The streams flag covers the four load and save members, and it must agree with the flag given to
// the compiler's declarations: a member that is declared but not bound lets a script compile and
// then fail to load. Registration follows the order of those declarations, which is why the flag
// is tested in three places.
void BindTStrings(TPSRuntimeClass& c, bool streams) {
  using S = TStrings;
  Method<S>(c, "Add", [](S& self, NativeCall& call) { call.Result(self.Add(call.Param<ScriptString>(0))); });
  Method<S>(c, "Append", [](S& self, NativeCall& call) { self.Append(call.Param<ScriptString>(0)); });
  Method<S>(c, "AddStrings", [](S& self, NativeCall& call) {
    S* source = nullptr;
    // Nil is refused here because the source is dereferenced, whereas Equals below accepts nil and
    // has an answer for it.
    if (!ObjectParam(call, 0, source)) return false;
    self.AddStrings(*source);
    return true;
  });
  Method<S>(c, "Clear", [](S& self, NativeCall&) { self.Clear(); });
  Method<S>(c, "Delete", [](S& self, NativeCall& call) { self.Delete(call.Param<std::int32_t>(0)); });
  Method<S>(c, "IndexOf",
            [](S& self, NativeCall& call) { call.Result(self.IndexOf(call.Param<ScriptString>(0).view())); });
  Method<S>(c, "Insert", [](S& self, NativeCall& call) {
    self.Insert(call.Param<std::int32_t>(0), call.Param<ScriptString>(1));
  });
  if (streams) {
    Method<S>(c, "LoadFromFile", [](S& self, NativeCall& call) { self.LoadFromFile(call.Param<ScriptString>(0).view()); });
    Method<S>(c, "SaveToFile", [](S& self, NativeCall& call) { self.SaveToFile(call.Param<ScriptString>(0).view()); });
  }
  Method<S>(c, "BeginUpdate", [](S& self, NativeCall&) { self.BeginUpdate(); });
  Method<S>(c, "EndUpdate", [](S& self, NativeCall&) { self.EndUpdate(); });
  Method<S>(c, "Equals", [](S& self, NativeCall& call) {
    S* other = nullptr;
    if (!ObjectParam(call, 0, other, true)) return false;
    // Comparing with nil gives False, and the null test comes first so that the pointer is not
    // dereferenced.
    call.Result(other != nullptr && self.Equals(*other));
    return true;
  });
  Method<S>(c, "Exchange", [](S& self, NativeCall& call) {
    self.Exchange(call.Param<std::int32_t>(0), call.Param<std::int32_t>(1));
  });
  Method<S>(c, "IndexOfName",
            [](S& self, NativeCall& call) { call.Result(self.IndexOfName(call.Param<ScriptString>(0).view())); });
  if (streams) {
    Method<S>(c, "LoadFromStream", [](S& self, NativeCall& call) {
      TStream* stream = nullptr;
      if (!ObjectParam(call, 0, stream)) return false;
      self.LoadFromStream(*stream);
      return true;
    });
  }
  Method<S>(c, "Move", [](S& self, NativeCall& call) {
    self.Move(call.Param<std::int32_t>(0), call.Param<std::int32_t>(1));
  });
  if (streams) {
    Method<S>(c, "SaveToStream", [](S& self, NativeCall& call) {
      TStream* stream = nullptr;
      if (!ObjectParam(call, 0, stream)) return false;
      self.SaveToStream(*stream);
      return true;
    });
  }
  // SetText and GetText reach the same list functions as the Text property below, so a change to
  // one pair should be made to the other.
  Method<S>(c, "SetText", [](S& self, NativeCall& call) { self.SetText(call.Param<ScriptString>(0).view()); });
  Method<S>(c, "AddObject", [](S& self, NativeCall& call) {
    TObject* object = nullptr;
    if (!ObjectParam(call, 1, object, true)) return false;
    // The list stores the object's handle, not its address, and nil is stored as kNilHandle. This
    // is what lets the Objects reader look the object up again later instead of following a stale
    // pointer.
    call.Result(self.AddObject(call.Param<ScriptString>(0), object ? object->Handle() : kNilHandle));
    return true;
  });
  Method<S>(c, "GetText", [](S& self, NativeCall& call) { call.Result(self.Text()); });
  Method<S>(c, "IndexOfObject", [](S& self, NativeCall& call) {
    // The search compares handles, so the argument's handle is taken straight from the value and
    // no object pointer is needed.
    call.Result(self.IndexOfObject(HandleOf(call.Value(0))));
  });
  Method<S>(c, "InsertObject", [](S& self, NativeCall& call) {
    TObject* object = nullptr;
    // The object is checked before the list is touched, so a rejected argument inserts nothing.
    if (!ObjectParam(call, 2, object, true)) return false;
    self.InsertObject(call.Param<std::int32_t>(0), call.Param<ScriptString>(1), object ? object->Handle() : kNilHandle);
    return true;
  });

  ReadOnlyProperty<S>(c, "Count", [](S& self, NativeCall& call) { call.Result(self.Count()); });
  Property<S>(
      c, "Text", [](S& self, NativeCall& call) { call.Result(self.Text()); },
      [](S& self, NativeCall& call) { self.SetText(call.Param<ScriptString>(0).view()); });
  // As with Text, reading builds a string from the list and writing passes the whole string to the
  // list's own parser.
  Property<S>(
      c, "CommaText", [](S& self, NativeCall& call) { call.Result(self.CommaText()); },
      [](S& self, NativeCall& call) { self.SetCommaText(call.Param<ScriptString>(0).view()); });
  Property<S>(
      c, "Strings", [](S& self, NativeCall& call) { call.Result(self.Get(call.Param<std::int32_t>(0))); },
      [](S& self, NativeCall& call) { self.Put(call.Param<std::int32_t>(0), call.Param<ScriptString>(1)); });
  Property<S>(
      c, "Objects",
      [](S& self, NativeCall& call) {
        // An object freed since it was stored reads as nil.
        ObjectResult(call, ObjectHandleTable::Instance().Find(self.GetObject(call.Param<std::int32_t>(0))));
      },
      [](S& self, NativeCall& call) {
        TObject* object = nullptr;
        // The index is parameter 0 and the new object parameter 1. Nil is allowed and clears the
        // entry to kNilHandle.
        if (!ObjectParam(call, 1, object, true)) return false;
        self.PutObject(call.Param<std::int32_t>(0), object ? object->Handle() : kNilHandle);
        return true;
      });
  ReadOnlyProperty<S>(c, "Names", [](S& self, NativeCall& call) { call.Result(self.Names(call.Param<std::int32_t>(0))); });
  // This property is indexed by a string, so parameter 0 is the name and, on writing, parameter 1
  // is its value. ValueFromIndex below offers the same values by line number.
  Property<S>(
      c, "Values", [](S& self, NativeCall& call) { call.Result(self.Values(call.Param<ScriptString>(0).view())); },
      [](S& self, NativeCall& call) { self.SetValue(call.Param<ScriptString>(0).view(), call.Param<ScriptString>(1)); });
  Property<S>(
      c, "ValueFromIndex",
      [](S& self, NativeCall& call) { call.Result(self.ValueFromIndex(call.Param<std::int32_t>(0))); },
      [](S& self, NativeCall& call) {
        self.SetValueFromIndex(call.Param<std::int32_t>(0), call.Param<ScriptString>(1));
      });
}

// Binds what TStringList adds to TStrings: searching, sorting, the duplicate policy and the two
// events.
void BindTStringList(TPSRuntimeClass& c) {
  using L = TStringList;
  Method<L>(c, "Find", [](L& self, NativeCall& call) {
    std::int32_t index = 0;
    const bool found = self.Find(call.Param<ScriptString>(0).view(), index);
    // The index is a var parameter and is written back whether or not the string was found, so the
    // script's variable changes in both cases. The function result alone tells whether there was a
    // match.
    call.SetParam(1, index);
    call.Result(found);
  });
  Method<L>(c, "Sort", [](L& self, NativeCall&) { self.Sort(); });
  Property<L>(
      c, "Duplicates", [](L& self, NativeCall& call) { call.Result(static_cast<std::int32_t>(self.Duplicates())); },
      [](L& self, NativeCall& call) {
        const std::int32_t d = call.Param<std::int32_t>(0);
        // The script's value arrives as a plain integer. The range is checked before the cast, so
        // SetDuplicates receives a value from dupIgnore to dupError and nothing outside it.
        if (d < dupIgnore || d > dupError) throw Exception("Invalid Duplicates value " + std::to_string(d));
        self.SetDuplicates(static_cast<TDuplicates>(d));
      });
  Property<L>(
      c, "Sorted", [](L& self, NativeCall& call) { call.Result(self.Sorted()); },
      [](L& self, NativeCall& call) { self.SetSorted(call.Param<bool>(0)); });
  // The getter and the setter must be given the same member, or reading the property would not
  // return what was assigned to it.
  c.RegisterEventPropertyHelper(EventGetter(&L::OnChange), EventSetter(&L::OnChange), "OnChange");
  c.RegisterEventPropertyHelper(EventGetter(&L::OnChanging), EventSetter(&L::OnChanging), "OnChanging");
}

}  // namespace

// The flag goes to TStrings alone, because the file and stream members belong to the base class.
void BindStrings(TPSRuntimeClassImporter& x, bool streams) {
  BindTStrings(x.AddClass(TStrings::StaticClass()), streams);
  BindTStringList(x.AddClass(TStringList::StaticClass()));
}

}  // namespace brn::classes_binding
