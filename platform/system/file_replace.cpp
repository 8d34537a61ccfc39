#include "platform/system/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/system/paths.h"

namespace brn {
namespace {

std::atomic<int> injectedFailure{0};

bool Fail(int err, std::string& error) {
  error = std::strerror(err);
  return false;
}

// The file a path names after following symbolic links; the path itself when it does not exist.
std::string FinalTarget(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::realpath(path.c_str(), resolved))
    return resolved;
  return path;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void FailNextFileReplace(int errnoValue) { injectedFailure = errnoValue; }

bool ReplaceFileContents(std::string_view path, std::string_view bytes, std::string& error) {
  const std::string target = FinalTarget(ToSystemPath(path));
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return Fail(EISDIR, error);

  // A name nobody else guesses: the target's name, the process and a random number.
  const std::size_t slash = target.find_last_of('/');
  // (The target's name is shortened so the temporary name stays within the system's name limit.)
  const std::string base = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 128);
  std::random_device entropy;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = FolderOf(target) + "/." + base + "." + std::to_string(::getpid()) + "." + std::to_string(entropy()) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Fail(errno, error);
  }
  if (fd < 0) return Fail(EEXIST, error);

  int err = 0;
  if (!WriteAll(fd, bytes)) err = errno;
  if (err == 0 && exists && ::fchmod(fd, info.st_mode & 07777) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) err = injectedFailure.exchange(0);
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return Fail(err, error);
  }
  // The rename is made lasting by flushing the folder too; a failure here loses nothing.
  const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace brn
