/*
 * Makes the scratch folder once per process and rewrites paths to lie below it. ConfinePath takes
 * its prefix from ScratchFolder, so the first confined path creates the folder.
 */
#include "platform/system/confinement.h"

#include <cstdlib>
#include <string_view>

namespace brn {

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    if (!kConfined) return std::string();
    const char* base = std::getenv("BRN_SCRATCH_BASE");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/brn-scratch-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();  // a confined run must never fall back to the real paths
    return pattern + "/";
  }();
  return folder;
}

std::string ConfinePath(const std::string& path) {
  std::string result = ScratchFolder();
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Dropping ".." instead of resolving it means no part can climb: "/a/../b/" becomes "a/b/"
    // below the folder.
    if (part.empty() || part == "." || part == "..") continue;
    result.append(part);
    if (!rest.empty() || slash != std::string_view::npos) result += '/';
  }
  return result;
}

}  // namespace brn
