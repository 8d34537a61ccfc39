#pragma once
// Files and folders: existence, copy, rename, delete, the time-stamped log, listing and the
// folder functions. Names may use "\" or "/".
#include <string>
#include <string_view>
#include <vector>

namespace brn {

class NativeCall;

namespace files {

bool FileExists(std::string_view name);
bool FileDelete(std::string_view name);
bool DirCreate(std::string_view dir);
bool DirRemove(std::string_view dir);
// Creates every missing level; raises "Cannot create empty directory" for an empty name.
bool DirForce(std::string_view dir);

// Appends "<stamp> - <entry>" and CR LF to a log file, creating it; raises with the system's text
// when the file cannot be written.
void FileLog(std::string_view name, std::string_view stamp, std::string_view entry);

// The matching files of a folder as the script's fileList finds them: full names (folder plus
// delimiter plus name) in name order, descending (with Recurse) into the folders whose own names
// match the filter before going on. Links to folders are never followed. False when the folder
// name is empty or a folder cannot be read; found stays as far as it got.
bool ListFiles(std::string_view folder, std::string_view filter, bool recurse, std::vector<std::string>& found);

// Copies every file below source to the same place below destination, creating folders as needed
// and keeping modification times; files that cannot be copied are skipped. Does nothing when a
// name is empty, source is no folder or both name the same folder.
void DirCopy(std::string_view source, std::string_view destination);

}  // namespace files

// Catalogue routines.
bool Native_fileExists(NativeCall& call);
bool Native_fileDelete(NativeCall& call);
bool Native_fileRename(NativeCall& call);
bool Native_fileCopy(NativeCall& call);
bool Native_dirCreate(NativeCall& call);
bool Native_dirForce(NativeCall& call);
bool Native_dirRemove(NativeCall& call);
bool Native_dirCopy(NativeCall& call);

}  // namespace brn
