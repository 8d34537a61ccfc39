#include "platform/system/user_info.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace brn {

std::string CurrentUserName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry {};
  passwd* found = nullptr;
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found && found->pw_name) return found->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

std::string ComputerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

namespace {

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A real folder (not a link) owned by this user that no one else can enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The per-user folder for temporary files: made once with mode 0700 and checked every time, so a
// folder or link planted by someone else is never used.
std::string PrivateTempFolder(std::string& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && *runtime && IsPrivateFolder(WithoutTrailingSlash(runtime))
                         ? WithoutTrailingSlash(runtime)
                         : WithoutTrailingSlash(TempFolder());
  const std::string folder = base + "/brindle-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = std::strerror(errno);
    return {};
  }
  if (IsPrivateFolder(folder)) return folder;
  // Someone else's folder or a link sits at the usual name: a fresh folder of our own instead.
  std::string pattern = base + "/brindle-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    error = std::strerror(errno);
    return {};
  }
  return pattern;
}

}  // namespace

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && IsFolder(tmp) ? std::string(tmp) : std::string("/tmp");
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string CreatePrivateTempFile(std::string& error) {
  const std::string folder = PrivateTempFolder(error);
  if (folder.empty()) return {};
  static std::mt19937 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(generator() & 0xFFFFFF));
    const std::string name = folder + "/~" + hex + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) {
      error = std::strerror(errno);
      return {};
    }
  }
  error = std::strerror(EEXIST);
  return {};
}

}  // namespace brn
