/*
 * Carries out the dialogs as lines of text on three streams, which the caller owns and must keep
 * open as long as the object is used. A question flushes its prompt, then ReadLine flushes the
 * output stream before it waits, so earlier messages are visible by then. Save builds on Open, and
 * UserPass reads its second answer without echo.
 */
#include "library/terminal_dialogs.h"

#include <termios.h>
#include <unistd.h>

#include "library/path_functions.h"

namespace brn {
namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

}  // namespace

void TerminalDialogs::Prompt(const std::string& text) {
  std::fputs(text.c_str(), prompts_);
  std::fflush(prompts_);
}

bool TerminalDialogs::ReadLine(std::string& line) {
  line.clear();
  std::fflush(out_);
  // An int, since a char could not tell EOF from the byte 255.
  int c;
  // Tells an empty line, which returns true, from end of input. A last line without a line break
  // also returns true.
  bool any = false;
  while ((c = std::fgetc(in_)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool TerminalDialogs::ReadSecretLine(std::string& line) {
  const int fd = ::fileno(in_);
  termios saved {};
  // False for a pipe or a file, where there is no echo to switch off; saved is filled in only when
  // this is true.
  const bool terminal = fd >= 0 && ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    // Only echo goes, so line editing such as backspace still works. TCSAFLUSH also discards input
    // typed before the prompt.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  const bool read = ReadLine(line);
  // Runs after a failed read too, so echo comes back. The user's Enter was not shown, hence the
  // line break.
  if (terminal) {
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    Prompt("\n");
  }
  return read;
}

void TerminalDialogs::Message(const std::string& text) {
  std::fputs(text.c_str(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

std::int32_t TerminalDialogs::Ask(const std::string& text) {
  Prompt(text + " [y/n/c]: ");
  std::string answer;
  if (!ReadLine(answer)) return kCancel;
  answer = Lower(answer);
  if (answer == "y" || answer == "yes") return kYes;
  if (answer == "n" || answer == "no") return kNo;
  // An empty or unknown answer counts as Cancel; the question is not repeated.
  return kCancel;
}

std::string TerminalDialogs::Input(const std::string& caption, const std::string& title) {
  Prompt(caption + ": " + title + ": ");
  std::string answer;
  ReadLine(answer);
  return answer;
}

bool TerminalDialogs::UserPass(std::string& username, std::string& password) {
  Prompt("Username [" + username + "]: ");
  std::string name, secret;
  if (!ReadLine(name)) return false;
  Prompt("Password: ");
  if (!ReadSecretLine(secret)) return false;
  // Both values are set only after both reads succeed, so a cancelled dialog leaves the caller's
  // values alone. An empty name keeps the one shown in brackets.
  if (!name.empty()) username = name;
  password = secret;
  return true;
}

std::string TerminalDialogs::Open(const std::string& title, const std::string& filter) {
  Prompt(title + " (" + filter + "): ");
  std::string answer;
  ReadLine(answer);
  return answer;
}

std::string TerminalDialogs::Save(const std::string& title, const std::string& filter, const std::string& defaultExt) {
  std::string answer = Open(title, filter);
  // With the default "txt" or ".txt", "report" becomes "report.txt"; "report.doc" stays, and so
  // does "folder/", which has no file name.
  if (!answer.empty() && !defaultExt.empty() && paths::ExtractFileExt(answer).empty() &&
      !paths::ExtractFileName(answer).empty())
    answer += (defaultExt[0] == '.' ? "" : ".") + defaultExt;
  return answer;
}

// Cancels at once, without a prompt and without using up a line of input.
std::int32_t TerminalDialogs::Color(const std::string& /*title*/) { return kCancelColor; }

}  // namespace brn
