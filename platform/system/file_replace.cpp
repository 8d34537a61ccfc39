/*
 * Writes new contents beside the target and swaps them in by rename. ReplaceFileContents settles
 * the real target and its permission bits, lets WriteAll fill the temporary file, and goes on to
 * the rename only when fchmod, write, fsync and close have all succeeded. failNext is process-wide
 * state that the test hook sets and the next WriteAll clears.
 */
#include "platform/system/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/paths.h"

namespace brn {

namespace {

bool failNext = false;

bool Fail(int err, std::string& error) {
  error = std::strerror(err);
  return false;
}

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t chunk = bytes.size() - done;
    if (failNext) {
      // The injected fault: half of the data is written, then the disk is "full".
      failNext = false;
      if (::write(fd, bytes.data() + done, chunk / 2) < 0) return false;
      errno = ENOSPC;
      return false;
    }
    const ssize_t n = ::write(fd, bytes.data() + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Empty contents skip the loop, so the injected fault must be raised here.
  if (failNext) {
    failNext = false;
    errno = ENOSPC;
    return false;
  }
  return true;
}

}  // namespace

void FailNextFileReplaceForTests() { failNext = true; }

bool ReplaceFileContents(std::string_view path, std::string_view bytes, std::string& error) {
  std::string target = ToSystemPath(path);
  if (target.empty()) return Fail(ENOENT, error);
  if (target.find('\0') != std::string::npos) return Fail(EINVAL, error);
  // A link is followed, so that the file it names is replaced and the link stays.
  if (char* real = ::realpath(target.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return Fail(EISDIR, error);

  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = folder + "." + name + ".XXXXXX";
  std::vector<char> templ(temp.begin(), temp.end());
  templ.push_back('\0');
  // mkostemp fills in the name in place and creates the file for its owner only; hence the copy
  // back into temp and the fchmod below.
  const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return Fail(errno, error);
  temp.assign(templ.data());

  // A new file gets the usual permissions (0666 less the umask); an old file keeps its own.
  mode_t mode = 0;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    // umask() reports the mask only by replacing it, so it is put back at once; 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // fsync must come before the rename, or a crash could leave the target's name on data that never
  // reached the disk.
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  // Saved now, because close and unlink may overwrite errno.
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return Fail(err, error);
  }
  return true;
}

}  // namespace brn
