#pragma once
// The catalogue's functions over the per-user settings store.
//
//   function strReturnSystemDir(const DirName : String) : String;
//     the named shell folder with "\" appended; just "\" for a name that is not known
//   procedure sysWallpaper(const Filename : String; const style : Integer);
//     stores the wallpaper values and tells the desktop; any failure is silent
#include "engine/runtime/native_call.h"

namespace brn {

bool strReturnSystemDir(NativeCall& call);
bool sysWallpaper(NativeCall& call);

}  // namespace brn
