// The catalogue's dialog routines: each asks the installed dialog provider.
#include <cstdio>

#include "engine/runtime/native_call.h"
#include "library/dialogs.h"
#include "library/terminal_dialogs.h"

namespace brn {
namespace {

// Not owned; while it is null, Dialogs() answers with the terminal provider.
DialogProvider* installed = nullptr;

std::string Text(const NativeCall& call, std::uint32_t i) { return call.Param<ScriptString>(i).str(); }

}  // namespace

DialogProvider& Dialogs() {
  // Built on the first call, whether or not another provider is installed by then, and kept until
  // the process ends.
  static TerminalDialogs terminal(stdin, stdout, stderr);
  return installed ? *installed : terminal;
}

// A caller can pass the answer back in later to undo its change; that also works for null, which
// stands for the terminal.
DialogProvider* SetDialogProvider(DialogProvider* provider) {
  DialogProvider* previous = installed;
  installed = provider;
  return previous;
}

bool Native_dlgMessage(NativeCall& call) {
  Dialogs().Message(Text(call, 0));
  return true;
}

bool Native_dlgAsk(NativeCall& call) {
  call.Result(Dialogs().Ask(Text(call, 0)));
  return true;
}

bool Native_dlgInput(NativeCall& call) {
  call.Result(ScriptString(Dialogs().Input(Text(call, 0), Text(call, 1))));
  return true;
}

// Parameters 0 and 1 serve both ways: the dialog starts with their values and the outcome is
// written back. On cancel both come back empty, not with the values the script passed in.
bool Native_dlgUserPass(NativeCall& call) {
  std::string username = Text(call, 0), password = Text(call, 1);
  if (!Dialogs().UserPass(username, password)) username.clear(), password.clear();
  call.SetParam(0, ScriptString(username));
  call.SetParam(1, ScriptString(password));
  return true;
}

bool Native_dlgOpen(NativeCall& call) {
  call.Result(ScriptString(Dialogs().Open(Text(call, 0), Text(call, 1))));
  return true;
}

bool Native_dlgSave(NativeCall& call) {
  call.Result(ScriptString(Dialogs().Save(Text(call, 0), Text(call, 1), Text(call, 2))));
  return true;
}

bool Native_dlgColor(NativeCall& call) {
  call.Result(Dialogs().Color(Text(call, 0)));
  return true;
}

}  // namespace brn
