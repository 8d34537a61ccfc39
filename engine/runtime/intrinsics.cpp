// The built-ins the loop runs in place of their calls: what each computes, through the same
// functions as the natives (builtins_strings.cpp, builtins_containers.cpp).
#include "engine/runtime/intrinsics.h"

#include "engine/runtime/builtins.h"

namespace brn {

const IntrinsicShape& IntrinsicShapeOf(NativeIntrinsic which) noexcept {
  static const IntrinsicShape kShapes[] = {
      {{}, btReturnAddress, {}},
      {std::string_view("\x01\x00", 2), btS32, {btString}},
      {std::string_view("\x01\x00", 2), btString, {btS64}},
      {std::string_view("\x01\x00\x00", 3), btS32, {btString, btString}},
      {std::string_view("\x01\x00\x00\x00", 4), btString, {btString, btS32, btS32}},
  };
  const auto n = static_cast<std::size_t>(which);
  return kShapes[n < std::size(kShapes) ? n : 0];
}

void RunIntrinsic(NativeIntrinsic which, void* result, void* const* params) {
  auto text = [&](int i) { return As<ScriptString>(params[i]).view(); };
  auto s32 = [&](int i) { return As<std::int32_t>(params[i]); };
  switch (which) {
    case NativeIntrinsic::Length: As<std::int32_t>(result) = static_cast<std::int32_t>(text(0).size()); return;
    case NativeIntrinsic::IntToStr: As<ScriptString>(result) = DecimalString(As<std::int64_t>(params[0])); return;
    case NativeIntrinsic::Pos: As<std::int32_t>(result) = TextPos(text(0), text(1)); return;
    case NativeIntrinsic::Copy: {
      // Made whole before it replaces the result, which may be the text it is copied from.
      ScriptString copy(TextCopy(text(0), s32(1), s32(2)));
      As<ScriptString>(result) = std::move(copy);
      return;
    }
    case NativeIntrinsic::None: return;
  }
}

}  // namespace brn
