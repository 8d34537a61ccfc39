// make_fuzz_seeds <out-folder> <script>...: writes the seed corpora of the fuzz targets:
// <out>/script/ the script texts, <out>/container/ and <out>/debug_info/ what the host's
// compilation makes of those that compile. (The fuzz build confines the platform layer's paths,
// so this program reads and writes with the standard streams.)
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_host.h"
#include "host/script_file.h"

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
  brn::fuzz::ConfineProcess();
  int written = 0;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = std::to_string(i - 1);
    Write(out / "script" / name, text);
    brn::TfrmRuntime host;
    brn::fuzz::AddOutputRoutines(host);
    brn::TPSScript& script = host.sysScript();
    script.Script() = brn::SplitScriptLines(text);
    if (!script.CompileScript()) continue;
    std::string code;
    script.ReadCompiledCode(code);
    Write(out / "container" / name, code);
    std::string_view debug;
    if (script.Comp().GetDebugOutput(debug)) Write(out / "debug_info" / name, std::string(debug));
    ++written;
  }
  std::filesystem::remove_all(brn::ScratchFolder());
  std::cout << "make_fuzz_seeds: " << argc - 2 << " scripts, " << written << " compiled\n";
  return 0;
}
