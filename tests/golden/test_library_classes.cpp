// Test natives of the "library_classes" golden scripts: a temporary folder for file round trips.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/runtime/stack.h"
#include "host/uRuntime.h"
#include "tests/golden/test_classes.h"

namespace brn_golden {

namespace {

// The folders made during this run, removed when the driver ends.
struct TempFolders {
  std::vector<std::string> paths;
  ~TempFolders() {
    for (const auto& p : paths) {
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  }
};

TempFolders& Folders() {
  static TempFolders folders;
  return folders;
}

}  // namespace

void RegisterLibraryClassesNatives(brn::TfrmRuntime& host) {
  brn::TPSScript& script = host.sysScript();
  auto hostCompile = script.OnCompile;
  script.OnCompile = [hostCompile](brn::TPSScript& s) {
    if (hostCompile) hostCompile(s);
    s.RegisterNativeFunction(
        [](brn::TPSExec&, brn::TPSStack& stack) {
          std::string templ = (std::filesystem::temp_directory_path() / "brn_golden_XXXXXX").string();
          if (!::mkdtemp(templ.data())) return false;
          Folders().paths.push_back(templ);
          stack.SetString(-1, brn::ScriptString(templ + "/"));
          return true;
        },
        "function TestTempFolder: String;");
  };
}

}  // namespace brn_golden
