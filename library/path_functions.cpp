/*
 * Splits and joins file names as plain text, taking both "\" and "/" as path delimiters and ":" as
 * the end of a drive. Only ShortPathName asks the file system. The splitting functions rest on
 * LastDelimiter and ExtensionStart, so they agree on where the name part and the extension begin:
 * ExtractFilePath followed by ExtractFileName gives the whole name again. The script routines at
 * the end only convert parameters and results.
 */
#include "library/path_functions.h"

#include <sys/stat.h>

#include "engine/runtime/native_call.h"
#include "platform/system/paths.h"

namespace brn {
namespace paths {
namespace {

bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }
bool IsAnyDelimiter(char c) { return IsPathDelimiter(c) || c == ':'; }

// Index of the last path or drive delimiter, npos when there is none.
std::size_t LastDelimiter(std::string_view name) {
  // The test compares before it decrements, so index 0 is still examined and an empty name skips
  // the loop.
  for (std::size_t i = name.size(); i-- > 0;)
    if (IsAnyDelimiter(name[i])) return i;
  return std::string_view::npos;
}

// Index of the dot that begins the extension, npos when the name has none. A dot that is the
// first character of the name part does not begin one.
std::size_t ExtensionStart(std::string_view name) {
  const std::size_t delimiter = LastDelimiter(name);
  const std::size_t nameStart = delimiter == std::string_view::npos ? 0 : delimiter + 1;
  const std::size_t dot = name.rfind('.');
  // In "dir.d/file" the last dot is at 3 and the name part starts at 6, so the dot belongs to the
  // folder.
  if (dot == std::string_view::npos || dot < nameStart) return std::string_view::npos;
  // Neither ".profile" nor "/home/.profile" has an extension. The test for 0 comes first because
  // name[dot - 1] would otherwise reach before the text. Directly after a drive colon the dot does
  // count: "c:.txt" has the extension ".txt".
  if (dot == 0 || (dot == nameStart && IsPathDelimiter(name[dot - 1]))) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string Backslash(std::string_view path) {
  std::string result(path);
  // An empty path stays empty; a delimiter alone would turn it into the root.
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

std::string ExtractFilePath(std::string_view name) {
  const std::size_t i = LastDelimiter(name);
  return i == std::string_view::npos ? std::string() : std::string(name.substr(0, i + 1));
}

std::string ExtractFileDir(std::string_view name) {
  std::size_t i = LastDelimiter(name);
  if (i == std::string_view::npos) return {};
  // The delimiter is dropped unless the folder would lose its meaning without it: "C:\dir\file"
  // gives "C:\dir", but "C:\file" gives "C:\" and "\file" gives "\".
  if (i > 0 && IsPathDelimiter(name[i]) && !IsAnyDelimiter(name[i - 1])) return std::string(name.substr(0, i));
  return std::string(name.substr(0, i + 1));
}

std::string ExtractFileName(std::string_view name) {
  const std::size_t i = LastDelimiter(name);
  return std::string(i == std::string_view::npos ? name : name.substr(i + 1));
}

std::string ExtractFileExt(std::string_view name) {
  const std::size_t dot = ExtensionStart(name);
  // The extension includes its dot.
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

// The new extension is appended as given and must bring its own dot: "a.txt" with ".bak" becomes
// "a.bak", and an empty one just removes the old.
std::string ChangeFileExt(std::string_view name, std::string_view ext) {
  const std::size_t dot = ExtensionStart(name);
  std::string result(dot == std::string_view::npos ? name : name.substr(0, dot));
  result += ext;
  return result;
}

std::string ExtractFileDrive(std::string_view name) {
  // Any character before the colon is accepted as a drive.
  if (name.size() >= 2 && name[1] == ':') return std::string(name.substr(0, 2));
  if (name.size() >= 2 && IsPathDelimiter(name[0]) && IsPathDelimiter(name[1])) {
    // \\server\share: up to, not including, the delimiter after the share name.
    std::size_t i = 2;
    while (i < name.size() && !IsPathDelimiter(name[i])) ++i;  // server
    // Steps over the delimiter between server and share. "\\server\share\dir" gives
    // "\\server\share", and a name with no share comes back whole.
    if (i < name.size()) ++i;
    while (i < name.size() && !IsPathDelimiter(name[i])) ++i;  // share
    return std::string(name.substr(0, i));
  }
  return {};
}

std::string ShortPathName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return {};
  struct stat info {};
  // An existing file or folder is answered with the name exactly as given, a missing one with
  // empty text.
  return ::stat(ToSystemPath(name).c_str(), &info) == 0 ? std::string(name) : std::string();
}

std::string WithDelimiter(std::string_view folder) {
  std::string result(folder);
  if (result.empty() || IsPathDelimiter(result.back())) return result;
  // Follows the style already in use: "a/b" becomes "a/b/". A name with a backslash, or with no
  // delimiter at all, gets "\", so "a" becomes "a\".
  const bool slashOnly = result.find('/') != std::string::npos && result.find('\\') == std::string::npos;
  result += slashOnly ? '/' : '\\';
  return result;
}

}  // namespace paths

namespace {

std::string Text(const NativeCall& call, std::uint32_t i) { return call.Param<ScriptString>(i).str(); }

// Makes a script routine from a text function given at compile time; the parameter's temporary
// string outlives the call to F.
template <std::string (*F)(std::string_view)>
bool OneText(NativeCall& call) {
  call.Result(ScriptString(F(Text(call, 0))));
  return true;
}

}  // namespace

bool Native_Backslash(NativeCall& call) { return OneText<paths::Backslash>(call); }
bool Native_strExtractFilePath(NativeCall& call) { return OneText<paths::ExtractFilePath>(call); }
bool Native_strExtractShortPathName(NativeCall& call) { return OneText<paths::ShortPathName>(call); }
bool Native_strExtractFileDir(NativeCall& call) { return OneText<paths::ExtractFileDir>(call); }
bool Native_strExtractFileName(NativeCall& call) { return OneText<paths::ExtractFileName>(call); }
bool Native_strExtractFileExt(NativeCall& call) { return OneText<paths::ExtractFileExt>(call); }
bool Native_strExtractFileDrive(NativeCall& call) { return OneText<paths::ExtractFileDrive>(call); }
bool Native_strChangeFileExt(NativeCall& call) {
  call.Result(ScriptString(paths::ChangeFileExt(Text(call, 0), Text(call, 1))));
  return true;
}

}  // namespace brn
