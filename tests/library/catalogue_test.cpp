/*
 * Checks the table of script routines from three sides: its own text, the compiler's reading of
 * each declaration, and what a host registers while compiling. The first test needs only the
 * table. The other two compile an empty program, because registration happens in the OnCompile
 * handler during compilation. A change to the table's names, order or size has to be matched by
 * the expected values here.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/compiler/uPSCompiler.h"
#include "host/uRuntime.h"
#include "library/catalogue.h"

namespace brn {
namespace {

TEST(Catalogue, TableNamesMatchTheirDeclarationsAndOnlyThePairsShareARoutine) {
  ASSERT_EQ(Catalogue().size(), 74u);
  std::map<CatalogueRoutine, std::vector<std::string>> byRoutine;
  for (const CatalogueEntry& entry : Catalogue()) {
    const std::string decl = entry.declaration;
    // A declaration starts with its keyword, so the routine's name follows the first blank. The
    // rfind from position 0 below is a "starts with" test and does not search further on.
    const std::size_t blank = decl.find(' ');
    const std::string afterKeyword = decl.substr(blank + 1);
    EXPECT_EQ(afterKeyword.rfind(entry.name, 0), 0u) << decl;
    // Entries without a routine are left out; they would all fall under the null key and look as
    // if they shared one.
    if (entry.routine) byRoutine[entry.routine].push_back(entry.name);
  }
  for (const auto& [routine, names] : byRoutine) {
    if (names.size() == 1) continue;
    const std::set<std::string> shared(names.begin(), names.end());
    EXPECT_TRUE((shared == std::set<std::string>{"FileExistsUTF8", "fileExists"}) ||
                (shared == std::set<std::string>{"ShowMessage", "dlgMessage"}))
        << names.front() << " shares its routine";
  }
  std::vector<std::string> constants;
  for (const CatalogueConstant& c : CatalogueConstants()) constants.push_back(c.name + std::string("=") + std::to_string(c.value));
  EXPECT_EQ(constants, (std::vector<std::string>{"wp_Center=0", "wp_Tile=1", "wp_Stretch=2", "wp_Fit=6", "wp_Fill=10",
                                                 "wt_Min=0", "wt_Max=1", "wt_Hide=2", "wt_ShowNormal=3"}));
}

// The call view of each entry is built from ShapeOf; it must agree with what the compiler reads
// from the same text, or a routine would read the wrong stack items.
TEST(Catalogue, ShapeOfAgreesWithTheCompilerForEveryEntry) {
  TfrmRuntime host;
  std::vector<std::string> mismatches, unregistrable;
  // The host's handler is copied before it is replaced and runs first, so the declarations are
  // read with everything the host has registered in place.
  auto hostCompile = host.sysScript().OnCompile;
  host.sysScript().OnCompile = [&](TPSScript& s) {
    hostCompile(s);
    for (const CatalogueEntry& entry : Catalogue()) {
      try {
        // A declaration that the compiler cannot read raises. It is caught per entry, so one run
        // names all the bad entries and does not stop at the first.
        const TPSRegProc* proc = s.Comp().Compiler()->AddDelphiFunction(entry.declaration);
        const DeclarationShape shape = ShapeOf(entry.declaration);
        // The parameter count and the presence of a result are what is compared; types and names
        // are not.
        if (shape.paramCount != proc->decl.params.size() || shape.hasResult != (proc->decl.result != nullptr))
          mismatches.push_back(entry.name);
      } catch (const EPSCompilerException&) {
        unregistrable.push_back(entry.name);
      }
    }
  };
  // The program does nothing; it is compiled only to make OnCompile fire.
  host.sysScript().Script() = {"begin", "end."};
  ASSERT_TRUE(host.sysScript().CompileScript()) << MessageTextOf(host.sysScript());
  EXPECT_EQ(mismatches, std::vector<std::string>{});
  EXPECT_EQ(unregistrable, std::vector<std::string>{});
}

// The entries a compilation registers, in table order. Entries of later issues (network, sound)
// join this list when they arrive.
TEST(Catalogue, HostRegistersTheBuiltEntriesInTableOrder) {
  TfrmRuntime host;
  host.sysScript().Script() = {"begin", "end."};
  ASSERT_TRUE(host.sysScript().CompileScript()) << MessageTextOf(host.sysScript());
  // 65 of the 74 table entries. A new name goes where the table has it, not at the end, because
  // the vectors are compared in order.
  const std::vector<std::string> expected = {
      "strReturnSystemDir", "strGetWindowsDirectory", "strGetUserName", "strGetComputerName", "strMakeTempFile", "strGetTempPath",
      "ShellRun", "ShellRunWait", "ShellVerb", "ShellVerbParams", "shellOpen", "dlgOpen", "dlgSave", "dlgMessage",
      "dlgAsk", "dlgColor", "dlgInput", "dlgUserPass", "dirCreate", "dirForce", "dirRemove", "dirCopy",
      "ShowMessage", "DateTimeToStr", "TimeToStr", "DateToStr", "Randomize", "Random", "FileExistsUTF8", "Sleep", "Backslash", "strParseURL",
      "strUrlEncode", "strUrlDecode", "SubStr", "strReplaceAll", "lstParse", "strStripChar", "bfEncrypt", "bfDecrypt",
      "base64Encode", "base64Decode", "fileExists", "strChangeFileExt",
      "strExtractFilePath", "strExtractShortPathName", "strExtractFileDir", "strExtractFileName",
      "strExtractFileExt", "strExtractFileDrive", "fileCopy", "fileLog", "fileDelete", "fileRename", "fileList", "listDelDuplicates", "listAppend",
      "listReverse", "sysWallpaper", "iniReadString", "iniWriteString", "iniReadInteger", "iniWriteInteger",
      "iniWriteList", "iniReadList",
  };
  EXPECT_EQ(host.RegisteredCatalogue(), expected);
}

}  // namespace
}  // namespace brn
