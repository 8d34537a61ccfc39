#pragma once
// File operations that must not lose data: a copy that never damages its destination on failure,
// a rename that never replaces, an append that keeps what the file held, and folder reading that
// tells links to folders apart. Paths may use "\" or "/".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brn {

// True when the path names a regular file (links followed).
bool IsExistingFile(std::string_view path);
// True when the path names a folder (links followed).
bool IsExistingFolder(std::string_view path);
// True when both paths name the same existing object (same device and inode, links followed).
bool IsSameObject(std::string_view a, std::string_view b);

// Copies a regular file. The bytes go to a new file beside the destination that then replaces it,
// so an existing destination is untouched when anything fails. False when the source cannot be
// read, is no regular file or is the destination itself (also through links), and on any read,
// write or close failure (the partial copy is removed). The copy gets the source's permission
// bits; with preserveTime also its access and modification times.
bool CopyFileReplacing(std::string_view source, std::string_view destination, bool preserveTime);

// Gives a file or folder a new name or place; never replaces an existing newName.
bool RenameNoReplace(std::string_view oldName, std::string_view newName);

// Appends bytes at the end of a file, creating it when missing. When the file is not empty and
// does not end in a line break, lineBreak is written first. False with the system's text in error.
bool AppendToFile(std::string_view path, std::string_view bytes, std::string_view lineBreak, std::string& error);

// One entry of a folder as a walk needs it. A link to a folder is Other (walks never follow one);
// a link to a file is File.
struct FolderEntry {
  enum Kind : std::uint8_t { File, Folder, Other };
  std::string name;
  Kind kind = Other;
};
// The entries of a folder except "." and "..", ordered by name. False when it cannot be read.
bool ReadFolder(std::string_view folder, std::vector<FolderEntry>& entries);
// Device and inode of a folder, for walks that must not visit one twice; false when unknown.
bool FolderIdentity(std::string_view folder, std::uint64_t& device, std::uint64_t& inode);

}  // namespace brn
