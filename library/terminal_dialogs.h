#pragma once
// The dialogs on a terminal, for runs without a display: messages on the output stream, prompts
// on the error stream, one answer line each from the input stream; end of input is Cancel.
#include <cstdio>

#include "library/dialogs.h"

namespace brn {

class TerminalDialogs final : public DialogProvider {
 public:
  TerminalDialogs(std::FILE* in, std::FILE* out, std::FILE* prompts) : in_(in), out_(out), prompts_(prompts) {}

  void Message(const std::string& text) override;
  std::int32_t Ask(const std::string& text) override;
  std::string Input(const std::string& caption, const std::string& title) override;
  bool UserPass(std::string& username, std::string& password) override;
  std::string Open(const std::string& title, const std::string& filter) override;
  std::string Save(const std::string& title, const std::string& filter, const std::string& defaultExt) override;
  std::int32_t Color(const std::string& title) override;

 private:
  void Prompt(const std::string& text);
  // One line without its line break; false at end of input before any character.
  bool ReadLine(std::string& line);
  // The same with echo switched off when the input is a terminal.
  bool ReadSecretLine(std::string& line);

  std::FILE* in_;
  std::FILE* out_;
  std::FILE* prompts_;
};

}  // namespace brn
