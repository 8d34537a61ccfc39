#pragma once
// Taking file names apart as scripts written for Windows expect: "\" and "/" both delimit folders,
// ":" ends a drive. The functions work on the text only, except ShortPathName.
#include <string>
#include <string_view>

namespace brn {

class NativeCall;

namespace paths {

// Path with "\" appended when it is not empty and does not already end in "\".
std::string Backslash(std::string_view path);
std::string ExtractFilePath(std::string_view name);
std::string ExtractFileDir(std::string_view name);
std::string ExtractFileName(std::string_view name);
std::string ExtractFileExt(std::string_view name);
std::string ChangeFileExt(std::string_view name, std::string_view ext);
std::string ExtractFileDrive(std::string_view name);
// Linux has no short names: the path itself when it names something that exists, else empty.
std::string ShortPathName(std::string_view name);

// The folder name with one delimiter at its end: none added when it ends in "\" or "/"; else the
// delimiter it already uses, "\" when it holds none.
std::string WithDelimiter(std::string_view folder);

}  // namespace paths

// Catalogue routines.
bool Native_Backslash(NativeCall& call);
bool Native_strChangeFileExt(NativeCall& call);
bool Native_strExtractFilePath(NativeCall& call);
bool Native_strExtractShortPathName(NativeCall& call);
bool Native_strExtractFileDir(NativeCall& call);
bool Native_strExtractFileName(NativeCall& call);
bool Native_strExtractFileExt(NativeCall& call);
bool Native_strExtractFileDrive(NativeCall& call);

}  // namespace brn
