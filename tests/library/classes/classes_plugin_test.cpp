// The classes plugin: which members each class declares (with both switches and without them),
// and that every declared member is bound for execution except the few that are left unbound on
// purpose.
#include "library/classes/uPSImport_Classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/runtime/class_importer.h"
#include "tests/engine/compiler/compiler_test_support.h"

namespace brn {
namespace {

using Members = std::map<std::string, std::set<std::string>>;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The members every class of the plugin declares with both switches on, by upper-case name.
const Members kListing = {
    {"TOBJECT", {"CREATE", "FREE"}},
    {"TPERSISTENT", {"ASSIGN"}},
    {"TCOMPONENT",
     {"FINDCOMPONENT", "CREATE", "DESTROYCOMPONENTS", "DESTROYING", "FREENOTIFICATION", "INSERTCOMPONENT",
      "REMOVECOMPONENT", "OWNER", "COMPONENTS", "COMPONENTCOUNT", "COMPONENTINDEX", "COMPONENTSTATE", "DESIGNINFO",
      "NAME", "TAG"}},
    {"TSTREAM", {"READ", "WRITE", "SEEK", "READBUFFER", "WRITEBUFFER", "COPYFROM", "POSITION", "SIZE"}},
    {"TSTRINGS",
     {"ADD", "APPEND", "ADDSTRINGS", "CLEAR", "DELETE", "INDEXOF", "INSERT", "LOADFROMFILE", "SAVETOFILE",
      "BEGINUPDATE", "ENDUPDATE", "EQUALS", "EXCHANGE", "INDEXOFNAME", "LOADFROMSTREAM", "MOVE", "SAVETOSTREAM",
      "SETTEXT", "ADDOBJECT", "GETTEXT", "INDEXOFOBJECT", "INSERTOBJECT", "COUNT", "TEXT", "COMMATEXT", "STRINGS",
      "OBJECTS", "NAMES", "VALUES", "VALUEFROMINDEX"}},
    {"TSTRINGLIST", {"FIND", "SORT", "DUPLICATES", "SORTED", "ONCHANGE", "ONCHANGING"}},
    {"TBITS", {"OPENBIT", "BITS", "SIZE"}},
    {"THANDLESTREAM", {"CREATE", "HANDLE"}},
    {"TFILESTREAM", {"CREATE"}},
    {"TSTRINGSTREAM", {"CREATE"}},
    {"TCUSTOMMEMORYSTREAM", {"SAVETOSTREAM", "SAVETOFILE"}},
    {"TMEMORYSTREAM", {"CLEAR", "LOADFROMSTREAM", "LOADFROMFILE", "SETSIZE"}},
    {"TRESOURCESTREAM", {"CREATE", "CREATEFROMID"}},
    {"TPARSER",
     {"CREATE", "CHECKTOKEN", "CHECKTOKENSYMBOL", "ERROR", "ERRORSTR", "HEXTOBINARY", "NEXTTOKEN", "SOURCEPOS",
      "TOKENCOMPONENTIDENT", "TOKENFLOAT", "TOKENINT", "TOKENSTRING", "TOKENSYMBOLIS", "SOURCELINE", "TOKEN"}},
    // ItemClass names TCollectionItemClass, which is never declared, so it is left out.
    {"TCOLLECTION", {"OWNER", "ADD", "BEGINUPDATE", "CLEAR", "ENDUPDATE", "FINDITEMID", "INSERT", "COUNT", "ITEMS"}},
    {"TCOLLECTIONITEM", {"CREATE", "COLLECTION", "ID", "INDEX", "DISPLAYNAME"}},
    {"TOWNEDCOLLECTION", {}},
};

// Written as CLASS.MEMBER in upper case, the form the binding test puts together. That test checks
// both directions, so a member that gets a binding must leave this set, and one declared without a
// binding must be added.
const std::set<std::string> kUnbound = {"TCOMPONENT.DESTROYING", "TCOMPONENT.FREENOTIFICATION",
                                        "TCOMPONENT.INSERTCOMPONENT", "TCOMPONENT.REMOVECOMPONENT"};

// Compiles an empty program with the plugin's declarations; answers the members of each class in
// kListing that exists.
Members Declared(bool streams, bool classes, std::string* parents = nullptr) {
  // A class the compiler does not know gets no entry at all, while a known class without members
  // of its own gets an empty set. The switch tests rely on that difference.
  Members found;
  const auto r = testing::CompileText(
      "begin end.", false,
      [&](TPSPascalCompiler& c) {
        // This callback is passed first but has to run after the declaring one below, since it
        // reads the finished classes. It asks only for names in kListing, so a new class must be
        // added there to be checked at all.
        for (const auto& [name, members] : kListing) {
          TPSCompileTimeClass* cls = c.FindClass(name);
          if (!cls) continue;
          auto& set = found[name];
          // `items` holds a class's own members, not inherited ones. That is why TSTRINGLIST lists
          // SORT but not ADD, which belongs to its base TSTRINGS.
          for (const auto& item : cls->items) set.insert(Upper(item->name.name));
          // Adds one "CLASS<BASE " per class, for example "TBITS<TOBJECT "; a class without a base
          // gives "TOBJECT< ". The map is sorted by name, so the order does not depend on the
          // order of declaration.
          if (parents) *parents += name + "<" + (cls->parent ? Upper(cls->parent->name.name) : "") + " ";
        }
      },
      [&](TPSPascalCompiler& c, const std::string&) {
        DeclareClassesLibrary(c, streams, classes);
        return true;
      });
  EXPECT_TRUE(r.ok) << (r.messages.empty() ? "" : r.messages[0]);
  return found;
}

// The maps are compared whole, so an extra member fails the test just as a missing one does. The
// bases are checked through the string, because the member sets say nothing about them.
TEST(ClassesPlugin, DeclaresEveryListedMemberWithItsBase) {
  std::string parents;
  EXPECT_EQ(Declared(true, true, &parents), kListing);
  EXPECT_EQ(parents,
            "TBITS<TOBJECT TCOLLECTION<TPERSISTENT TCOLLECTIONITEM<TPERSISTENT TCOMPONENT<TPERSISTENT "
            "TCUSTOMMEMORYSTREAM<TSTREAM TFILESTREAM<THANDLESTREAM THANDLESTREAM<TSTREAM TMEMORYSTREAM<TCUSTOMMEMORYSTREAM "
            "TOBJECT< TOWNEDCOLLECTION<TCOLLECTION TPARSER<TOBJECT TPERSISTENT<TOBJECT TRESOURCESTREAM<TCUSTOMMEMORYSTREAM "
            "TSTREAM<TOBJECT TSTRINGLIST<TSTRINGS TSTRINGS<TPERSISTENT TSTRINGSTREAM<TSTREAM ");
}

TEST(ClassesPlugin, SwitchesLeaveOutStreamsAndClasses) {
  const Members noStreams = Declared(false, true);
  for (const char* gone : {"TSTREAM", "THANDLESTREAM", "TFILESTREAM", "TSTRINGSTREAM", "TMEMORYSTREAM"})
    EXPECT_EQ(noStreams.count(gone), 0u) << gone;
  // TStrings itself stays when streams are off; it loses its file methods along with its stream
  // methods, and ADD below shows that the rest is still there.
  for (const char* member : {"LOADFROMFILE", "SAVETOFILE", "LOADFROMSTREAM", "SAVETOSTREAM"})
    EXPECT_EQ(noStreams.at("TSTRINGS").count(member), 0u) << member;
  EXPECT_EQ(noStreams.at("TSTRINGS").count("ADD"), 1u);
  // Without streams the parser's constructor and HexToBinary name an unknown type and are left out.
  EXPECT_EQ(noStreams.at("TPARSER").count("CREATE"), 0u);

  // Streams are asked for here, yet none appear: without the classes switch only the three root
  // classes are declared, whatever the first switch says.
  const Members rootOnly = Declared(true, false);
  std::set<std::string> names;
  for (const auto& [name, members] : rootOnly) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"TCOMPONENT", "TOBJECT", "TPERSISTENT"}));
}

TEST(ClassesPlugin, BindsEveryDeclaredMemberButTheUnboundOnes) {
  // No compiler is involved here. The importer is filled directly and compared with kListing,
  // which the first test has tied to the real declarations, so together they connect declaring
  // with binding.
  TPSRuntimeClassImporter x;
  BindClassesLibrary(x, true, true);
  for (const auto& [cls, members] : kListing) {
    const TPSRuntimeClass* runtime = x.FindClass(cls);
    // An assertion that ends the test, because `runtime` is dereferenced below. For
    // TOWNEDCOLLECTION, which lists no members, this is the only check.
    ASSERT_NE(runtime, nullptr) << cls;
    for (const auto& member : members) {
      const bool bound = runtime->FindItem(member) != nullptr;
      // Compares two truth values: a listed member must be bound exactly when it is not in
      // kUnbound. TCOMPONENT.OWNER has to be found, TCOMPONENT.DESTROYING must not be.
      EXPECT_EQ(bound, kUnbound.count(cls + "." + member) == 0) << cls << "." << member;
    }
  }
}

}  // namespace
}  // namespace brn
