#pragma once
// The host the script target and the seed writer compile with: the real host with its whole
// library, plus the two output routines the test scripts call (their output is dropped). The fuzz
// build confines the platform layer (platform/system/confinement.h): every path lies in a scratch
// folder and no program starts; ConfineProcess points the user's folders there too, caps file
// sizes and answers every dialog with Cancel, so nothing waits for a person.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "host/uRuntime.h"
#include "library/dialogs.h"
#include "platform/system/confinement.h"

namespace brn::fuzz {

class CancelDialogs final : public DialogProvider {
 public:
  void Message(const std::string&) override {}
  std::int32_t Ask(const std::string&) override { return kCancel; }
  std::string Input(const std::string&, const std::string&) override { return {}; }
  bool UserPass(std::string& username, std::string& password) override {
    username.clear();
    password.clear();
    return false;
  }
  std::string Open(const std::string&, const std::string&) override { return {}; }
  std::string Save(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::int32_t Color(const std::string&) override { return kCancelColor; }
};

// Once per process, before the first input.
inline void ConfineProcess() {
  static_assert(kConfined, "the fuzz targets need the confined build (BRN_FUZZ=ON)");
  const std::string& scratch = ScratchFolder();
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) ::setenv(name, scratch.c_str(), 1);
  ::signal(SIGXFSZ, SIG_IGN);  // a write past the cap fails instead of ending the process
  const rlimit fileSize{64u << 20, 64u << 20};
  ::setrlimit(RLIMIT_FSIZE, &fileSize);
  static CancelDialogs dialogs;
  SetDialogProvider(&dialogs);
}

// Empties the scratch folder between inputs, so that no input fills the disk for the next.
inline void ClearScratch() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder(), ec))
    std::filesystem::remove_all(entry.path(), ec);
}

inline void AddOutputRoutines(TfrmRuntime& host) {
  TPSScript& script = host.sysScript();
  auto hostCompile = script.OnCompile;
  script.OnCompile = [hostCompile](TPSScript& s) {
    if (hostCompile) hostCompile(s);
    s.RegisterNativeFunction([](TPSExec&, TPSStack&) { return true; }, "procedure Print(const S: String);");
    s.RegisterNativeFunction([](TPSExec&, TPSStack&) { return true; }, "procedure PrintInt(I: Int64);");
  };
}

}  // namespace brn::fuzz
