// Compile time of a generated declarations-only script, at two sizes a factor of ten apart, so
// that the report shows whether compiling grows linearly with the script.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/compiler/uPSCompiler.h"

namespace {

// Blocks of twelve lines: types, constants, variables and routines with empty bodies.
std::string Declarations(int lines) {
  std::string text = "program Generated;\n";
  for (int n = 0; n * 12 < lines; ++n) {
    const std::string id = std::to_string(n);
    text += "type\n  TKind" + id + " = (ka" + id + ", kb" + id + ", kc" + id + ");\n"
            "  TRec" + id + " = record Name: String; Kinds: set of TKind" + id +
            "; Values: array [0..3] of Double; end;\n"
            "const\n  Limit" + id + " = (" + id + " + 7) * 3 div 2;\n  Title" + id + " = 'entry ' + #" +
            std::to_string(65 + n % 26) + ";\n"
            "var\n  Item" + id + ": TRec" + id + ";\n  List" + id + ": array of TRec" + id + ";\n"
            "procedure Handle" + id + "(const A: TRec" + id + "; var B: Integer; out C: String);\nbegin\nend;\n"
            "function Count" + id + "(Kind: TKind" + id + "): Integer; begin end;\n";
  }
  return text + "begin\nend.\n";
}

void BM_CompileDeclarations(benchmark::State& state) {
  const std::string text = Declarations(static_cast<int>(state.range(0)));
  brn::TPSPascalCompiler compiler;
  for (auto _ : state) {
    if (!compiler.Compile(text)) state.SkipWithError("the generated script does not compile");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CompileDeclarations)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace
