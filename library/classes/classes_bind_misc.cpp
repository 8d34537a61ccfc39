// Run-time bindings of TBits, TParser and the collection classes.
#include "library/classes/classes_bind.h"
#include "platform/classes/bits.h"
#include "platform/classes/collection.h"
#include "platform/classes/parser.h"
#include "platform/classes/stream.h"

namespace brn::classes_binding {

// The lambdas here return nothing, which Invoke counts as success; a failure inside them can only
// surface as an exception.
void BindBits(TPSRuntimeClassImporter& x) {
  TPSRuntimeClass& c = x.AddClass(TBits::StaticClass());
  Method<TBits>(c, "OpenBit", [](TBits& self, NativeCall& call) { call.Result(self.OpenBit()); });
  // The index comes first and the value last, so the setter finds the new bit in parameter 1.
  Property<TBits>(
      c, "Bits", [](TBits& self, NativeCall& call) { call.Result(self.Bit(call.Param<std::int32_t>(0))); },
      [](TBits& self, NativeCall& call) { self.SetBit(call.Param<std::int32_t>(0), call.Param<bool>(1)); });
  // With no index, the value itself is parameter 0.
  Property<TBits>(
      c, "Size", [](TBits& self, NativeCall& call) { call.Result(self.Size()); },
      [](TBits& self, NativeCall& call) { self.SetSize(call.Param<std::int32_t>(0)); });
}

void BindParser(TPSRuntimeClassImporter& x) {
  using P = TParser;
  TPSRuntimeClass& c = x.AddClass(P::StaticClass());
  // A constructor has no object yet, so it is registered directly and not through Method, which
  // would look up Self.
  c.RegisterConstructor(
      [](const TClass&, NativeCall& call) -> TObject* {
        TStream* stream = nullptr;
        // A nil or freed stream has already raised the Null Pointer Exception at this point; the
        // null return only ends the call. Nil has to be refused because the parser takes the
        // stream by reference.
        if (!ObjectParam(call, 0, stream)) return nullptr;
        return new TParser(*stream);
      },
      "Create");
  // The character arrives as an integer and is cut to one byte, so 321 would be checked as 65,
  // 'A'.
  Method<P>(c, "CheckToken", [](P& self, NativeCall& call) { self.CheckToken(static_cast<char>(call.Param<std::int32_t>(0))); });
  Method<P>(c, "CheckTokenSymbol", [](P& self, NativeCall& call) { self.CheckTokenSymbol(call.Param<ScriptString>(0).view()); });
  Method<P>(c, "Error", [](P& self, NativeCall& call) { self.Error(call.Param<std::int32_t>(0)); });
  Method<P>(c, "ErrorStr", [](P& self, NativeCall& call) { self.ErrorStr(call.Param<ScriptString>(0).view()); });
  // Unlike its neighbours this lambda answers a bool, so that a failed stream parameter reaches
  // the executor as a failed call.
  Method<P>(c, "HexToBinary", [](P& self, NativeCall& call) {
    TStream* stream = nullptr;
    if (!ObjectParam(call, 0, stream)) return false;
    self.HexToBinary(*stream);
    return true;
  });
  // Goes through unsigned char so that a character above 127 reaches the script as 128 to 255;
  // byte 0xE9 gives 233, where a signed char would give -23.
  Method<P>(c, "NextToken", [](P& self, NativeCall& call) { call.Result(static_cast<std::int32_t>(static_cast<unsigned char>(self.NextToken()))); });
  Method<P>(c, "SourcePos", [](P& self, NativeCall& call) { call.Result(LongInt(self.SourcePos())); });
  Method<P>(c, "TokenComponentIdent", [](P& self, NativeCall& call) { call.Result(ScriptString(self.TokenComponentIdent())); });
  Method<P>(c, "TokenFloat", [](P& self, NativeCall& call) { call.Result(self.TokenFloat()); });
  // Keeps the low 32 bits only: a token value of 4294967295 reaches the script as -1.
  Method<P>(c, "TokenInt", [](P& self, NativeCall& call) { call.Result(LongInt(self.TokenInt())); });
  Method<P>(c, "TokenString", [](P& self, NativeCall& call) { call.Result(ScriptString(self.TokenString())); });
  Method<P>(c, "TokenSymbolIs", [](P& self, NativeCall& call) { call.Result(self.TokenSymbolIs(call.Param<ScriptString>(0).view())); });
  ReadOnlyProperty<P>(c, "SourceLine", [](P& self, NativeCall& call) { call.Result(self.SourceLine()); });
  ReadOnlyProperty<P>(c, "Token", [](P& self, NativeCall& call) {
    call.Result(static_cast<std::int32_t>(static_cast<unsigned char>(self.Token())));
  });
}

void BindCollections(TPSRuntimeClassImporter& x) {
  using C = TCollection;
  TPSRuntimeClass& c = x.AddClass(C::StaticClass());
  Method<C>(c, "Owner", [](C& self, NativeCall& call) { ObjectResult(call, self.Owner()); });
  Method<C>(c, "Add", [](C& self, NativeCall& call) { ObjectResult(call, self.Add()); });
  Method<C>(c, "BeginUpdate", [](C& self, NativeCall&) { self.BeginUpdate(); });
  Method<C>(c, "Clear", [](C& self, NativeCall&) { self.Clear(); });
  Method<C>(c, "EndUpdate", [](C& self, NativeCall&) { self.EndUpdate(); });
  // A null pointer from the lookup is written as nil by ObjectResult, so a script can test the
  // answer.
  Method<C>(c, "FindItemId", [](C& self, NativeCall& call) { ObjectResult(call, self.FindItemId(call.Param<std::int32_t>(0))); });
  Method<C>(c, "Insert", [](C& self, NativeCall& call) { ObjectResult(call, self.Insert(call.Param<std::int32_t>(0))); });
  ReadOnlyProperty<C>(c, "Count", [](C& self, NativeCall& call) { call.Result(self.Count()); });
  Property<C>(
      c, "Items", [](C& self, NativeCall& call) { ObjectResult(call, self.Items(call.Param<std::int32_t>(0))); },
      [](C& self, NativeCall& call) {
        TCollectionItem* value = nullptr;
        // The item is parameter 1, behind the index, and nil is let through to SetItem as a null
        // pointer. A freed object still fails the call before the collection is touched.
        if (!ObjectParam(call, 1, value, true)) return false;
        self.SetItem(call.Param<std::int32_t>(0), value);
        return true;
      });

  using I = TCollectionItem;
  TPSRuntimeClass& item = x.AddClass(I::StaticClass());
  item.RegisterConstructor(
      [](const TClass& cls, NativeCall& call) -> TObject* {
        TCollection* collection = nullptr;
        // Checked before anything is created, so a failure here leaves no half-made item to free.
        // Nil is allowed and makes an item with no collection given.
        if (!ObjectParam(call, 0, collection, true)) return nullptr;
        // Creates the class the call names, not a fixed TCollectionItem, so descendants are made
        // as themselves.
        TObject* made = cls.Create();
        auto* created = dynamic_cast<TCollectionItem*>(made);
        // Catches both a null from Create and an object that is not a collection item. The object
        // is deleted before the throw because nothing else holds it yet; deleting null does
        // nothing.
        if (!created) {
          delete made;
          throw Exception("Cannot create an instance of the abstract class " + cls.Name());
        }
        created->SetCollection(collection);
        return created;
      },
      "Create");
  // Nil is accepted by the setter and passed on as a null collection.
  Property<I>(
      item, "Collection", [](I& self, NativeCall& call) { ObjectResult(call, self.Collection()); },
      [](I& self, NativeCall& call) {
        TCollection* collection = nullptr;
        if (!ObjectParam(call, 0, collection, true)) return false;
        self.SetCollection(collection);
        return true;
      });
  ReadOnlyProperty<I>(item, "Id", [](I& self, NativeCall& call) { call.Result(self.Id()); });
  Property<I>(
      item, "Index", [](I& self, NativeCall& call) { call.Result(self.Index()); },
      [](I& self, NativeCall& call) { self.SetIndex(call.Param<std::int32_t>(0)); });
  Property<I>(
      item, "DisplayName", [](I& self, NativeCall& call) { call.Result(ScriptString(self.DisplayName())); },
      [](I& self, NativeCall& call) { self.SetDisplayName(call.Param<ScriptString>(0).str()); });

  // Registered with no members of its own.
  x.AddClass(TOwnedCollection::StaticClass());
}

}  // namespace brn::classes_binding
