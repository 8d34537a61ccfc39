#pragma once
// Starting programs without a shell: a command line is split into an argument vector by the
// Windows rules scripts are written for, and the program is started directly with posix_spawn.
#include <string>
#include <string_view>
#include <vector>

namespace brn {

// Splits a command line the way Windows programs split theirs. The program name (first word) ends
// at the first blank outside double quotes and takes no escapes. In later words blanks outside
// double quotes separate words; a double quote switches quoting; inside quotes two double quotes
// give one; 2n backslashes before a double quote give n backslashes and the quote acts, 2n+1 give
// n backslashes and a literal quote; other backslashes are literal. An empty quoted word ("")
// is an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Starts argv[0] (looked up on PATH when it holds no "/") with the arguments; no shell is involved.
// With wait the call returns when the program has ended; without, a background thread collects
// its exit status so no zombie remains. Answers 0 or the errno of the failed start.
int StartProgram(const std::vector<std::string>& argv, bool wait);

// The full path of an executable program found on PATH; empty when there is none.
std::string FindProgramOnPath(std::string_view name);

}  // namespace brn
