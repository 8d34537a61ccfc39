// Include and conditional directives through the real engine: a host like brnRuntime's, with the
// preprocessor switched on and the main file in a folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "host/uRuntime.h"
#include "host/script_file.h"

namespace brn {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
    // array; path_ then copies the result before the array goes away.
    char pattern[] = "/tmp/brn-pp-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = path_ + "/" + name;
    // An ofstream does not create folders, so names such as "scripts/sub/deep.brnInc" need their
    // parents made first.
    fs::create_directories(fs::path(file).parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before its path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Compiles main.brnScript of a folder through the preprocessor and lists the messages with the
// folder left out of their file names: "[Kind] file(row:col): text", one per line.
using FileMap = std::map<std::string, std::string>;

// The folder is declared before the host, so the host is destroyed first and its files exist for
// as long as it does.
class PreProcessedHost {
 public:
  explicit PreProcessedHost(std::map<std::string, std::string> files, std::vector<std::string> defines = {},
                            bool usePreProcessor = true) {
    for (const auto& [name, text] : files) dir_.Write(name, text);
    TPSScript& s = host_.sysScript();
    s.UsePreProcessor = usePreProcessor;
    s.Defines = std::move(defines);
    // Gives the preprocessor the full name of the main file, from which includes are resolved and
    // which appears in the messages.
    s.SetMainFileName(dir_.Path() + "/main.brnScript");
    // The main text is handed over as lines rather than loaded from the file written above. The
    // map is the constructor's own copy, so operator[] may add an empty entry when no main file
    // was given.
    s.Script() = SplitScriptLines(files["main.brnScript"]);
  }
  bool Compile() { return host_.sysScript().CompileScript(); }
  std::string Messages() {
    std::string all;
    TPSScript& s = host_.sysScript();
    for (std::size_t i = 0; i < s.MessageCount(); ++i) {
      std::string line = s.MessageAt(i)->FullText();
      // Repeats because one message can hold several paths, as the missing-include text does with
      // the wanted and the including file. The extra character erased is the slash after the
      // folder.
      for (std::size_t at; (at = line.find(dir_.Path() + "/")) != std::string::npos;)
        line.erase(at, dir_.Path().size() + 1);
      all += line + "\n";
    }
    return all;
  }
  TfrmRuntime& Host() { return host_; }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  TfrmRuntime host_;
};

// Each row compiles a small set of files and compares the complete message list, so a row
// expecting success also demands that no hint appears. The unknown name Nope marks text that must
// be dropped, or shows where kept text is reported.
TEST(PreProcessorHost, DirectivesThroughTheFacade) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> defines;
    const char* messages;  // empty: the compilation succeeds
  };
  const std::string good = "var I: Integer;\nbegin\n  I := 1;\nend.\n";
  const Case cases[] = {
      {"else branch kept", {{"main.brnScript", "{$IFDEF X}\nbegin Nope; end.\n{$ELSE}\n" + good + "{$ENDIF}\n"}}, {}, ""},
      {"ifdef branch kept", {{"main.brnScript", "{$IFDEF X}\n" + good + "{$ELSE}\nbegin Nope; end.\n{$ENDIF}\n"}}, {"x"}, ""},
      {"error in kept branch keeps its own position",
       {{"main.brnScript", "{$IFDEF X}\nbegin end.\n{$ELSE}\nbegin\n  Nope;\nend.\n{$ENDIF}\n"}}, {},
       "[Error] main.brnScript(5:3): Unknown identifier 'Nope'\n"},
      {"endif without ifdef", {{"main.brnScript", "begin\n  {$ENDIF}\nend.\n"}}, {},
       "[Error] main.brnScript(2:3): No IFDEF for ENDIF at 2:3\n"},
      {"too many parameters", {{"main.brnScript", "{$DEFINE A B}\nbegin end.\n"}}, {},
       "[Error] main.brnScript(1:1): Too many parameters at 1:1\n"},
      {"unclosed ifdef", {{"main.brnScript", "begin\n{$IFDEF A}\nend.\n"}}, {},
       "[Error] main.brnScript(2:1): Define not closed\n"},
      {"include in an inactive region", {{"main.brnScript", "{$IFDEF A}{$I none.brnInc}{$ENDIF}\nbegin end.\n"}}, {}, ""},
      {"missing include", {{"main.brnScript", "begin\nend.{$I none.brnInc}\n"}}, {},
       "[Error] main.brnScript(2:5): Unable to find file 'none.brnInc' used from 'main.brnScript'\n"},
      {"error inside an include",
       {{"main.brnScript", "var I: Integer;\n{$I body.brnInc}\n"}, {"body.brnInc", "begin\n  I := 1;\n  Nope;\nend.\n"}},
       {},
       "[Error] body.brnInc(3:3): Unknown identifier 'Nope'\n"},
      {"error on an include's last line, no line break at its end",
       {{"main.brnScript", "begin\n{$I body.brnInc}\nend.\n"}, {"body.brnInc", "\n  Nope"}}, {},
       "[Error] body.brnInc(2:3): Unknown identifier 'Nope'\n"},
      {"main text after an include on the same line",
       {{"main.brnScript", "begin {$I body.brnInc} Nope; end.\n"}, {"body.brnInc", "\n\n"}}, {},
       "[Error] main.brnScript(1:24): Unknown identifier 'Nope'\n"},
      {"include inside an include names the inner file",
       {{"main.brnScript", "{$I a.brnInc}\nbegin end.\n"}, {"a.brnInc", "\n{$I b.brnInc}"}, {"b.brnInc", "{$ELSE}"}}, {},
       "[Error] b.brnInc(1:1): No IFDEF for ELSE at 1:1\n"},
  };
  for (const auto& c : cases) {
    PreProcessedHost host(c.files, c.defines);
    const bool ok = host.Compile();
    EXPECT_EQ(host.Messages(), c.messages) << c.name;
    // The result has to agree with the expected text: success exactly when no message is expected.
    EXPECT_EQ(ok, std::string(c.messages).empty()) << c.name;
  }
}

TEST(PreProcessorHost, NestingLimitAndCyclesFailAtTheDirective) {
  std::map<std::string, std::string> files{{"main.brnScript", "begin\n{$I f1.brnInc}\nend.\n"}};
  // Builds a chain in which f1 includes f2 and so on up to f19, which includes f20. As main
  // includes f1, the number in a file's name is its nesting level.
  for (int i = 1; i < 20; ++i) files["f" + std::to_string(i) + ".brnInc"] = "{$I f" + std::to_string(i + 1) + ".brnInc}";
  files["f20.brnInc"] = "";  // level 20
  PreProcessedHost deep20(files);
  EXPECT_TRUE(deep20.Compile()) << deep20.Messages();
  // The same chain grown by one level. The helper took its own copy of the map, so the first host
  // is unaffected.
  files["f20.brnInc"] = "{$I f21.brnInc}";
  files["f21.brnInc"] = "";  // level 21
  PreProcessedHost deep21(files);
  EXPECT_FALSE(deep21.Compile());
  // The resolved names are full paths; the host lists them without the folder.
  EXPECT_EQ(deep21.Messages(),
            "[Error] f20.brnInc(1:1): Too many nested include files while processing 'f21.brnInc' from 'f20.brnInc'\n");

  // Levels alternate, a on the odd ones and b on the even ones. Level 20 is therefore b, and its
  // request for a at level 21 is what fails, at column 3 because of the two leading spaces.
  PreProcessedHost cycle(FileMap{{"main.brnScript", "begin\n{$I a.brnInc}\nend.\n"}, {"a.brnInc", "{$I b.brnInc}"},
                          {"b.brnInc", "  {$I a.brnInc}"}});
  EXPECT_FALSE(cycle.Compile());
  EXPECT_EQ(cycle.Messages(),
            "[Error] b.brnInc(1:3): Too many nested include files while processing 'a.brnInc' from 'b.brnInc'\n");
}

TEST(PreProcessorHost, WithThePreprocessorOffDirectivesAreComments) {
  // The host's own setting: nothing is included, nothing defined, positions are the text's own.
  PreProcessedHost host(FileMap{{"main.brnScript", "{$DEFINE X}{$I none.brnInc}\n{$IFDEF X}\nbegin\n  Nope;\nend.\n"}}, {},
                        false);
  EXPECT_FALSE(host.Compile());
  // With the preprocessor on, the unclosed {$IFDEF} would be an error; here Nope on row 4 is the
  // only complaint. The message carries no file name although one was set.
  EXPECT_EQ(host.Messages(), "[Error] (4:3): Unknown identifier 'Nope'\n");
  EXPECT_FALSE(host.Host().sysScript().UsePreProcessor);
  // A host left as constructed shows that off is its default and not just what the helper asked
  // for.
  TfrmRuntime plain;
  EXPECT_FALSE(plain.sysScript().UsePreProcessor);
}

TEST(PreProcessorHost, DebugPositionsOfIncludedStatementsNameTheirFile) {
  PreProcessedHost host(FileMap{{"main.brnScript", "var I: Integer;\nbegin\n{$I body.brnInc}\nend.\n"},
                         {"body.brnInc", "  I := 1;\n  I := 2;\n"}});
  ASSERT_TRUE(host.Compile()) << host.Messages();
  std::string_view debugView;
  ASSERT_TRUE(host.Host().sysScript().Comp().GetDebugOutput(debugView));
  const std::string debug(debugView);
  // Kind 4 records: file name, 1, then procedure, code position, offset, row, column.
  const std::string file = host.Dir().Path() + "/body.brnInc";
  std::vector<std::string> rows;
  // Searches the raw bytes for the record's start, kind byte 4, the file name and byte 1, and goes
  // on one byte after each match.
  for (std::size_t at = 0; (at = debug.find("\4" + file + "\1", at)) != std::string::npos; ++at) {
    auto u32 = [&](int field) {
      std::uint32_t v = 0;
      // Reads a 32-bit field lowest byte first, hence the loop from byte 3 down. The 2 skips the
      // marker bytes on either side of the name.
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(debug[at + file.size() + 2 + 4 * field + i]);
      return v;
    };
    rows.push_back(std::to_string(u32(3)) + ":" + std::to_string(u32(4)) + "@" + std::to_string(u32(2)));
  }
  // Shown as row:column@offset, counted inside body.brnInc. Its first line is nine characters and
  // a line break, so the second statement starts at 10 + 2 = 12.
  EXPECT_EQ(rows, (std::vector<std::string>{"1:3@2", "2:3@12"}));
}

TEST(IncludeResolution, OnlyFilesInsideTheIncludingFilesFolder) {
  TempDir dir;
  const std::string origin = dir.Write("scripts/main.brnScript", "");
  dir.Write("scripts/inc.brnInc", "INC");
  dir.Write("secret.brnInc", "SECRET");
  dir.Write("scripts/sub/deep.brnInc", "DEEP");
  // Sits inside the folder by name but points to a file above it, so checking the name alone would
  // let it through.
  ASSERT_EQ(symlink((dir.Path() + "/secret.brnInc").c_str(), (dir.Path() + "/scripts/out.brnInc").c_str()), 0);
  ASSERT_EQ(symlink("inc.brnInc", (dir.Path() + "/scripts/in.brnInc").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path().c_str(), (dir.Path() + "/scripts/up").c_str()), 0);
  TfrmRuntime host;
  struct Case {
    // A std::string because one name contains a zero byte: its 12 bytes are the ten of
    // "inc.brnInc", the zero and "x". As a C string it would end early and match the real file.
    std::string name;
    const char* content;  // nullptr: refused, output unchanged
  };
  const Case cases[] = {
      {"inc.brnInc", "INC"},
      {"C:\\elsewhere\\inc.brnInc", "INC"},  // any folder part is dropped
      {"../inc.brnInc", "INC"},
      {"in.brnInc", "INC"},                  // a link that stays inside
      {"../secret.brnInc", nullptr},         // becomes scripts/secret.brnInc: not there
      {"out.brnInc", nullptr},               // a link leading outside
      {"up", nullptr},
      {"..", nullptr},
      {"sub", nullptr},                      // a folder
      {"sub/deep.brnInc", nullptr},          // the folder part is dropped: scripts/deep.brnInc
      {std::string("inc.brnInc\0x", 12), nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // fileName is both input and output, so every case starts afresh. The preset output text shows
    // whether a refusal touched it.
    std::string fileName = c.name, output = "unchanged";
    const bool found = host.sysScriptNeedFile(host.sysScript(), origin, fileName, output);
    EXPECT_EQ(found, c.content != nullptr) << c.name;
    EXPECT_EQ(output, c.content ? c.content : "unchanged") << c.name;
  }
  std::string fileName = "inc.brnInc", output;
  ASSERT_TRUE(host.sysScriptNeedFile(host.sysScript(), origin, fileName, output));
  // On success the name is replaced by the full path, so the next call has to set it again.
  EXPECT_EQ(fileName, dir.Path() + "/scripts/inc.brnInc");

  // Resolving never creates the base folder.
  fileName = "x.brnInc";
  EXPECT_FALSE(host.sysScriptNeedFile(host.sysScript(), dir.Path() + "/absent/main.brnScript", fileName, output));
  EXPECT_FALSE(fs::exists(dir.Path() + "/absent"));
}

TEST(IncludeResolution, LargeIncludesAreReadOrRefusedClearly) {
  // Ten megabytes of comment compile; text the preprocessor could not hold is refused unread.
  PreProcessedHost host(FileMap{{"main.brnScript", "begin\n{$I big.brnInc}\nend.\n"},
                         {"big.brnInc", "{" + std::string(10u << 20, 'x') + "}"}});
  EXPECT_TRUE(host.Compile()) << host.Messages();
  const std::string huge = host.Dir().Path() + "/big.brnInc";
  // Stretches the same file to one byte over the limit, 67108864 + 1 = 67108865, without writing
  // the data. The second Compile on the same host must look at the file again to notice.
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(TPSPreProcessor::kMaxOutputSize) + 1), 0);  // sparse
  EXPECT_FALSE(host.Compile());
  EXPECT_EQ(host.Messages(), "[Error] main.brnScript(2:1): Include file too large: 'big.brnInc' (67108865 bytes)\n");
}

}  // namespace
}  // namespace brn
