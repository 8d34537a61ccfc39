/*
 * Turns paths with either delimiter into system paths and reads whole files. ReadWholeFile
 * converts its path through ToSystemPath, checks what it names, then reads to the end, reporting
 * errors as the system's text.
 */
#include "platform/system/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/system/confinement.h"

namespace brn {

std::string ToSystemPath(std::string_view path) {
  std::string result(path);
  for (char& c : result)
    if (c == '\\') c = '/';
  if constexpr (kConfined) return ConfinePath(result);
  return result;
}

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool Fail(int err, std::string& error) {
  error = std::strerror(err);
  return false;
}

}  // namespace

bool ReadWholeFile(std::string_view path, std::string& bytes, std::string& error, bool& missing) {
  missing = false;
  const std::string systemPath = ToSystemPath(path);
  struct stat info {};
  if (::stat(systemPath.c_str(), &info) != 0) {
    // ENOTDIR counts too: a parent in the path is no folder, so the file cannot exist.
    missing = errno == ENOENT || errno == ENOTDIR;
    return Fail(errno, error);
  }
  if (S_ISDIR(info.st_mode)) return Fail(EISDIR, error);
  Fd file{::open(systemPath.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return Fail(errno, error);
  // Failures before this point leave bytes untouched; a failed read below leaves partial contents.
  bytes.clear();
  // The size is only a hint for the reservation: the loop reads to the end, so a file that grew is
  // still read whole.
  if (S_ISREG(info.st_mode) && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno, error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace brn
