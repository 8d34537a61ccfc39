#pragma once
// The catalogue's INI functions. Each call reads the file afresh through a TBigIniFile, performs
// one operation and writes the file back when the operation changed it; a file that cannot be
// read or written raises a script exception.
//
//   function iniReadString(const filename, section, variable, default : String) : String;
//   Procedure iniWriteString(const filename, section, variable, Value : String);
//   function iniReadInteger(const filename, section, variable : String; Default : Integer) : Integer;
//   Procedure iniWriteInteger(const filename, section, variable: String; Value : Integer);
//   Procedure iniWriteList(const filename, section : String; Var Lst : TStringList);
//   Procedure iniReadList(const filename, section : String; Default : string; var lst : TStringList);
//
// The list parameters arrive as object handles; a nil list is erNullPointerException, an object
// that is no string list ErTypeMismatch.
#include "engine/runtime/native_call.h"

namespace brn {

bool iniReadString(NativeCall& call);
bool iniWriteString(NativeCall& call);
bool iniReadInteger(NativeCall& call);
bool iniWriteInteger(NativeCall& call);
bool iniWriteList(NativeCall& call);
bool iniReadList(NativeCall& call);

}  // namespace brn
