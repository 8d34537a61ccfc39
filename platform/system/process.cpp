/*
 * Turns a command line into an argument vector, starts a program from such a vector and searches
 * PATH for an executable. The splitter passes one index by reference to two word readers; each
 * leaves it on the blank that ended its word or at the end of the text, and the splitter skips
 * blanks before the next word. A failed start is reported through the returned errno value.
 */
#include "platform/system/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/system/confinement.h"

extern char** environ;

namespace brn {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: quotes group, no escapes.
std::string ReadProgramName(std::string_view line, std::size_t& i) {
  std::string word;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    else if (IsBlank(c) && !quoted) break;
    else word += c;
  }
  return word;
}

std::string ReadArgument(std::string_view line, std::size_t& i) {
  std::string word;
  bool quoted = false;
  while (i < line.size()) {
    const char c = line[i];
    if (IsBlank(c) && !quoted) break;
    if (c == '\\') {
      std::size_t count = 0;
      while (i < line.size() && line[i] == '\\') ++count, ++i;
      if (i < line.size() && line[i] == '"') {
        // Three backslashes before a quote: one is appended, and the odd one out makes the quote
        // literal, so it is consumed here. With two, one is appended and the quote stays unread,
        // so the next turn of the loop switches quoting.
        word.append(count / 2, '\\');
        if (count % 2 == 1) {
          word += '"';
          ++i;
        }
      } else {
        word.append(count, '\\');
      }
    } else if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        word += '"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      word += c;
      ++i;
    }
  }
  return word;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return words;
  words.push_back(ReadProgramName(line, i));
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    words.push_back(ReadArgument(line, i));
  }
  return words;
}

int StartProgram(const std::vector<std::string>& argv, bool wait) {
  if (argv.empty() || argv[0].empty()) return ENOENT;
  if constexpr (kConfined) return EPERM;
  // The system reads arguments as C strings, so a zero byte inside a word would silently cut it
  // short.
  for (const auto& word : argv)
    if (word.find('\0') != std::string::npos) return EINVAL;
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, which must stay unchanged until the spawn call
  // returns.
  for (const auto& word : argv) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
  if (error != 0) return error;
  // The pid is captured by value because the detached thread can outlive this call.
  auto reap = [pid] {
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so EINTR means try again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  };
  if (wait) reap();
  else std::thread(reap).detach();
  return 0;
}

std::string FindProgramOnPath(std::string_view name) {
  if (name.empty()) return {};
  const auto executable = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) return executable(std::string(name)) ? std::string(name) : "";
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    // An empty PATH entry stands for the current folder: "/a::/b" is searched as /a, ".", /b.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(name);
    if (executable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

}  // namespace brn
