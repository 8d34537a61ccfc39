// brnCompileDigest FILE...: compiles each script as brnRuntimeBench does (the runtime's host with
// its registration and the bench's Print) and prints one line per file: a 64-bit digest of the
// compiled bytes, the debug data and every message (kind, code, text, module, position, row,
// column, in order), then whether it compiled, the sizes and the message count. Two versions of the
// compiler whose lines agree for a set of scripts produce the same output for them. With -v the
// messages are printed too; with -p the scripts go through the preprocessor, whose line map then
// places every debug position. Files may also be named one per line on standard input ("-").
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "engine/compiler/messages.h"
#include "engine/runtime/stack.h"
#include "host/script_file.h"
#include "host/uRuntime.h"
#include "platform/system/paths.h"

namespace {

struct Digest {
  std::uint64_t value = 1469598103934665603ull;  // FNV-1a
  void Add(std::string_view bytes) {
    for (const unsigned char c : bytes) value = (value ^ c) * 1099511628211ull;
    Add64(bytes.size());
  }
  void Add64(std::uint64_t n) {
    for (int i = 0; i < 8; ++i) value = (value ^ ((n >> (8 * i)) & 0xFF)) * 1099511628211ull;
  }
};

int MessageCode(const brn::TPSPascalCompilerMessage& m) {
  if (const auto* e = dynamic_cast<const brn::TPSPascalCompilerError*>(&m)) return e->Code();
  if (const auto* h = dynamic_cast<const brn::TPSPascalCompilerHint*>(&m)) return 1000 + h->Code();
  if (const auto* w = dynamic_cast<const brn::TPSPascalCompilerWarning*>(&m)) return 2000 + w->Code();
  return -1;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::string error;
  bool missing = false;
  return brn::ReadWholeFile(path, bytes, error, missing);
}

void DigestFile(brn::TPSScript& script, const std::string& path, bool verbose) {
  std::string bytes;
  if (!ReadFile(path, bytes)) {
    std::printf("unreadable %s\n", path.c_str());
    return;
  }
  script.SetScriptText(brn::ScriptTextOf(std::move(bytes)));
  const bool compiled = script.CompileScript();
  std::string_view output, debug;
  const bool hasOutput = script.Comp().GetOutput(output);
  const bool hasDebug = script.Comp().GetDebugOutput(debug);
  Digest digest;
  digest.Add(output);
  digest.Add(debug);
  digest.Add64(hasOutput * 2 + hasDebug);
  for (std::size_t i = 0; i < script.MessageCount(); ++i) {
    const brn::TPSPascalCompilerMessage& m = *script.MessageAt(i);
    const std::string text = m.FullText();
    digest.Add(text);
    digest.Add(m.ModuleName());
    digest.Add(m.Param());
    digest.Add64(static_cast<std::uint64_t>(MessageCode(m)));
    digest.Add64(static_cast<std::uint32_t>(m.Pos()));
    digest.Add64(static_cast<std::uint32_t>(m.Row()));
    digest.Add64(static_cast<std::uint32_t>(m.Col()));
    if (verbose) std::printf("  %d %d %d %d %s\n", m.Pos(), m.Row(), m.Col(), MessageCode(m), text.c_str());
  }
  std::printf("%016llx %d %zu %zu %zu %s\n", static_cast<unsigned long long>(digest.value), compiled ? 1 : 0,
              output.size(), debug.size(), script.MessageCount(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false, preprocess = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-v") {
      verbose = true;
    } else if (arg == "-p") {
      preprocess = true;
    } else if (arg == "-") {
      for (std::string line; std::getline(std::cin, line);)
        if (!line.empty()) paths.push_back(line);
    } else {
      paths.push_back(arg);
    }
  }
  brn::TfrmRuntime host;
  brn::TPSScript& script = host.sysScript();
  script.UsePreProcessor = preprocess;
  auto hostCompile = script.OnCompile;
  script.OnCompile = [hostCompile](brn::TPSScript& s) {
    if (hostCompile) hostCompile(s);
    s.RegisterNativeFunction([](brn::TPSExec&, brn::TPSStack&) { return true; }, "procedure Print(const S: String);");
  };
  for (const std::string& path : paths) DigestFile(script, path, verbose);
  return 0;
}
