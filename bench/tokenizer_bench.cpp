// Tokenizer throughput over a generated script of several megabytes, in the compiler's mode
// (comments and whitespace skipped) and the highlighter's mode (both kept).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/util/tokenizer.h"

namespace {

// One routine of typical script text: declarations, statements, strings, numbers and comments,
// with mixed line breaks.
std::string Routine(int n) {
  // The number n varies the names and literals from one routine to the next. The digits after the
  // dollar sign run from 1000 to 9999, so the hexadecimal literal always has four digits; for n =
  // 0 it is $1000, which is 4096.
  const std::string id = std::to_string(n);
  return "{ Routine " + id + ": formats and counts the entries of a list }\r\n"
         "function FormatEntry" + id + "(const AName: String; Index: Integer; var Total: Extended): String;\r\n"
         "var\r\n"
         "  I, Count: Integer;\r\n"
         "  Ratio: Extended;\r\n"
         "  Items: TStringList;\r\n"
         "begin\r\n"
         "  // start with an empty result\r\n"
         "  Result := '';\r\n"
         "  Items := TStringList.Create;\r\n"
         "  try\r\n"
         "    Count := $" + std::to_string(1000 + n % 9000) + " + Index * 2;\n"
         "    for I := 0 to Count - 1 do\n"
         "    begin\n"
         "      Ratio := (I + 1) / 3.25e2;\n"
         "      if (Ratio >= 0.5) and not (I mod 7 = 0) then\n"
         "        Items.Add(AName + ' item ''' + IntToStr(I) + '''' + #13#10)\n"
         "      else if Ratio <> 1.0 then\n"
         "        Total := Total + Ratio * " + id + ";\n"
         "    end;\n"
         "    (* join the lines *)\n"
         "    Result := Items.Text + #$263A;\n"
         "  finally\n"
         "    Items.Free;\n"
         "  end;\n"
         "end;\r\n\r\n";
}

const std::string& Script() {
  static const std::string text = [] {
    std::string s = "program Generated;\r\n\r\n";
    // Whole routines are appended until the text reaches 4 MiB (4194304 bytes), so the size passes
    // that mark by less than one routine.
    for (int n = 0; s.size() < (4u << 20); ++n) s += Routine(n);
    s += "begin\r\nend.\r\n";
    return s;
  }();
  return text;
}

// Script() builds its text on the first call and both benchmarks share it; the call stands before
// the timed loop, so generation is not measured.
void TokenizeScript(benchmark::State& state, bool keep) {
  const std::string& text = Script();
  brn::TPSPascalParser parser;
  parser.SetKeepComments(keep);
  parser.SetKeepWhitespace(keep);
  std::int64_t tokens = 0;
  for (auto _ : state) {
    // Loading starts the text afresh and makes its first token current, which is why the loop
    // tests the kind before it advances.
    parser.LoadText(text);
    while (parser.TokenKind() != brn::tkEndOfText) {
      benchmark::DoNotOptimize(parser.TokenText().size());
      parser.Advance();
      ++tokens;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  // The count runs over all passes, and kIsRate divides it by the elapsed time. Keeping comments
  // and whitespace raises the number of tokens for the same text, so compare the two modes by
  // bytes per second.
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

void BM_TokenizeScript(benchmark::State& state) { TokenizeScript(state, false); }
void BM_TokenizeScriptKeepAll(benchmark::State& state) { TokenizeScript(state, true); }

}  // namespace

BENCHMARK(BM_TokenizeScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeScriptKeepAll)->Unit(benchmark::kMillisecond);
