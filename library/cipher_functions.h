#pragma once
// The catalogue's cipher and encoding functions.
//
//   function bfEncrypt(str, password: string): string;
//   function bfDecrypt(str, password: string): string;
//   function base64Encode(const s:string):String;
//   function base64Decode(const s:string):String;
#include "engine/runtime/native_call.h"

namespace brn {

bool bfEncrypt(NativeCall& call);
bool bfDecrypt(NativeCall& call);
bool base64Encode(NativeCall& call);
bool base64Decode(NativeCall& call);

}  // namespace brn
