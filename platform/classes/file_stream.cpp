/*
 * Maps the stream operations onto POSIX calls on a descriptor. THandleStream does the reading,
 * writing, seeking and resizing, and TFileStream adds only opening in its constructor and closing
 * in its destructor. Position lives in the system's file offset, not in the object, so users of
 * the same open descriptor share it.
 */
#include "platform/classes/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/classes/class_errors.h"
#include "platform/system/paths.h"

namespace brn {

const TClass& THandleStream::StaticClass() {
  static const TClass cls("THandleStream", &TStream::StaticClass());
  return cls;
}

// Gathers partial reads until count bytes are in, the end is reached or an error stops it. The
// bytes read before an error are still reported, so a short result does not tell the two apart.
std::int64_t THandleStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(handle_, bytes + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t THandleStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(handle_, bytes + done, static_cast<std::size_t>(count - done));
    // A signal that interrupts the call before any byte moves is no failure; the same piece is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t THandleStream::Seek(std::int64_t offset, std::uint16_t origin) {
  int whence = SEEK_SET;
  switch (origin) {
    case soFromBeginning: whence = SEEK_SET; break;
    case soFromCurrent: whence = SEEK_CUR; break;
    case soFromEnd: whence = SEEK_END; break;
    default: return -1;
  }
  const off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<std::int64_t>(result);
}

void THandleStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size (" + std::to_string(newSize) + ")");
  // Taken before the resize, because ftruncate leaves the offset where it was. If it lay past the
  // new end, a later write would leave a gap of zero bytes.
  const std::int64_t position = Seek(0, soFromCurrent);
  if (::ftruncate(handle_, static_cast<off_t>(newSize)) != 0)
    throw EStreamError(std::string("Stream size cannot be changed. ") + std::strerror(errno));
  if (position > newSize) Seek(newSize, soFromBeginning);
}

const TClass& TFileStream::StaticClass() {
  static const TClass cls("TFileStream", &THandleStream::StaticClass());
  return cls;
}

namespace {

int OpenFile(const std::string& fileName, std::uint16_t mode) {
  const std::string path = ToSystemPath(fileName);
  // c_str() would end at the embedded zero byte and open a different, shorter name, so such a name
  // is reported as not found.
  if (fileName.find('\0') != std::string::npos) {
    errno = ENOENT;
    return -1;
  }
  // Must be tested as a whole value before the mask below: 0xFFFF & 3 is 3, which would fall to
  // read-only.
  if (mode == fmCreate) return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int flags = O_RDONLY;
  switch (mode & 3) {
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: flags = O_RDONLY; break;
  }
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  // Opening a directory for reading succeeds on POSIX systems, so it is refused here. errno is set
  // after close, which may change it.
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

}  // namespace

TFileStream::TFileStream(std::string_view fileName, std::uint16_t mode)
    : THandleStream(-1), fileName_(fileName) {
  handle_ = OpenFile(fileName_, mode);
  if (handle_ < 0) {
    // Taken at once, before later calls can overwrite errno. Throwing from here skips the
    // destructor, and no descriptor is open to be closed.
    const std::string reason = std::strerror(errno);
    if (mode == fmCreate) throw EFCreateError("Cannot create file \"" + fileName_ + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + fileName_ + "\". " + reason);
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

}  // namespace brn
