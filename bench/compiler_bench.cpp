// Compile time of generated scripts, declarations only and with statements, each at two sizes a
// factor of ten apart, so that the report shows whether compiling grows linearly with the script.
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

// Blocks of twenty lines: a routine with locals, a loop, a condition, arithmetic, string work and
// calls of script routines and built-in functions.
std::string Statements(int lines) {
  std::string text = "program Generated;\nvar Total: Integer; Log: String;\n";
  for (int n = 0; n * 20 < lines; ++n) {
    const std::string id = std::to_string(n);
    const std::string prev = n > 0 ? "Work" + std::to_string(n - 1) + "(Count - 1, Name)" : "Count";
    text += "function Work" + id + "(Count: Integer; const Name: String): Integer;\n"
            "var I, Sum: Integer; Text: String;\n"
            "begin\n"
            "  Sum := 0;\n"
            "  for I := 1 to Count do\n"
            "  begin\n"
            "    Sum := Sum + I * " + id + " mod 7;\n"
            "    if (Sum > 100) and (I <> Count) then\n"
            "      Sum := Sum - 100\n"
            "    else\n"
            "      Text := Text + IntToStr(I);\n"
            "  end;\n"
            "  while Length(Text) > 10 do\n"
            "    Delete(Text, 1, 2);\n"
            "  case Sum of\n"
            "    0..9: Result := " + prev + ";\n"
            "  else\n"
            "    Result := Sum + Length(Name);\n"
            "  end;\n"
            "end;\n";
  }
  return text + "begin\n  Total := Work0(3, 'x');\nend.\n";
}

void BM_CompileStatements(benchmark::State& state) {
  const std::string text = Statements(static_cast<int>(state.range(0)));
  brn::TPSPascalCompiler compiler;
  for (auto _ : state) {
    if (!compiler.Compile(text)) state.SkipWithError("the generated script does not compile");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CompileStatements)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace
