// The per-user settings store under a fake XDG_CONFIG_HOME and HOME: shell folders from the XDG user
// directories and from the store, the wallpaper values, and the commands of the desktop adapter.
#include <gtest/gtest.h>
#include <sys/stat.h>


#include "library/desktop_adapter.h"
#include "library/settings_store.h"
#include "library/uBigIni.h"
#include "tests/library/env_var.h"
#include "tests/library/scratch_folder.h"

namespace brn {
namespace {

// The member order matters: the folder comes first, then the paths built from it, then the
// variables set from those paths. Destruction runs backwards, so the environment is restored
// before the folder is removed. XDG_DATA_HOME is unset and XDG_CACHE_HOME is relative, so both
// must fall back to the defaults below HOME.
class SettingsStore : public ::testing::Test {
 protected:
  ScratchFolder dir;
  std::string home = dir / "home";
  std::string config = dir / "config";
  EnvVar homeVar{"HOME", home.c_str()};
  EnvVar configVar{"XDG_CONFIG_HOME", config.c_str()};
  EnvVar dataVar{"XDG_DATA_HOME", nullptr};
  EnvVar cacheVar{"XDG_CACHE_HOME", "relative/is/ignored"};

  void SetUp() override {
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(config);
  }
};

TEST_F(SettingsStore, ShellFoldersComeFromUserDirsTheStoreAndDefaults) {
  // Covers $HOME at the start, a trailing "/" that is dropped, escaped quotes that are unescaped,
  // and two lines that do not count: one without quotes and one with a relative path.
  ScratchFolder::Put(config + "/user-dirs.dirs",
                  "# written by xdg-user-dirs-update\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                  "XDG_MUSIC_DIR=\"/data/music/\"\n"
                  "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
                  "XDG_VIDEOS_DIR=relative/no/quotes\n"
                  "XDG_TEMPLATES_DIR=\"relative\"\n");
  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"Desktop", home + "/Schreibtisch"},
      {"DESKTOP", home + "/Schreibtisch"},  // names ignore case
      {"My Music", "/data/music"},
      {"My Pictures", home + "/My \"Pics\""},
      {"My Video", home + "/Videos"},  // malformed lines give the usual folder
      {"Templates", home + "/Templates"},
      {"Personal", home + "/Documents"},
      {"{374DE290-123F-4565-9164-39C4925E467B}", home + "/Downloads"},
      {"AppData", config},
      {"Local AppData", home + "/.local/share"},
      {"Cache", home + "/.cache"},
      {"Startup", config + "/autostart"},
      {"Fonts", home + "/.local/share/fonts"},
      {"No Such Folder", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ShellFolder(c.name), c.expected) << c.name;

  // A value in the store wins over the computed folder and can name folders nothing else knows.
  std::filesystem::create_directories(config + "/brindle");
  // The file is written after the lookups above, so ShellFolder has to read the store again on a
  // later call.
  ScratchFolder::Put(SettingsStorePath(), "[Shell Folders]\r\nDesktop=/elsewhere\r\nCustom=/mine\r\n");
  EXPECT_EQ(ShellFolder("desktop"), "/elsewhere");
  EXPECT_EQ(ShellFolder("Custom"), "/mine");
  // A name the store does not list still comes from user-dirs.dirs.
  EXPECT_EQ(ShellFolder("My Music"), "/data/music");
}

TEST_F(SettingsStore, BaseFoldersFallBackWhenNotAbsolute) {
  // Covers the fixture's value for this test only. It is destroyed before the fixture, so the
  // variables are restored in the reverse order of setting.
  EnvVar relative{"XDG_CONFIG_HOME", "not/absolute"};
  EXPECT_EQ(ConfigHome(), home + "/.config");
  EXPECT_EQ(SettingsStorePath(), home + "/.config/brindle/user-settings.ini");
  EXPECT_EQ(ShellFolder("Desktop"), home + "/Desktop");  // no user-dirs.dirs there
}

TEST_F(SettingsStore, WallpaperValuesAreStored) {
  struct Case {
    std::int32_t style;
    const char* tile;
    const char* styleText;
  };
  // Only style 1 turns tiling on. The style itself is stored as given, even a number like 42 that
  // has no option of its own.
  const Case cases[] = {{1, "1", "1"}, {10, "0", "10"}, {0, "0", "0"}, {6, "0", "6"}, {42, "0", "42"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    StoreWallpaperSetting("/pics/a b.png", c.style);
    // A new object for each case reads the values from disk, not from memory.
    TBigIniFile store(SettingsStorePath());
    EXPECT_EQ(store.ReadString(kDesktopSection, "TileWallpaper", "?"), c.tile);
    EXPECT_EQ(store.ReadString(kDesktopSection, "WallpaperStyle", "?"), c.styleText);
    EXPECT_EQ(store.ReadString(kDesktopSection, "Wallpaper", "?"), "/pics/a b.png");
  }
  // Five rounds leave one section with one line per key, holding the values of the last case: the
  // writes replace and do not append.
  EXPECT_EQ(ScratchFolder::Get(SettingsStorePath()),
            "[Control Panel\\Desktop]\r\nTileWallpaper=0\r\nWallpaperStyle=42\r\nWallpaper=/pics/a b.png\r\n\r\n");
}

TEST(DesktopAdapter, GsettingsCommandsAreArgumentVectors) {
  using Commands = std::vector<std::vector<std::string>>;
  const std::string schema = "org.gnome.desktop.background";
  // "\" turns into "/", and the special characters are percent-encoded: space as %20, ";" as %3B,
  // "$" as %24 and the parentheses as %28 and %29.
  const std::string uri = "file:///pics/a%20b%3B%24%28x%29.png";
  EXPECT_EQ(GsettingsWallpaperCommands("\\pics\\a b;$(x).png", 10),
            (Commands{{"gsettings", "set", schema, "picture-uri", uri},
                      {"gsettings", "set", schema, "picture-uri-dark", uri},
                      {"gsettings", "set", schema, "picture-options", "zoom"}}));
  const std::pair<std::int32_t, const char*> options[] = {{0, "centered"}, {1, "wallpaper"}, {2, "stretched"},
                                                          {6, "scaled"}};
  // back().back() is the last argument of the last command, the value for picture-options.
  for (const auto& [style, option] : options) EXPECT_EQ(GsettingsWallpaperCommands("/p.png", style).back().back(), option);
  EXPECT_EQ(GsettingsWallpaperCommands("/p.png", 3).size(), 2u);  // an unknown style sets no option
  // With no file the background is switched off by one command, and no address is set.
  EXPECT_EQ(GsettingsWallpaperCommands("", 0), (Commands{{"gsettings", "set", schema, "picture-options", "none"}}));
  // A relative name is taken from the current folder.
  const auto relative = GsettingsWallpaperCommands("-p.png", 0);
  // Index 4 is the address, after the program, "set", the schema and the key. rfind from position
  // 0 tests the start of the text. A name beginning with "-" thus ends up inside an absolute
  // address, where it cannot be read as an option.
  EXPECT_EQ(relative[0][4].rfind("file:///", 0), 0u);
  EXPECT_NE(relative[0][4].find("/-p.png"), std::string::npos);
}

// The default adapter runs the command found first on PATH with the arguments as they are: a stub
// records them, and nothing in the file name reaches a shell.
TEST(DesktopAdapter, DefaultAdapterRunsTheCommandWithoutAShell) {
  ScratchFolder dir;
  const std::string stub = dir / "gsettings";
  // The stub writes each argument in angle brackets, one line per call, and appends, so several
  // commands add up in order. The quoted "$@" keeps an argument with spaces in one piece.
  ScratchFolder::Put(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done >> \"" + dir / "calls" +
                               "\"\necho >> \"" + dir / "calls" + "\"\n");
  // ASSERT, because without the execute bit the search would go on along PATH and could run the
  // real gsettings.
  ASSERT_EQ(::chmod(stub.c_str(), 0755), 0);
  const std::string path = dir.Path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  EnvVar pathVar("PATH", path.c_str());
  // If a shell saw this name, it would run the touch command and create a file called "injected".
  const std::string file = dir / "a b;$(touch injected).png";
  CurrentDesktopAdapter().ApplyWallpaper(file, 2);
  std::string expected;
  for (const auto& command : GsettingsWallpaperCommands(file, 2)) {
    // The program name is skipped, since "$@" in the stub does not contain it.
    for (const std::string& arg : std::vector<std::string>(command.begin() + 1, command.end())) expected += "<" + arg + ">";
    expected += "\n";
  }
  // The file is read right after the call, so ApplyWallpaper has to return only once its commands
  // have finished.
  EXPECT_EQ(ScratchFolder::Get(dir / "calls"), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
  // A relative name would be created in the current folder, so that place is checked as well as
  // the scratch folder.
  EXPECT_FALSE(std::filesystem::exists("injected"));
}

}  // namespace
}  // namespace brn
