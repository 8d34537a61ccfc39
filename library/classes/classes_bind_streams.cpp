// Run-time bindings of the stream classes. The buffer members take a script string and a Count:
// the count is cut to the string's length (never below 0), so no member reads or writes past the
// string; Read and ReadBuffer fill a private copy of the string, which the script's value
// parameter does not give back.
#include <algorithm>
#include <vector>

#include "library/classes/classes_bind.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/stream.h"
#include "platform/system/confinement.h"

namespace brn::classes_binding {

namespace {

// Reads the Count argument at position 1, so it fits members declared as (Buffer, Count). The
// comparison is done in 64 bits to cover both the signed count and the string size. With a 4-byte
// string, a Count of 10 gives 4 and a Count of -3 gives 0.
std::int64_t Clamped(NativeCall& call, const ScriptString& buffer) {
  return std::clamp<std::int64_t>(call.Param<std::int32_t>(1), 0, static_cast<std::int64_t>(buffer.size()));
}

void BindTStream(TPSRuntimeClass& c) {
  using S = TStream;
  Method<S>(c, "Read", [](S& self, NativeCall& call) {
    ScriptString buffer = call.Param<ScriptString>(0);
    const std::int64_t count = Clamped(call, buffer);
    // A count of 0, from an empty string or a Count of 0 or less, skips the stream and reports 0
    // bytes read.
    call.Result(LongInt(count ? self.Read(buffer.MutableData(), count) : 0));
  });
  Method<S>(c, "Write", [](S& self, NativeCall& call) {
    const ScriptString buffer = call.Param<ScriptString>(0);
    call.Result(LongInt(self.Write(buffer.data(), Clamped(call, buffer))));
  });
  Method<S>(c, "Seek", [](S& self, NativeCall& call) {
    // The offset is signed, so a script can move backwards from the current position or the end.
    // The origin is declared as Word and is cut to 16 bits, so 65537 would arrive as 1.
    call.Result(LongInt(self.Seek(call.Param<std::int32_t>(0), static_cast<std::uint16_t>(call.Param<std::uint32_t>(1)))));
  });
  Method<S>(c, "ReadBuffer", [](S& self, NativeCall& call) {
    ScriptString buffer = call.Param<ScriptString>(0);
    const std::int64_t count = Clamped(call, buffer);
    // As in Read, a zero count does not reach the stream. There is no result to set, since
    // ReadBuffer is declared as a procedure.
    if (count) self.ReadBuffer(buffer.MutableData(), count);
  });
  Method<S>(c, "WriteBuffer", [](S& self, NativeCall& call) {
    const ScriptString buffer = call.Param<ScriptString>(0);
    self.WriteBuffer(buffer.data(), Clamped(call, buffer));
  });
  Method<S>(c, "CopyFrom", [](S& self, NativeCall& call) {
    S* source = nullptr;
    // Without the nil flag the source must be a real object, because it is dereferenced on the
    // next line. On false no result is set. Count goes to the stream as given, since no script
    // string limits it here.
    if (!ObjectParam(call, 0, source)) return false;
    call.Result(LongInt(self.CopyFrom(*source, call.Param<std::int32_t>(1))));
    return true;
  });
  // Position and Size are written from a signed 32-bit value, so 2147483647 is the largest a
  // script can set.
  Property<S>(
      c, "Position", [](S& self, NativeCall& call) { call.Result(LongInt(self.Position())); },
      [](S& self, NativeCall& call) { self.SetPosition(call.Param<std::int32_t>(0)); });
  Property<S>(
      c, "Size", [](S& self, NativeCall& call) { call.Result(LongInt(self.Size())); },
      [](S& self, NativeCall& call) { self.SetSize(call.Param<std::int32_t>(0)); });
}

// Saving is bound on the base class and loading on TMemoryStream, matching how the members are
// declared to the compiler. Members that take a stream refuse nil, because they dereference it.
void BindMemoryStreams(TPSRuntimeClassImporter& x) {
  using C = TCustomMemoryStream;
  TPSRuntimeClass& custom = x.AddClass(C::StaticClass());
  Method<C>(custom, "SaveToStream", [](C& self, NativeCall& call) {
    TStream* stream = nullptr;
    if (!ObjectParam(call, 0, stream)) return false;
    self.SaveToStream(*stream);
    return true;
  });
  Method<C>(custom, "SaveToFile", [](C& self, NativeCall& call) { self.SaveToFile(call.Param<ScriptString>(0).view()); });

  using M = TMemoryStream;
  TPSRuntimeClass& memory = x.AddClass(M::StaticClass());
  Method<M>(memory, "Clear", [](M& self, NativeCall&) { self.Clear(); });
  Method<M>(memory, "LoadFromStream", [](M& self, NativeCall& call) {
    TStream* stream = nullptr;
    if (!ObjectParam(call, 0, stream)) return false;
    self.LoadFromStream(*stream);
    return true;
  });
  Method<M>(memory, "LoadFromFile", [](M& self, NativeCall& call) { self.LoadFromFile(call.Param<ScriptString>(0).view()); });
  Method<M>(memory, "SetSize", [](M& self, NativeCall& call) { self.SetSize(call.Param<std::int32_t>(0)); });

  TPSRuntimeClass& resource = x.AddClass(TResourceStream::StaticClass());
  // The script passes (Instance, ResName, ResType), but the name at position 1 is the only
  // argument read. The class argument is ignored as well: the result is a TResourceStream whatever
  // cls says.
  resource.RegisterConstructor(
      [](const TClass&, NativeCall& call) -> TObject* { return new TResourceStream(call.Param<ScriptString>(1).view()); },
      "Create");
  resource.RegisterConstructor(
      [](const TClass&, NativeCall& call) -> TObject* {
        // A numeric id becomes a name with a leading #, so id 101 opens "#101" through the same
        // constructor as a named resource.
        return new TResourceStream("#" + std::to_string(call.Param<std::int32_t>(1)));
      },
      "CreateFromId");
}

}  // namespace

// Adds the stream classes with TStream first. Pass the compiler's declaration step a matching
// streams setting, since these entries serve the classes it declares when streams are on.
void BindStreams(TPSRuntimeClassImporter& x) {
  BindTStream(x.AddClass(TStream::StaticClass()));

  TPSRuntimeClass& handle = x.AddClass(THandleStream::StaticClass());
  handle.RegisterConstructor(
      [](const TClass&, NativeCall& call) -> TObject* {
        // The choice is made at compile time: with kConfined set, the constructor gives null
        // before its argument is even read.
        if constexpr (kConfined) return nullptr;  // a descriptor of the process itself
        return new THandleStream(call.Param<std::int32_t>(0));
      },
      "Create");
  ReadOnlyProperty<THandleStream>(handle, "Handle",
                                  [](THandleStream& self, NativeCall& call) { call.Result(self.Handle()); });

  x.AddClass(TFileStream::StaticClass())
      .RegisterConstructor(
          [](const TClass&, NativeCall& call) -> TObject* {
            // The mode is cut to 16 bits, which keeps fmCreate (65535) intact. Open and share
            // values combine by addition: fmOpenReadWrite 2 plus fmShareDenyNone 64 arrives as 66.
            return new TFileStream(call.Param<ScriptString>(0).view(),
                                   static_cast<std::uint16_t>(call.Param<std::uint32_t>(1)));
          },
          "Create");
  x.AddClass(TStringStream::StaticClass())
      .RegisterConstructor(
          [](const TClass&, NativeCall& call) -> TObject* {
            // The temporary script string lives to the end of this expression, so its view is
            // valid while the constructor runs and no longer.
            return new TStringStream(call.Param<ScriptString>(0).view());
          },
          "Create");
  BindMemoryStreams(x);
}

}  // namespace brn::classes_binding
