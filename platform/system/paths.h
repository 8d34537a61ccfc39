#pragma once
// Scripts come from Windows and write paths with "\". Every file-system entry point accepts both
// "\" and "/" and hands the system a path with "/" only.
#include <string>
#include <string_view>

namespace brn {

std::string ToSystemPath(std::string_view path);

// Reads a whole file into bytes. On failure answers false and sets error to the system's text
// for the failure; missing is set when the file does not exist at all.
bool ReadWholeFile(std::string_view path, std::string& bytes, std::string& error, bool& missing);

}  // namespace brn
