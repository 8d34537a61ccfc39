/*
 * Starts programs, passes documents to the desktop and answers questions about the system.
 * ShellRun and ShellVerb both build an argument list for StartProgram, but differ on failure:
 * ShellRun raises an exception, ShellVerb ignores the result. The Native_ functions mostly unpack
 * parameters and forward them; the three document routines all end in ShellVerb.
 */
#include "library/system_functions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/runtime/native_call.h"
#include "library/path_functions.h"
#include "platform/rtl/exception.h"
#include "platform/system/confinement.h"
#include "platform/system/paths.h"
#include "platform/system/process.h"
#include "platform/system/user_info.h"

namespace brn {
namespace sys {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string LowerText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Lower(c);
  return result;
}

// A URL keeps its text; a file name gets "/" delimiters, and "./" in front when it would
// otherwise read as an option of the program it is handed to.
std::string DocumentArgument(std::string_view document) {
  // substr stops at the end of the text, so a document shorter than seven characters is no error.
  // Lowering the case lets "MAILTO:" match too.
  if (document.find("://") != std::string_view::npos || LowerText(document.substr(0, 7)) == "mailto:")
    return std::string(document);
  std::string name = ToSystemPath(document);
  // A file called "-a.txt" is passed as "./-a.txt".
  if (!name.empty() && name[0] == '-') name = "./" + name;
  return name;
}

bool IsExecutableFile(const std::string& name) {
  struct stat info {};
  // Folders usually carry the execute permission as well, so access alone would accept them;
  // S_ISREG rules them out.
  return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(name.c_str(), X_OK) == 0;
}

}  // namespace

void ShellRun(std::string_view cmdline, std::string_view params, bool wait) {
  std::string line(cmdline);
  // Both texts are joined before splitting, so params "a b" gives two arguments unless it is
  // quoted.
  if (!params.empty()) {
    line += ' ';
    line += params;
  }
  std::vector<std::string> argv = SplitCommandLine(line);
  // Only the program name is converted to a system path; the arguments keep their backslashes.
  if (!argv.empty()) argv[0] = ToSystemPath(argv[0]);
  const int error = StartProgram(argv, wait);
  if (error != 0) throw Exception("Failed to execute " + std::string(cmdline) + " : " + std::to_string(error));
}

void ShellVerb(std::string_view verb, std::string_view document, std::string_view params) {
  // Program arguments are C strings, which a NUL would cut short.
  if (document.empty() || document.find('\0') != std::string_view::npos) return;
  const std::string name = DocumentArgument(document);
  const std::string action = LowerText(verb);
  if (action == "print") {
    const std::string lp = FindProgramOnPath("lp");
    if (!lp.empty()) StartProgram({lp, name}, false);
    return;
  }
  // An empty verb acts like "open"; a verb not listed here does nothing.
  if (action != "" && action != "open" && action != "edit" && action != "explore") return;
  // When the document is not executable, params are dropped and the document goes to xdg-open
  // below.
  if (!params.empty() && action != "explore" && IsExecutableFile(name)) {
    // The "x" holds the program's place, so all of params is split as arguments: "a b" gives x, a,
    // b. Putting the name in afterwards keeps one with blanks in one piece.
    std::vector<std::string> argv = SplitCommandLine("x " + std::string(params));
    // The "./" makes a bare name mean the file in the current folder, the one just tested, and not
    // a program on PATH.
    argv[0] = name.find('/') == std::string::npos ? "./" + name : name;
    StartProgram(argv, false);
    return;
  }
  StartProgram({"xdg-open", name}, false);
}

std::string MakeTempFile(std::string_view extension) {
  std::string error;
  const std::string created = CreatePrivateTempFile(error);
  // A failure stays an empty text, whatever the extension.
  if (created.empty()) return {};
  return paths::ChangeFileExt(created, extension);
}

}  // namespace sys

namespace {

std::string Text(const NativeCall& call, std::uint32_t i) { return call.Param<ScriptString>(i).str(); }

}  // namespace

bool Native_strGetWindowsDirectory(NativeCall& call) {
  call.Result(ScriptString());  // Linux has no such folder: the failure value
  return true;
}

bool Native_strGetUserName(NativeCall& call) {
  call.Result(ScriptString(CurrentUserName()));
  return true;
}

bool Native_strGetComputerName(NativeCall& call) {
  call.Result(ScriptString(ComputerName()));
  return true;
}

bool Native_strMakeTempFile(NativeCall& call) {
  call.Result(ScriptString(sys::MakeTempFile(Text(call, 0))));
  return true;
}

bool Native_strGetTempPath(NativeCall& call) {
  call.Result(ScriptString(TempFolder()));
  return true;
}

bool Native_ShellRun(NativeCall& call) {
  sys::ShellRun(Text(call, 0), Text(call, 1), false);
  return true;
}

bool Native_ShellRunWait(NativeCall& call) {
  sys::ShellRun(Text(call, 0), Text(call, 1), true);
  return true;
}

bool Native_ShellVerb(NativeCall& call) {
  sys::ShellVerb(Text(call, 0), Text(call, 1), {});
  return true;
}

bool Native_ShellVerbParams(NativeCall& call) {
  sys::ShellVerb(Text(call, 0), Text(call, 1), Text(call, 2));
  return true;
}

bool Native_shellOpen(NativeCall& call) {
  sys::ShellVerb("open", Text(call, 0), {});
  return true;
}

bool Native_Sleep(NativeCall& call) {
  const std::int32_t ms = call.Param<std::int32_t>(0);
  // Zero and negative times return at once, and so does every call when kConfined is set.
  if (ms > 0 && !kConfined) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

}  // namespace brn
