#pragma once
// How the desktop is told about a new wallpaper. The default adapter runs the desktop's own
// setting command (gsettings) with an argument vector, never through a shell, and stays silent
// when the command is missing or fails; tests install a stub.
#include <cstdint>
#include <string>
#include <vector>

namespace brn {

class DesktopAdapter {
 public:
  virtual ~DesktopAdapter() = default;
  // `file` is the wallpaper as the script gave it; `style` one of the wp_ numbers or any other.
  virtual void ApplyWallpaper(const std::string& file, std::int32_t style) = 0;
};

// The adapter sysWallpaper uses; SetDesktopAdapter(nullptr) brings back the default. The caller
// keeps an adapter it installs alive while it is installed.
DesktopAdapter& CurrentDesktopAdapter();
void SetDesktopAdapter(DesktopAdapter* adapter);

// The argument vectors the default adapter runs for a wallpaper: the picture's file URI (an
// absolute path, "\" read as "/", percent-encoded) for the light and dark variants, and the
// picture option of the style (0 centered, 1 wallpaper, 2 stretched, 6 scaled, 10 zoom; other
// styles leave the option alone). An empty file switches the picture off.
std::vector<std::vector<std::string>> GsettingsWallpaperCommands(const std::string& file, std::int32_t style);

}  // namespace brn
