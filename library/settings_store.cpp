/*
 * Finds the user's folders and keeps the wallpaper values, with one INI file as the store. A
 * folder lookup goes through layers: a value in the store, then a fixed table whose rows lead to
 * user-dirs.dirs or an XDG variable, then a usual folder under the home folder. No result is kept
 * between calls, so a changed variable or file takes effect at the next call. Writing the
 * wallpaper creates the folders first and then lets TBigIniFile rewrite the file.
 */
#include "library/settings_store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/uBigIni.h"
#include "platform/rtl/exception.h"
#include "platform/system/paths.h"

namespace brn {
namespace {

// Unset and empty variables both give an empty text, and the callers treat both as not set. The
// test is needed because a std::string must not be built from a null pointer.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, so bytes from 128 up have to
    // pass through unsigned char.
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
std::string BaseDirectory(const char* variable, const char* fallback) {
  const std::string value = Env(variable);
  if (!value.empty() && value.front() == '/') return value;
  // With HOME=/home/u and the fallback ".config" this gives "/home/u/.config"; a relative value of
  // the variable ends here as well.
  return HomeDirectory() + "/" + fallback;
}

struct UserDir {
  std::string_view name;     // as user-dirs.dirs spells it between XDG_ and _DIR
  std::string_view usual;    // the folder under home when the file does not set it
};
constexpr UserDir kUserDirs[] = {
    {"DESKTOP", "Desktop"},     {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"}, {"MUSIC", "Music"},
    {"PICTURES", "Pictures"},   {"PUBLICSHARE", "Public"},  {"TEMPLATES", "Templates"}, {"VIDEOS", "Videos"},
};

// The value of XDG_<name>_DIR in user-dirs.dirs: "$HOME/..." or an absolute path in double quotes,
// with "\" escaping the next character. Empty when the file or the line is missing or malformed.
std::string UserDirsValue(std::string_view name) {
  std::string bytes, error;
  bool missing = false;
  if (!ReadWholeFile(ConfigHome() + "/user-dirs.dirs", bytes, error, missing)) return {};
  // The opening quote is part of the key, so an unquoted value or a blank before "=" fails the
  // comparison below and its line is skipped.
  const std::string key = "XDG_" + std::string(name) + "_DIR=\"";
  std::string found;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A last line without a line break ends at the end of the text; start then lies past the end
    // and the loop stops.
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, key.size()) != key) continue;
    std::string value;
    bool closed = false;
    for (std::size_t i = key.size(); i < line.size(); ++i) {
      // The escaped character is taken as it is, so an escaped quote does not close the value.
      if (line[i] == '\\' && i + 1 < line.size()) value += line[++i];
      else if (line[i] == '"') {
        closed = true;
        break;
      } else value += line[i];
    }
    // A value without its closing quote is ignored and leaves an earlier valid line in force.
    if (!closed) continue;
    // "$HOME/Music" loses its first five characters and becomes "/home/u/Music" for the home
    // folder "/home/u". Other texts that do not start with "/" match no branch and leave found
    // unchanged.
    if (value == "$HOME") found = HomeDirectory();
    else if (value.rfind("$HOME/", 0) == 0) found = HomeDirectory() + value.substr(5);
    else if (!value.empty() && value.front() == '/') found = value;
    // The last valid line wins, as when the file is sourced by a shell.
  }
  while (found.size() > 1 && found.back() == '/') found.pop_back();
  return found;
}

}  // namespace

std::string HomeDirectory() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // getpwuid_r also returns 0 when the user has no entry and then sets result to null, so both are
  // tested. pw_dir points into buffer; the return copies it into a string before buffer is
  // destroyed.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/";
}

std::string ConfigHome() { return BaseDirectory("XDG_CONFIG_HOME", ".config"); }

std::string SettingsStorePath() { return ConfigHome() + "/brindle/user-settings.ini"; }

std::string XdgUserDirectory(std::string_view name) {
  for (const UserDir& dir : kUserDirs) {
    if (dir.name != name) continue;
    std::string value = UserDirsValue(name);
    return value.empty() ? HomeDirectory() + "/" + std::string(dir.usual) : value;
  }
  return {};
}

// The store is read anew on each call; a missing file simply has no values. A stored value is
// returned as written, without expanding "$HOME", and an empty one counts as not set.
std::string ShellFolder(std::string_view name) {
  try {
    TBigIniFile store(SettingsStorePath());
    std::string value = store.ReadString(kShellFoldersSection, name, "");
    if (!value.empty()) return value;
  } catch (const Exception&) {
    // An unreadable store holds no value; the folder is still known below.
  }
  struct Known {
    std::string_view name;
    std::string (*folder)();
  };
  // The lambdas capture nothing and so convert to plain function pointers: the table is built
  // once, while a folder is worked out only for the row that matches.
  static const Known kKnown[] = {
      {"Desktop", [] { return XdgUserDirectory("DESKTOP"); }},
      {"Personal", [] { return XdgUserDirectory("DOCUMENTS"); }},
      {"My Music", [] { return XdgUserDirectory("MUSIC"); }},
      {"My Pictures", [] { return XdgUserDirectory("PICTURES"); }},
      {"My Video", [] { return XdgUserDirectory("VIDEOS"); }},
      {"Templates", [] { return XdgUserDirectory("TEMPLATES"); }},
      {"{374DE290-123F-4565-9164-39C4925E467B}", [] { return XdgUserDirectory("DOWNLOAD"); }},
      {"AppData", [] { return ConfigHome(); }},
      {"Local AppData", [] { return BaseDirectory("XDG_DATA_HOME", ".local/share"); }},
      {"Cache", [] { return BaseDirectory("XDG_CACHE_HOME", ".cache"); }},
      {"Fonts", [] { return BaseDirectory("XDG_DATA_HOME", ".local/share") + "/fonts"; }},
      {"Programs", [] { return BaseDirectory("XDG_DATA_HOME", ".local/share") + "/applications"; }},
      {"Start Menu", [] { return BaseDirectory("XDG_DATA_HOME", ".local/share") + "/applications"; }},
      {"Startup", [] { return ConfigHome() + "/autostart"; }},
      {"Recent", [] { return BaseDirectory("XDG_DATA_HOME", ".local/share"); }},
  };
  for (const Known& known : kKnown)
    if (SameText(known.name, name)) return known.folder();
  return {};
}

void StoreWallpaperSetting(std::string_view file, std::int32_t style) {
  const std::string folder = ConfigHome() + "/brindle";
  // mkdir creates a single level, so the config folder has to come before "brindle" inside it.
  // EEXIST is the normal result once the folders are there; mode 0700 keeps new ones to the owner.
  if (::mkdir(ConfigHome().c_str(), 0700) != 0 && errno != EEXIST)
    throw Exception("Unable to create folder \"" + ConfigHome() + "\": " + std::strerror(errno));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw Exception("Unable to create folder \"" + folder + "\": " + std::strerror(errno));
  // Opening loads the present contents, so other sections and keys survive the rewrite.
  TBigIniFile store(SettingsStorePath());
  // Style 1 stores "1" and "1" for TileWallpaper and WallpaperStyle, style 2 stores "0" and "2".
  store.WriteString(kDesktopSection, "TileWallpaper", style == 1 ? "1" : "0");
  store.WriteString(kDesktopSection, "WallpaperStyle", std::to_string(style));
  store.WriteString(kDesktopSection, "Wallpaper", file);
  // The destructor of TBigIniFile swallows write errors, so the explicit call is what lets a
  // failure reach the caller.
  store.UpdateFile();
}

}  // namespace brn
