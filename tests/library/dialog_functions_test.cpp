/*
 * Runs one compiled script against a test provider and checks, in order, what the script displayed
 * and got back. SetDialogProvider installs the provider before the script runs. Each answer
 * returns to the script, which echoes it through dlgMessage, so questions, answers and changed var
 * parameters all end up in the same list of strings.
 */
#include <gtest/gtest.h>

#include "host/uRuntime.h"
#include "library/dialogs.h"

namespace brn {
namespace {

// Answers every dialog from the test and records what the script showed.
class ScriptedDialogs final : public DialogProvider {
 public:
  std::vector<std::string> shown;
  int userPassCalls = 0;

  void Message(const std::string& text) override { shown.push_back(text); }
  std::int32_t Ask(const std::string& text) override { return text == "yes?" ? kYes : kNo; }
  std::string Input(const std::string& caption, const std::string& title) override { return caption + "|" + title; }
  // The first call accepts and overwrites both fields. A later call changes the name but returns
  // false, which lets the test see what a cancelled dialog does to the script's variables.
  bool UserPass(std::string& username, std::string& password) override {
    shown.push_back("fields: " + username + "/" + password);
    if (++userPassCalls > 1) {
      username = "typed but cancelled";
      return false;
    }
    username = "alice";
    password = "s3cret";
    return true;
  }
  std::string Open(const std::string& title, const std::string& filter) override { return title + ":" + filter; }
  std::string Save(const std::string& title, const std::string& filter, const std::string& ext) override {
    return title + ":" + filter + ":" + ext;
  }
  // 0x123456 is 1193046 in decimal, the text IntToStr hands to the last dlgMessage.
  std::int32_t Color(const std::string&) override { return 0x123456; }
};

TEST(DialogFunctions, ScriptsReachTheInstalledProvider) {
  ScriptedDialogs dialogs;
  DialogProvider* previous = SetDialogProvider(&dialogs);
  TfrmRuntime host;
  host.sysScript().Script() = {
      "var u, p: String;",
      "begin",
      "  ShowMessage('shown');",
      "  dlgMessage(IntToStr(dlgAsk('yes?')) + ' ' + IntToStr(dlgAsk('no?')));",
      "  dlgMessage(dlgInput('Caption', 'Title'));",
      "  u := 'me'; p := 'old';",
      "  dlgUserPass(u, p);",
      "  dlgMessage(u + '/' + p);",
      "  dlgUserPass(u, p);",
      "  dlgMessage('[' + u + '/' + p + ']');",
      "  dlgMessage(dlgOpen('Open', 'Text|*.txt'));",
      "  dlgMessage(dlgSave('Save', 'All|*.*', 'txt'));",
      "  dlgMessage(IntToStr(dlgColor('Pick')));",
      "end.",
  };
  EXPECT_TRUE(host.sysScript().CompileScript()) << MessageTextOf(host.sysScript());
  EXPECT_TRUE(host.sysScript().RunCompiled());
  // The provider lives on this stack frame, so the previous one goes back before the test ends.
  // The checks above are EXPECT, not ASSERT, so a failure there still reaches this line.
  SetDialogProvider(previous);
  // "[/]" shows that a cancelled dlgUserPass leaves both variables empty: neither the earlier
  // "alice" nor the text typed before cancelling survives.
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"shown", "6 7", "Caption|Title", "fields: me/old", "alice/s3cret",
                                                     "fields: alice/s3cret", "[/]", "Open:Text|*.txt",
                                                     "Save:All|*.*:txt", "1193046"}));
}

}  // namespace
}  // namespace brn
