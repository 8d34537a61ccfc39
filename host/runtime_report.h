#pragma once
// What the runtime program reports for one script: the lines for standard error and the exit
// status. 0 success, 1 compile or load error, 2 unhandled run-time error, 3 missing or unreadable
// script file.
#include <string>
#include <vector>

namespace brn {

class TfrmRuntime;

struct RuntimeReport {
  int exitStatus = 0;
  std::vector<std::string> errorLines;
};

// Runs the script at path through the host and describes the outcome; never throws.
RuntimeReport RunScriptFileReported(TfrmRuntime& host, const std::string& path);

}  // namespace brn
