#pragma once
// Script source files as lines: a leading UTF-8 byte-order mark is skipped, and CR LF, LF and a
// lone CR each end a line. A break at the very end does not start another line.
#include <string>
#include <string_view>
#include <vector>

namespace brn {

std::vector<std::string> SplitScriptLines(std::string_view bytes);

// The same file as one text: the lines SplitScriptLines finds, each followed by one line feed.
// Reuses the buffer it is given.
std::string ScriptTextOf(std::string bytes);

}  // namespace brn
