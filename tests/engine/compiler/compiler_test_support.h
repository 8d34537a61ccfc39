#pragma once
// Compiles a text and renders its messages as "row:col: Kind: text" lines.
#include <functional>
#include <string>
#include <vector>

#include "engine/compiler/uPSCompiler.h"

namespace brn::testing {

struct CompileResult {
  bool ok = false;
  std::vector<std::string> messages;
};

inline std::vector<std::string> RenderMessages(const TPSPascalCompiler& c) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < c.MsgCount(); ++i) {
    const auto* m = c.Msg(i);
    lines.push_back(std::to_string(m->Row()) + ":" + std::to_string(m->Col()) + ": " + m->KindWord() + ": " +
                    m->ShortText());
  }
  return lines;
}

// Compiles with the host's options (no begin, no end and units allowed) unless told otherwise.
inline CompileResult CompileText(const std::string& source, bool hostOptions = true,
                                 std::function<void(TPSPascalCompiler&)> inspect = nullptr,
                                 TPSPascalCompiler::TPSOnUses onUses = nullptr) {
  TPSPascalCompiler c;
  c.AllowNoBegin = c.AllowNoEnd = c.AllowUnit = hostOptions;
  c.OnUses = std::move(onUses);
  if (inspect) c.OnBeforeCleanup = [&](TPSPascalCompiler& x) { inspect(x); };
  CompileResult r;
  r.ok = c.Compile(source);
  r.messages = RenderMessages(c);
  return r;
}

}  // namespace brn::testing
