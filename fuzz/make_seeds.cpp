// make_fuzz_seeds <out-folder> <script>...: writes the seed corpora of the fuzz targets:
// <out>/script/ the script texts, <out>/container/ and <out>/debug_info/ what the host's
// compilation makes of those that compile.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "fuzz/fuzz_host.h"
#include "host/script_file.h"
#include "platform/system/paths.h"

namespace {

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: make_fuzz_seeds <out-folder> <script>...\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  for (const char* kind : {"script", "container", "debug_info"}) std::filesystem::create_directories(out / kind);
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    std::string text, error;
    bool missing = false;
    if (!brn::ReadWholeFile(argv[i], text, error, missing)) continue;
    const std::string name = std::to_string(i - 1);
    Write(out / "script" / name, text);
    const std::unique_ptr<brn::TPSScript> owner = brn::fuzz::MakeFuzzScript();
    brn::TPSScript& script = *owner;
    script.Script() = brn::SplitScriptLines(text);
    if (!script.CompileScript()) continue;
    std::string code, debug;
    script.ReadCompiledCode(code);
    Write(out / "container" / name, code);
    if (script.Comp().GetDebugOutput(debug)) Write(out / "debug_info" / name, debug);
    ++written;
  }
  std::cout << "make_fuzz_seeds: " << argc - 2 << " scripts, " << written << " compiled\n";
  return 0;
}
