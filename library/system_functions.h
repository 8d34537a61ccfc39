#pragma once
// Names and folders of the system, waiting, and starting programs and documents.
#include <string>
#include <string_view>

namespace brn {

class NativeCall;

namespace sys {

// Starts cmdline + " " + params (split by the Windows rules, never through a shell); raises
// "Failed to execute <cmdline> : <errno>" when the program cannot start. The window type is
// accepted and has no effect on Linux.
void ShellRun(std::string_view cmdline, std::string_view params, bool wait);
// Hands a document or URL to the desktop's opener (xdg-open), "print" to lp when it is installed.
// With params and an executable document, the document itself is started with them. Reports
// nothing; an empty document does nothing.
void ShellVerb(std::string_view verb, std::string_view document, std::string_view params);
// The name of the temporary file made for strMakeTempFile, extension replaced; empty on failure.
std::string MakeTempFile(std::string_view extension);

}  // namespace sys

// Catalogue routines.
bool Native_strGetWindowsDirectory(NativeCall& call);
bool Native_strGetUserName(NativeCall& call);
bool Native_strGetComputerName(NativeCall& call);
bool Native_strMakeTempFile(NativeCall& call);
bool Native_strGetTempPath(NativeCall& call);
bool Native_ShellRun(NativeCall& call);
bool Native_ShellRunWait(NativeCall& call);
bool Native_ShellVerb(NativeCall& call);
bool Native_ShellVerbParams(NativeCall& call);
bool Native_shellOpen(NativeCall& call);
bool Native_Sleep(NativeCall& call);

}  // namespace brn
