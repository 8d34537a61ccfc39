/*
 * Implements the file and folder routines on POSIX calls and the platform's file helpers, with
 * thin wrappers below that unpack the script's parameters. Names go through ToSystemPath before
 * they reach a system call made here. Listing and folder copying share one walker, Walk, which
 * reports files through a callback and lets a second callback decide which folders to enter. Most
 * failures come back as false, while an empty name in DirForce and a failed log write raise an
 * exception.
 */
#include "library/file_functions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <utility>

#include "engine/runtime/native_call.h"
#include "library/path_functions.h"
#include "platform/rtl/exception.h"
#include "platform/system/file_ops.h"
#include "platform/system/paths.h"
#include "platform/system/wildcard.h"

namespace brn {
namespace files {
namespace {

// A NUL inside the name would end it early at c_str(), and the system call would then act on a
// different file.
bool Usable(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

// One folder being read by a walk: its name with the delimiter, its entries, the next to look at.
struct WalkFrame {
  std::string prefix;
  std::vector<FolderEntry> entries;
  std::size_t next = 0;
};

// Walks a tree depth-first in name order: onFile for each file entry, descending into folder
// entries for which descend answers true, before the next entry. Never follows links to folders
// and never enters the same folder twice. False when a folder cannot be read.
template <typename OnFile, typename Descend>
bool Walk(const std::string& top, OnFile onFile, Descend descend) {
  // Device and inode together identify a folder, whatever name it was reached by.
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited;
  std::vector<WalkFrame> stack;
  auto enter = [&](std::string prefix) {
    std::uint64_t device = 0, inode = 0;
    // A folder seen before counts as success and is passed over. When its identity cannot be found
    // out, the folder is read without this check.
    if (FolderIdentity(prefix, device, inode) && !visited.insert({device, inode}).second) return true;
    WalkFrame frame;
    frame.prefix = std::move(prefix);
    if (!ReadFolder(frame.prefix, frame.entries)) return false;
    stack.push_back(std::move(frame));
    return true;
  };
  if (!enter(top)) return false;
  while (!stack.empty()) {
    // Both frame and entry refer to memory held by the stack. Entering a folder pushes a new frame
    // and may move the others, so neither may be used after the call to enter.
    WalkFrame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before the descent, so that the walk resumes with the following entry
    // once the subfolder's frame is popped.
    const FolderEntry& entry = frame.entries[frame.next++];
    if (entry.kind == FolderEntry::File) {
      onFile(frame.prefix, entry.name);
    } else if (entry.kind == FolderEntry::Folder && descend(entry.name)) {
      if (!enter(paths::WithDelimiter(frame.prefix + entry.name))) return false;
    }
  }
  return true;
}

// Stops at one character, so the root "/" stays as it is.
std::string WithoutTrailingDelimiters(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

}  // namespace

bool FileExists(std::string_view name) { return IsExistingFile(name); }

bool FileDelete(std::string_view name) { return Usable(name) && ::unlink(ToSystemPath(name).c_str()) == 0; }

bool DirCreate(std::string_view dir) { return Usable(dir) && ::mkdir(ToSystemPath(dir).c_str(), 0777) == 0; }

bool DirRemove(std::string_view dir) { return Usable(dir) && ::rmdir(ToSystemPath(dir).c_str()) == 0; }

bool DirForce(std::string_view dir) {
  // Only the empty name raises; a name with a NUL inside answers false.
  if (dir.empty()) throw Exception("Cannot create empty directory");
  if (!Usable(dir)) return false;
  const std::string path = ToSystemPath(dir);
  // Each level from the root downwards.
  for (std::size_t at = path.find('/', 1); ; at = path.find('/', at + 1)) {
    // For "/a/b/c" the levels are "/a", "/a/b" and "/a/b/c". The search starts at index 1 so that
    // the leading slash makes no level of its own, and at npos substr takes the whole path as the
    // last level.
    const std::string level = path.substr(0, at);
    // The result of mkdir is not looked at. The check after the loop decides, so a level that
    // another process creates in the meantime does no harm.
    if (!level.empty() && level.back() != '/' && !IsExistingFolder(level)) ::mkdir(level.c_str(), 0777);
    if (at == std::string::npos) break;
  }
  return IsExistingFolder(path);
}

void FileLog(std::string_view name, std::string_view stamp, std::string_view entry) {
  std::string line(stamp);
  line += " - ";
  line += entry;
  line += "\r\n";
  std::string error;
  if (!AppendToFile(name, line, "\r\n", error))
    throw Exception("Cannot write file \"" + std::string(name) + "\": " + error);
}

bool ListFiles(std::string_view folder, std::string_view filter, bool recurse, std::vector<std::string>& found) {
  if (!Usable(folder)) return false;
  return Walk(
      paths::WithDelimiter(folder),
      [&](const std::string& prefix, const std::string& name) {
        // The filter sees the bare name, without the folder; the full name is what gets stored.
        if (MatchesWildcard(filter, name)) found.push_back(prefix + name);
      },
      [&](const std::string& name) { return recurse && MatchesWildcard(filter, name); });
}

void DirCopy(std::string_view source, std::string_view destination) {
  if (!Usable(source) || !Usable(destination)) return;
  // Copying a folder onto itself would replace each file with itself, so that case ends here.
  if (!IsExistingFolder(source) || IsSameObject(source, destination)) return;
  const std::string from = WithoutTrailingDelimiters(ToSystemPath(source));
  const std::string to = WithoutTrailingDelimiters(ToSystemPath(destination));
  // Everything is collected before the first copy, so a destination inside the source is not
  // walked again.
  std::vector<std::string> relative;
  // The length to cut from each full name to make it relative. For the source "/data" it is 6,
  // which turns "/data/x/y.txt" into "x/y.txt"; for the root "/" it is 1.
  const std::size_t skip = from.size() + (from.back() == '/' ? 0 : 1);
  Walk(
      from + (from.back() == '/' ? "" : "/"),
      [&](const std::string& prefix, const std::string& name) { relative.push_back((prefix + name).substr(skip)); },
      [](const std::string&) { return true; });
  // Only files were collected, so a source folder with no file anywhere below it is not created at
  // the destination.
  for (const std::string& rel : relative) {
    const std::string target = to + (to.back() == '/' ? "" : "/") + rel;
    const std::size_t slash = target.rfind('/');
    // The target's folder is created when the first file needs it. If that fails, this file is
    // skipped and the loop goes on with the next.
    if (slash != std::string::npos && slash > 0 && !IsExistingFolder(target.substr(0, slash)) &&
        !DirForce(target.substr(0, slash)))
      continue;
    CopyFileReplacing(from + "/" + rel, target, true);
  }
}

}  // namespace files

namespace {

std::string Text(const NativeCall& call, std::uint32_t i) { return call.Param<ScriptString>(i).str(); }

// The function is a template argument, so each instance is a plain routine without state. The
// temporary string from Text lives until F has returned, which keeps the view valid.
template <bool (*F)(std::string_view)>
bool OneName(NativeCall& call) {
  call.Result(F(Text(call, 0)));
  return true;
}

}  // namespace

bool Native_fileExists(NativeCall& call) { return OneName<files::FileExists>(call); }
bool Native_fileDelete(NativeCall& call) { return OneName<files::FileDelete>(call); }
bool Native_dirCreate(NativeCall& call) { return OneName<files::DirCreate>(call); }
bool Native_dirForce(NativeCall& call) { return OneName<files::DirForce>(call); }
bool Native_dirRemove(NativeCall& call) { return OneName<files::DirRemove>(call); }

bool Native_fileRename(NativeCall& call) {
  call.Result(RenameNoReplace(Text(call, 0), Text(call, 1)));
  return true;
}

bool Native_fileCopy(NativeCall& call) {
  call.Result(CopyFileReplacing(Text(call, 0), Text(call, 1), call.Param<bool>(2)));
  return true;
}

bool Native_dirCopy(NativeCall& call) {
  files::DirCopy(Text(call, 0), Text(call, 1));
  return true;
}

}  // namespace brn
