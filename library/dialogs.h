#pragma once
// The catalogue's dialogs behind one interface: the terminal answers them when there is no
// display, the widget layer with windows, and tests directly.
#include <cstdint>
#include <string>

namespace brn {

class NativeCall;

class DialogProvider {
 public:
  static constexpr std::int32_t kYes = 6, kNo = 7, kCancel = 2;
  static constexpr std::int32_t kCancelColor = 0xFFFFFF;

  virtual ~DialogProvider() = default;
  virtual void Message(const std::string& text) = 0;
  // kYes, kNo or kCancel.
  virtual std::int32_t Ask(const std::string& text) = 0;
  // The text entered; empty on cancel.
  virtual std::string Input(const std::string& caption, const std::string& title) = 0;
  // False on cancel. The fields start with the values passed in.
  virtual bool UserPass(std::string& username, std::string& password) = 0;
  // The chosen path; empty on cancel. Save adds defaultExt to a name without an extension.
  virtual std::string Open(const std::string& title, const std::string& filter) = 0;
  virtual std::string Save(const std::string& title, const std::string& filter, const std::string& defaultExt) = 0;
  // A colour as red + green * 256 + blue * 65536; kCancelColor on cancel.
  virtual std::int32_t Color(const std::string& title) = 0;
};

// The provider the catalogue's dialogs use: the terminal one over the standard streams until
// another is installed. SetDialogProvider answers the previous one; null restores the terminal.
DialogProvider& Dialogs();
DialogProvider* SetDialogProvider(DialogProvider* provider);

// Catalogue routines.
bool Native_dlgMessage(NativeCall& call);  // also ShowMessage
bool Native_dlgAsk(NativeCall& call);
bool Native_dlgInput(NativeCall& call);
bool Native_dlgUserPass(NativeCall& call);
bool Native_dlgOpen(NativeCall& call);
bool Native_dlgSave(NativeCall& call);
bool Native_dlgColor(NativeCall& call);

}  // namespace brn
