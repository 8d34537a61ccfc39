#pragma once
// Whole-file writes that never destroy the old file: the new contents go to a temporary file in the
// same folder, are flushed to disk and then renamed over the target, which keeps its permission
// bits. On any failure the temporary file is removed and the target is left as it was.
#include <string>
#include <string_view>

namespace brn {

// Answers false and sets error to the system's text when the file could not be written.
bool ReplaceFileContents(std::string_view path, std::string_view bytes, std::string& error);

// For tests: makes the next ReplaceFileContents fail after part of the data went to the temporary
// file, as a full disk would.
void FailNextFileReplaceForTests();

}  // namespace brn
