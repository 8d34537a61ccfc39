#include "library/settings_functions.h"

#include "library/desktop_adapter.h"
#include "library/settings_store.h"

namespace brn {

bool strReturnSystemDir(NativeCall& call) {
  call.Result(ScriptString(ShellFolder(call.Param<ScriptString>(0).view()) + "\\"));
  return true;
}

bool sysWallpaper(NativeCall& call) {
  const std::string file = call.Param<ScriptString>(0).str();
  const std::int32_t style = call.Param<std::int32_t>(1);
  try {
    StoreWallpaperSetting(file, style);
    CurrentDesktopAdapter().ApplyWallpaper(file, style);
  } catch (const std::exception&) {
    // The desktop setting reports nothing: a store that cannot be written changes nothing.
  }
  return true;
}

}  // namespace brn
