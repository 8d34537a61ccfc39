#pragma once
// The built-in natives every executor binds (the functions the compiler declares to every script),
// grouped by file: strings and numbers as text, maths, containers and ordinals, variants and
// notification variants, the exception functions.
#include <string>
#include <string_view>

#include "engine/runtime/native_call.h"

namespace brn {

// Registers every built-in and the "intf" special import (TPSExec does this when created and in
// ResetNatives).
void RegisterBuiltins(TPSExec& exec);

void RegisterStringBuiltins(TPSExec& exec);
void RegisterMathBuiltins(TPSExec& exec);
void RegisterContainerBuiltins(TPSExec& exec);
void RegisterVariantBuiltins(TPSExec& exec);
void RegisterExceptionBuiltins(TPSExec& exec);

// Registers a built-in: a routine over the NativeCall view of the procedure's NativeDecl, without
// the generic handler's kind checks (the untyped built-ins take any kind).
void BindBuiltin(TPSExec& exec, std::string_view name, NativeRoutine routine);

// FloatToStr: fixed-point text with exactly twelve digits after ".", never locale-dependent;
// "Nan", "+Inf" and "-Inf" for the values that have no digits.
std::string FloatToText(long double value);
// StrToFloat: optional blanks, sign, digits with an optional "." part and exponent, blanks; false
// for anything else (and for values beyond the range of "Extended").
bool TextToFloat(std::string_view text, long double& value);

// The text functions the built-ins and their intrinsics (intrinsics.h) share: IntToStr, Pos (0
// where `sub` is empty or not found), Copy (1-based `from` and `count`, clipped to the text).
ScriptString DecimalString(std::int64_t value);
std::int32_t TextPos(std::string_view sub, std::string_view text);
std::string_view TextCopy(std::string_view text, std::int64_t from, std::int64_t count);

// Fails the call with erOutOfMemory when a text of `units` characters would pass the executor's
// data budget; true when it fits.
bool TextFits(NativeCall& call, std::int64_t units, std::size_t unitSize);

}  // namespace brn
