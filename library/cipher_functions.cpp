/*
 * Bridges four script functions to the native codecs by reading string arguments by position,
 * storing the result and answering true.
 */
#include "library/cipher_functions.h"

#include "library/base64.h"
#include "library/blowfish.h"

namespace brn {

bool bfEncrypt(NativeCall& call) {
  call.Result(ScriptString(BfEncrypt(call.Param<ScriptString>(0).view(), call.Param<ScriptString>(1).view())));
  return true;
}

bool bfDecrypt(NativeCall& call) {
  // Padding from encryption is not stripped: "abc" encrypted and decrypted comes back as 8 bytes,
  // the last five zero.
  call.Result(ScriptString(BfDecrypt(call.Param<ScriptString>(0).view(), call.Param<ScriptString>(1).view())));
  return true;
}

bool base64Encode(NativeCall& call) {
  call.Result(ScriptString(Base64Encode(call.Param<ScriptString>(0).view())));
  return true;
}

bool base64Decode(NativeCall& call) {
  call.Result(ScriptString(Base64Decode(call.Param<ScriptString>(0).view())));
  return true;
}

}  // namespace brn
