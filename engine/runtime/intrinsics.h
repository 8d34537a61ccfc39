#pragma once
// Built-in natives the loop may run without calling them. Where a checked frame calls one of
// these with its arguments and its result at places known at load (exec_verify.cpp), the call
// and the pushes and pops around it are one step that computes the result in place; the native
// registered under the name must then compute exactly what RunIntrinsic does, which is why only
// the built-ins mark themselves (TPSExec::MarkIntrinsic) and a host's own native of the same name
// is called as any other.
#include <cstdint>
#include <string_view>

#include "engine/util/base_types.h"

namespace brn {

enum class NativeIntrinsic : std::uint8_t {
  None,
  Length,    // LENGTH of a "String": an "S32"
  IntToStr,  // INTTOSTR and INT64TOSTR of an "S64": a "String"
  Pos,       // POS of a "String" in a "String": an "S32"
  Copy,      // COPY of a "String" from an "S32" for an "S32": a "String"
};

// What a call of an intrinsic takes: the NativeDecl the procedure must have (a result, then each
// parameter by value), the result's base type and the parameters' in declaration order.
struct IntrinsicShape {
  std::string_view decl;
  BaseType result;
  BaseType params[3];
  // The number of parameters: one per byte of the NativeDecl behind its result flag.
  std::uint32_t Count() const noexcept { return decl.empty() ? 0 : static_cast<std::uint32_t>(decl.size() - 1); }
};
const IntrinsicShape& IntrinsicShapeOf(NativeIntrinsic which) noexcept;

// Computes the intrinsic's result from the parameters' values (`params[i]`, in declaration order)
// into `result`, a value of the result type. May throw std::bad_alloc.
void RunIntrinsic(NativeIntrinsic which, void* result, void* const* params);

}  // namespace brn
