#pragma once
// Whole-file rewrites that never leave a half-written file: the new bytes go to a temporary file
// in the target's folder, are flushed to the disk and renamed over the target. A symbolic link is
// followed, so the file it points to is replaced and the link stays. An existing target keeps its
// permission bits; a new one gets 0666 less the umask.
#include <string>
#include <string_view>

namespace brn {

// On failure answers false with the system's text for the failure in `error`; the target is then
// as it was and no temporary file is left behind.
bool ReplaceFileContents(std::string_view path, std::string_view bytes, std::string& error);

// For tests: the next ReplaceFileContents fails with `errnoValue` after its temporary file is
// written and before the rename (0 switches it off).
void FailNextFileReplace(int errnoValue);

}  // namespace brn
