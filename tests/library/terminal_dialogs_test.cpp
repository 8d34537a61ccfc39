#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "library/terminal_dialogs.h"

namespace brn {
namespace {

// The terminal dialogs over a given input text, collecting what they print.
class Terminal {
 public:
  explicit Terminal(const std::string& input) : input_(input) {
    in_ = input_.empty() ? std::fopen("/dev/null", "r") : fmemopen(input_.data(), input_.size(), "r");
    out_ = open_memstream(&outText_, &outSize_);
    err_ = open_memstream(&errText_, &errSize_);
    dialogs_ = std::make_unique<TerminalDialogs>(in_, out_, err_);
  }
  ~Terminal() {
    std::fclose(in_);
    std::fclose(out_);
    std::fclose(err_);
    std::free(outText_);
    std::free(errText_);
  }
  TerminalDialogs& operator*() { return *dialogs_; }
  TerminalDialogs* operator->() { return dialogs_.get(); }
  std::string Out() {
    std::fflush(out_);
    return std::string(outText_, outSize_);
  }
  std::string Prompts() {
    std::fflush(err_);
    return std::string(errText_, errSize_);
  }

 private:
  std::string input_;
  std::FILE *in_, *out_, *err_;
  char *outText_ = nullptr, *errText_ = nullptr;
  std::size_t outSize_ = 0, errSize_ = 0;
  std::unique_ptr<TerminalDialogs> dialogs_;
};

TEST(TerminalDialogs, MessageGoesToOutputAndAskReadsOneLine) {
  Terminal t("");
  t->Message("hello\nworld");
  EXPECT_EQ(t.Out(), "hello\nworld\n");
  EXPECT_EQ(t.Prompts(), "");

  const std::pair<const char*, std::int32_t> answers[] = {
      {"y\n", 6},   {"YES\r\n", 6}, {"n\n", 7}, {"No", 7}, {"c\n", 2},
      {"maybe\n", 2}, {"\n", 2},      {"", 2},    {" y\n", 2},
  };
  for (const auto& [input, result] : answers) {
    Terminal a(input);
    EXPECT_EQ(a->Ask("Save?"), result) << input;
    EXPECT_EQ(a.Prompts(), "Save? [y/n/c]: ");
  }
}

TEST(TerminalDialogs, InputOpenSaveAndColor) {
  Terminal t("typed text\nreport\n/tmp/a.txt\nnotes\n");
  EXPECT_EQ(t->Input("Caption", "Title"), "typed text");
  EXPECT_EQ(t->Save("Save", "Text|*.txt", "txt"), "report.txt");
  EXPECT_EQ(t->Save("Save", "Text|*.txt", ".txt"), "/tmp/a.txt");
  EXPECT_EQ(t->Open("Open", "All|*.*"), "notes");
  EXPECT_EQ(t->Open("Open", "All|*.*"), "");  // end of input: cancel
  EXPECT_EQ(t->Input("C", "T"), "");
  EXPECT_EQ(t->Save("S", "F", "txt"), "");
  EXPECT_EQ(t->Color("Pick"), 0xFFFFFF);
  EXPECT_EQ(t.Prompts(),
            "Caption: Title: Save (Text|*.txt): Save (Text|*.txt): Open (All|*.*): Open (All|*.*): C: T: S (F): ");
  EXPECT_EQ(t.Out(), "");
}

TEST(TerminalDialogs, UserPassKeepsTheNameOnAnEmptyLineAndCancelsAtEndOfInput) {
  {
    Terminal t("\nsecret\n");
    std::string user = "me", pass = "old";
    EXPECT_TRUE(t->UserPass(user, pass));
    EXPECT_EQ(user, "me");
    EXPECT_EQ(pass, "secret");
    EXPECT_EQ(t.Prompts(), "Username [me]: Password: ");  // no echo handling off a terminal
  }
  {
    Terminal t("other\n\n");
    std::string user = "me", pass = "old";
    EXPECT_TRUE(t->UserPass(user, pass));
    EXPECT_EQ(user, "other");
    EXPECT_EQ(pass, "");
  }
  for (const char* input : {"", "name\n"}) {
    Terminal t(input);
    std::string user = "me", pass = "old";
    EXPECT_FALSE(t->UserPass(user, pass)) << input;
  }
}

}  // namespace
}  // namespace brn
