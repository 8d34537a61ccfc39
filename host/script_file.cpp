/*
 * Normalizes script sources in two forms, a list of lines and a single text. Both first look for a
 * carriage return: without one, a quick path needs to handle line feeds only; with one, a byte
 * loop also folds CR LF and a lone CR into one break.
 */
#include "host/script_file.h"

#include <cstring>

namespace brn {

std::vector<std::string> SplitScriptLines(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<std::string> lines;
  // An empty file, or one holding just the byte-order mark, has no lines.
  if (bytes.empty()) return lines;
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  if (std::memchr(begin, '\r', bytes.size()) == nullptr) {
    // Line feeds only, the usual case: memchr finds each end of line.
    std::size_t count = 0;
    for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p) ++count;
    lines.reserve(count + 1);
    const char* start = begin;
    for (const char* p; (p = static_cast<const char*>(std::memchr(start, '\n', end - start))) != nullptr; start = p + 1)
      lines.emplace_back(start, p);
    // "a\nb" leaves "b" for this step, while "a\n" ends with start at end and adds nothing.
    if (start < end) lines.emplace_back(start, end);
    return lines;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    // Skipping the line feed keeps CR LF from ending a second, empty line: "a\r\nb" gives "a" and
    // "b".
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

std::string ScriptTextOf(std::string bytes) {
  std::size_t from = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (std::memchr(bytes.data(), '\r', bytes.size()) == nullptr) {
    if (from != 0) bytes.erase(0, from);
  } else {
    // CR LF and a lone CR become one line feed each.
    std::size_t out = 0;
    for (std::size_t i = from; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\r') {
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        c = '\n';
      }
      // Works in place: out never passes i, so no byte is overwritten before it has been read.
      bytes[out++] = c;
    }
    bytes.resize(out);
  }
  if (!bytes.empty() && bytes.back() != '\n') bytes.push_back('\n');
  return bytes;
}

}  // namespace brn
