/*
 * Turns a wallpaper request into gsettings commands and runs them one after another as child
 * processes. GsettingsWallpaperCommands only builds the argument vectors and starts nothing; the
 * default adapter passes each vector to RunQuietly. A process-wide pointer chooses between the
 * default adapter and an installed one.
 */
#include "library/desktop_adapter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/system/confinement.h"
#include "platform/system/paths.h"

extern char** environ;

namespace brn {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.background";

// An empty answer tells the caller to leave out the picture-options command.
std::string PictureOption(std::int32_t style) {
  switch (style) {
    case 0: return "centered";
    case 1: return "wallpaper";
    case 2: return "stretched";
    case 6: return "scaled";
    case 10: return "zoom";
    default: return {};
  }
}

std::string FileUri(const std::string& file) {
  // Converted first, so that the test for a leading slash also works for names written with
  // backslashes.
  std::string path = ToSystemPath(file);
  if (path.empty() || path.front() != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // The unsigned type keeps bytes above 127 positive, so both halves index kHex within 0 to 15. A
  // space (0x20) becomes %20, the byte 0xC3 becomes %C3.
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// Runs one command found on PATH with its output thrown away and waits for it, at most five
// seconds (a desktop service that does not answer must not hold the script); any failure is
// ignored.
void RunQuietly(const std::vector<std::string>& args) {
  if constexpr (kConfined) return;
  std::vector<char*> argv;
  // The pointers borrow the buffers of args, which must stay unchanged until the spawn has
  // returned. The null entry ends the list, as posix_spawnp requires.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return;
  int status = 0;
  // 500 polls of 10 ms make up the five seconds. With WNOHANG waitpid answers 0 while the child
  // still runs, which keeps the loop going.
  for (int waited = 0; waited < 500; ++waited) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  // The killed child must still be collected, or it would stay behind as a zombie; a wait
  // interrupted by a signal is repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

class GsettingsAdapter : public DesktopAdapter {
 public:
  void ApplyWallpaper(const std::string& file, std::int32_t style) override {
    for (const auto& command : GsettingsWallpaperCommands(file, style)) RunQuietly(command);
  }
};

GsettingsAdapter defaultAdapter;
// Not owned; null stands for defaultAdapter.
DesktopAdapter* installed = nullptr;

}  // namespace

DesktopAdapter& CurrentDesktopAdapter() { return installed ? *installed : defaultAdapter; }

void SetDesktopAdapter(DesktopAdapter* adapter) { installed = adapter; }

std::vector<std::vector<std::string>> GsettingsWallpaperCommands(const std::string& file, std::int32_t style) {
  if (file.empty()) return {{"gsettings", "set", kSchema, "picture-options", "none"}};
  const std::string uri = FileUri(file);
  std::vector<std::vector<std::string>> commands = {
      {"gsettings", "set", kSchema, "picture-uri", uri},
      {"gsettings", "set", kSchema, "picture-uri-dark", uri},
  };
  if (const std::string option = PictureOption(style); !option.empty())
    commands.push_back({"gsettings", "set", kSchema, "picture-options", option});
  return commands;
}

}  // namespace brn
