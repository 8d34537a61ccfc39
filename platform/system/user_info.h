#pragma once
// Who and where: the user's login name, the computer's name and the folders for temporary files.
#include <string>

namespace brn {

// The login name of the effective user from the password database ($USER when it has no entry);
// empty when neither is known.
std::string CurrentUserName();
// The computer's host name; empty when it cannot be read.
std::string ComputerName();
// The folder for temporary files: $TMPDIR when it names a folder, else /tmp, ending in "/".
std::string TempFolder();

// Creates a new, empty file named "~" + hexadecimal digits + ".tmp" with exclusive create and mode
// 0600 in a folder only this user can enter (mode 0700): under $XDG_RUNTIME_DIR when that is the
// user's own private folder, else under TempFolder(). Answers the full name, or empty with error
// set to the system's text when no file could be made.
std::string CreatePrivateTempFile(std::string& error);

}  // namespace brn
