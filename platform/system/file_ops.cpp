/*
 * Wraps POSIX file calls so that failures come back as false, and rolls back a failed copy or
 * fallback rename. Paths pass through ToSystemPath before the system sees them, and those holding
 * a NUL are refused, since c_str() would end there and name another file. The queries share
 * StatOf; copy and append share WriteAll, with Fd closing descriptors on early returns.
 */
#include "platform/system/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system/paths.h"

namespace brn {
namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Gives up ownership, so that a caller can close the descriptor itself and see the result
  // without the destructor closing it again.
  int Release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

bool StatOf(std::string_view path, struct stat& info) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  return ::stat(ToSystemPath(path).c_str(), &info) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // A short write is normal; the loop goes on from where it stopped.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the rest of `from` into `to`; false on any read or write failure.
bool CopyBytes(int from, int to) {
  static constexpr std::size_t kBlock = 1 << 16;
  std::vector<char> buffer(kBlock);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace

bool IsExistingFile(std::string_view path) {
  struct stat info {};
  return StatOf(path, info) && S_ISREG(info.st_mode);
}

bool IsExistingFolder(std::string_view path) {
  struct stat info {};
  return StatOf(path, info) && S_ISDIR(info.st_mode);
}

bool IsSameObject(std::string_view a, std::string_view b) {
  struct stat first {}, second {};
  // Inode numbers are unique only within one device, so both must match; two missing paths are
  // never the same object.
  return StatOf(a, first) && StatOf(b, second) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool CopyFileReplacing(std::string_view source, std::string_view destination, bool preserveTime) {
  if (source.empty() || destination.empty()) return false;
  if (source.find('\0') != std::string_view::npos || destination.find('\0') != std::string_view::npos) return false;
  const std::string from = ToSystemPath(source), to = ToSystemPath(destination);
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return false;
  struct stat info {};
  // Asking the open descriptor, not the path, makes sure the file checked is the one copied.
  if (::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  struct stat target {};
  if (::stat(to.c_str(), &target) == 0 && target.st_dev == info.st_dev && target.st_ino == info.st_ino) return false;

  const std::size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : to.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
  if (name.empty()) return false;
  // The temporary file must be in the destination's folder, because rename cannot cross file
  // systems. For /out/a.txt the pattern is /out/.a.txt.XXXXXX, whose last six characters mkostemp
  // fills in.
  std::string temp = folder + "." + name + ".XXXXXX";
  Fd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.fd < 0) return false;
  bool ok = CopyBytes(in.fd, out.fd) && ::fchmod(out.fd, info.st_mode & 07777) == 0;
  if (ok && preserveTime) {
    // Set after the last write, which would otherwise move the modification time on.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ok = ::futimens(out.fd, times) == 0;
  }
  // Closing comes first in the expression so that it happens even after a failure; an error
  // reported only at close also stops the rename.
  ok = (::close(out.Release()) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool RenameNoReplace(std::string_view oldName, std::string_view newName) {
  if (oldName.empty() || newName.empty()) return false;
  if (oldName.find('\0') != std::string_view::npos || newName.find('\0') != std::string_view::npos) return false;
  const std::string from = ToSystemPath(oldName), to = ToSystemPath(newName);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only errors that can mean the flag or call is unsupported lead to the fallback; others, such
  // as a taken name, are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace flag: a second link fails when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  // For a moment both names exist. If the old one cannot be removed, the new one is taken back.
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

bool AppendToFile(std::string_view path, std::string_view bytes, std::string_view lineBreak, std::string& error) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    error = std::strerror(ENOENT);
    return false;
  }
  // O_RDWR because the last byte is read back below; O_APPEND makes each write land at the file's
  // current end.
  Fd fd(::open(ToSystemPath(path).c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (fd.fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::string text;
  const off_t end = ::lseek(fd.fd, 0, SEEK_END);
  if (end > 0) {
    char last = 0;
    if (::pread(fd.fd, &last, 1, end - 1) != 1) {
      error = std::strerror(errno);
      return false;
    }
    // With "\n" as lineBreak, appending "b" to a file holding "a" gives "a\nb"; an empty file
    // never gets here.
    if (last != '\n' && last != '\r') text = lineBreak;
  }
  text += bytes;
  if (!WriteAll(fd.fd, text.data(), text.size()) || ::close(fd.Release()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool ReadFolder(std::string_view folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  if (folder.empty() || folder.find('\0') != std::string_view::npos) return false;
  std::string base = ToSystemPath(folder);
  DIR* dir = ::opendir(base.c_str());
  if (!dir) return false;
  if (base.back() != '/') base += '/';
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry item;
    item.name = std::string(name);
    const std::string full = base + item.name;
    struct stat info {};
    // lstat sees the link itself, so a link to a folder stays Other. An entry whose lstat fails,
    // for instance because it has just vanished, is still listed as Other.
    if (::lstat(full.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) item.kind = FolderEntry::Folder;
      else if (S_ISREG(info.st_mode)) item.kind = FolderEntry::File;
      else if (S_ISLNK(info.st_mode) && ::stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        item.kind = FolderEntry::File;
    }
    entries.push_back(std::move(item));
  }
  ::closedir(dir);
  // readdir promises no order; sorting by bytes gives the same list for the same names.
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return true;
}

bool FolderIdentity(std::string_view folder, std::uint64_t& device, std::uint64_t& inode) {
  struct stat info {};
  if (!StatOf(folder, info)) return false;
  device = info.st_dev;
  inode = info.st_ino;
  return true;
}

}  // namespace brn
