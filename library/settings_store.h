#pragma once
// The per-user settings store: one INI file, <config>/brindle/user-settings.ini, where <config>
// is $XDG_CONFIG_HOME when it holds an absolute path and ~/.config otherwise. It stands where a
// per-user registry would: the section "Shell Folders" may name folders (its values win over the
// computed ones), and "Control Panel\Desktop" keeps the wallpaper values.
#include <cstdint>
#include <string>
#include <string_view>

namespace brn {

// The user's home folder: $HOME, or the password database's entry when HOME is not set.
std::string HomeDirectory();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string ConfigHome();
std::string SettingsStorePath();

inline constexpr std::string_view kShellFoldersSection = "Shell Folders";
inline constexpr std::string_view kDesktopSection = "Control Panel\\Desktop";

// A folder of the XDG user directories ("DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC", "PICTURES",
// "PUBLICSHARE", "TEMPLATES", "VIDEOS") from <config>/user-dirs.dirs; when the file does not set
// it, the usual folder under the home folder (Desktop, Documents, ...). Empty for other names.
std::string XdgUserDirectory(std::string_view name);

// A shell folder by its registry value name (Desktop, Personal, My Music, My Pictures, My Video,
// AppData, Local AppData, Templates, Startup, Fonts, ...), ignoring case: the store's value when it
// has one, else the folder it stands for on this system. Empty for a name it does not know.
std::string ShellFolder(std::string_view name);

// Writes the three wallpaper values: TileWallpaper "1" for style 1 and "0" otherwise,
// WallpaperStyle the style's decimal text, Wallpaper the file name. Throws Exception when the
// store cannot be written.
void StoreWallpaperSetting(std::string_view file, std::int32_t style);

}  // namespace brn
