// brn_golden <script.brnScript> [--update | --stepped]: runs one golden script through the script host and
// compares what happened with the expectations written at the end of the script:
//   // expect-output: <line>        a line the script printed, in order
//   // expect-message: <row>:<col>: <Kind>: <short text>   every compiler message, in order
//   // expect-stderr: <line>        what brnRuntime would print ("<script>" stands for the path)
//   // expect-exit: <status>        brnRuntime's exit status (0 when absent)
// A script whose name starts with "fail_" must expect a non-zero status; a script that expects a
// compile error must be named so.
// A file <name>.disasm beside the script holds the expected disassembly of its compiled code
// (lines ended by LF); it is compared when it exists.
// With --update the expectations are replaced by what happened, for review as a diff. With
// --stepped the script runs observed, with a step hook: the executor then takes every instruction
// through its general form, and what happens must be the same.
// Scripts print with two test routines: procedure Print(const S: String) and
// procedure PrintInt(I: Int64), each writing one line. Scripts of some folders get more test
// natives (test_classes.h: "classes").
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/disasm/uPSDisassembly.h"
#include "engine/runtime/stack.h"
#include "host/runtime_report.h"
#include "host/uRuntime.h"
#include "tests/golden/test_classes.h"

namespace {

constexpr std::string_view kPrefix = "// expect-";

struct Expectations {
  std::vector<std::string> output;
  std::vector<std::string> messages;
  std::vector<std::string> stderrLines;
  int exitStatus = 0;
  std::string disassembly;  // LF line ends; empty when nothing compiled
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

bool IsExpectation(const std::string& line) { return line.rfind(kPrefix, 0) == 0; }

Expectations Parse(const std::vector<std::string>& lines) {
  Expectations e;
  for (const auto& line : lines) {
    if (!IsExpectation(line)) continue;
    const std::string rest = line.substr(kPrefix.size());
    const auto colon = rest.find(": ");
    const std::string key = rest.substr(0, rest.find(':'));
    const std::string value = colon == std::string::npos ? "" : rest.substr(colon + 2);
    if (key == "output") e.output.push_back(value);
    else if (key == "message") e.messages.push_back(value);
    else if (key == "stderr") e.stderrLines.push_back(value);
    else if (key == "exit") e.exitStatus = std::stoi(value);
    else throw std::runtime_error("unknown expectation: " + line);
  }
  return e;
}

// Adds the test routines to what the host registers.
void RegisterTestRoutines(brn::TfrmRuntime& host, std::vector<std::string>& output) {
  brn::TPSScript& script = host.sysScript();
  auto hostCompile = script.OnCompile;
  script.OnCompile = [hostCompile, &output](brn::TPSScript& s) {
    if (hostCompile) hostCompile(s);
    s.RegisterNativeFunction(
        [&output](brn::TPSExec&, brn::TPSStack& stack) {
          output.push_back(stack.GetString(-1).str());
          return true;
        },
        "procedure Print(const S: String);");
    s.RegisterNativeFunction(
        [&output](brn::TPSExec&, brn::TPSStack& stack) {
          output.push_back(std::to_string(stack.GetInt64(-1)));
          return true;
        },
        "procedure PrintInt(I: Int64);");
  };
}

Expectations Observe(const std::string& path, bool stepped) {
  brn::TfrmRuntime host;
  Expectations seen;
  RegisterTestRoutines(host, seen.output);
  const std::size_t slash = path.find_last_of('/');
  const std::size_t folder = slash == std::string::npos ? std::string::npos : path.find_last_of('/', slash - 1);
  if (slash != std::string::npos)
    brn_golden::RegisterAreaNatives(path.substr(folder == std::string::npos ? 0 : folder + 1,
                                                slash - (folder == std::string::npos ? 0 : folder + 1)),
                                    host);
  if (stepped) {
    brn::TPSScript& script = host.sysScript();
    script.OnLine = [previous = script.OnLine](brn::TPSScript& s) {
      if (previous) previous(s);
    };
  }
  const brn::RuntimeReport report = brn::RunScriptFileReported(host, path);
  seen.exitStatus = report.exitStatus;
  for (const auto& line : report.errorLines) seen.stderrLines.push_back(ReplaceAll(line, path, "<script>"));
  brn::TPSScript& script = host.sysScript();
  for (std::size_t i = 0; i < script.MessageCount(); ++i) {
    const auto* m = script.MessageAt(i);
    seen.messages.push_back(std::to_string(m->Row()) + ":" + std::to_string(m->Col()) + ": " + m->KindWord() +
                            ": " + m->ShortText());
  }
  std::string code, text;
  try {
    script.ReadCompiledCode(code);
  } catch (const brn::Exception&) {
    code.clear();
  }
  if (!code.empty() && brn::Disassemble(code, text)) seen.disassembly = ReplaceAll(text, "\r\n", "\n");
  return seen;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Compare(const char* what, const std::vector<std::string>& want, const std::vector<std::string>& got) {
  if (want == got) return true;
  std::cerr << what << " differ\n  expected:\n";
  for (const auto& l : want) std::cerr << "    " << l << "\n";
  std::cerr << "  actual:\n";
  for (const auto& l : got) std::cerr << "    " << l << "\n";
  return false;
}

void Update(const std::string& path, const std::vector<std::string>& lines, const Expectations& seen) {
  std::vector<std::string> kept;
  for (const auto& line : lines)
    if (!IsExpectation(line)) kept.push_back(line);
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& line : kept) out << line << "\n";
  out << "\n";
  for (const auto& l : seen.output) out << kPrefix << "output: " << l << "\n";
  for (const auto& m : seen.messages) out << kPrefix << "message: " << m << "\n";
  for (const auto& l : seen.stderrLines) out << kPrefix << "stderr: " << l << "\n";
  if (seen.exitStatus != 0) out << kPrefix << "exit: " << seen.exitStatus << "\n";
}

std::string DisasmPath(const std::string& script) {
  return script.substr(0, script.size() - std::string(".brnScript").size()) + ".disasm";
}

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: brn_golden <script.brnScript> [--update | --stepped]\n";
    return 2;
  }
  const std::string path = argv[1];
  const bool update = argc > 2 && std::string(argv[2]) == "--update";
  const bool stepped = argc > 2 && std::string(argv[2]) == "--stepped";
  try {
    const std::vector<std::string> lines = ReadLines(path);
    const Expectations want = Parse(lines);
    const Expectations seen = Observe(path, stepped);
    const std::string disasmPath = DisasmPath(path);
    if (update) {
      Update(path, lines, seen);
      if (FileExists(disasmPath)) std::ofstream(disasmPath, std::ios::binary | std::ios::trunc) << seen.disassembly;
      return 0;
    }
    if (FileExists(disasmPath)) {
      std::ifstream in(disasmPath, std::ios::binary);
      const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (want != seen.disassembly) {
        std::cerr << "disassembly differs\n  expected:\n" << want << "  actual:\n" << seen.disassembly;
        return 1;
      }
    }
    bool ok = Compare("output lines", want.output, seen.output);
    ok = Compare("compiler messages", want.messages, seen.messages) && ok;
    ok = Compare("standard error lines", want.stderrLines, seen.stderrLines) && ok;
    if (want.exitStatus != seen.exitStatus) {
      std::cerr << "exit status: expected " << want.exitStatus << ", actual " << seen.exitStatus << "\n";
      ok = false;
    }
    // fail_ names the scripts whose compilation fails; a script that compiles may still expect
    // to fail later, when it is loaded or run.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    bool compileError = false;
    for (const auto& m : want.messages) compileError = compileError || m.find(": Error: ") != std::string::npos;
    const bool failName = name.rfind("fail_", 0) == 0;
    if (failName ? want.exitStatus == 0 : compileError) {
      std::cerr << "a script named fail_ must expect a failure, and a compile error only such a script\n";
      ok = false;
    }
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << path << ": " << e.what() << "\n";
    return 1;
  }
}
