// TStrings and TStringList: text and comma-text forms, name=value lines, the sorted list with its
// duplicate rules, events, and files.
#include "platform/classes/string_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/classes/class_errors.h"
#include "platform/classes/stream.h"
#include "platform/system/file_replace.h"

namespace brn {
namespace {

// The tests drive a string list through its public calls and compare its whole contents as plain
// vectors, so a failing comparison prints all the lines. Tables of cases cover splitting text,
// comma text and sorting, while the later tests carry one list through a chain of edits, so each
// expected index depends on the steps before it. Event handlers write to a shared log that fixes
// their order. File tests work inside a temporary folder that is removed when the test ends.
std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> lines;
  for (std::int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i).str());
  return lines;
}

using Strs = std::vector<std::string>;

// A line end closes the line before it and does not open a new one: "a\r\nb\r\n" gives two lines,
// "\n" gives one empty line, and an empty text gives none. The case with a zero byte passes its
// length, because a std::string built from a bare literal would stop at that byte.
TEST(StringListText, LineEndsAreSplitAndWrittenAsCrLf) {
  struct Case {
    std::string text;
    Strs lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {std::string("x\0y\nz", 5), {std::string("x\0y", 3), "z"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << "text: " << c.text;
  }
  TStringList list;
  list.SetText("one\ntwo");
  // The last line also gets its CR LF, so text set without a final line end comes back longer than
  // it went in.
  EXPECT_EQ(list.Text().str(), "one\r\ntwo\r\n");
}

// An empty list and a list holding one empty line must stay apart, so the latter is written as a
// pair of quotes. Commas, blanks, tabs and quotes inside a line force quoting, and an inner quote
// is doubled.
TEST(StringListText, CommaTextQuotesAndSplits) {
  struct Case {
    Strs lines;
    std::string comma;
  } writes[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"say \"hi\"", ""}, "\"say \"\"hi\"\"\",\"\""},
      {{"x,y"}, "\"x,y\""},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const auto& c : writes) {
    TStringList list;
    for (const auto& l : c.lines) list.Add(ScriptString(l));
    EXPECT_EQ(list.CommaText().str(), c.comma);
    TStringList back;
    back.SetCommaText(c.comma);
    if (!c.lines.empty()) {
      EXPECT_EQ(Lines(back), c.lines) << "round trip of " << c.comma;
    }
  }
  // Blanks around a comma merge with it, but two commas in a row enclose an empty line and a
  // closing comma adds one, so "a," reads as two lines. Text directly after a closing quote starts
  // the next line.
  struct Read {
    std::string comma;
    Strs lines;
  } reads[] = {
      {"a b  c", {"a", "b", "c"}},          // blanks separate too
      {" a , b ", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"\"open quote", {"open quote"}},     // a missing closing quote takes the rest
      {"\"a\"\"b\"x", {"a\"b", "x"}},
      {std::string("a\0b", 3), {"a", "b"}},  // a zero byte is a blank, not an endless loop
  };
  for (const auto& c : reads) {
    TStringList list;
    list.SetCommaText(c.comma);
    EXPECT_EQ(Lines(list), c.lines) << "comma text: " << c.comma;
  }
}

// The first equals sign splits a line, so "k=v=w" has the value "v=w". A line with no equals sign
// has an empty name and cannot be found by name. Lookups disregard case.
TEST(StringListValues, NamesValuesAndValueFromIndex) {
  TStringList list;
  list.SetText("Host=example\nport=80\nplain\nempty=\nk=v=w");
  EXPECT_EQ(list.Names(0).str(), "Host");
  EXPECT_EQ(list.Names(2).str(), "");
  EXPECT_EQ(list.IndexOfName("HOST"), 0);
  EXPECT_EQ(list.IndexOfName("plain"), -1);
  EXPECT_EQ(list.Values("Port").str(), "80");
  EXPECT_EQ(list.Values("missing").str(), "");
  EXPECT_EQ(list.Values("k").str(), "v=w");
  EXPECT_EQ(list.ValueFromIndex(2).str(), "");
  EXPECT_EQ(list.ValueFromIndex(4).str(), "v=w");

  list.SetValue("port", "8080");
  EXPECT_EQ(list.Get(1).str(), "port=8080");
  list.SetValue("new", "1");
  EXPECT_EQ(list.Get(list.Count() - 1).str(), "new=1");
  list.SetValue("host", "");  // an empty value deletes the line
  EXPECT_EQ(list.IndexOfName("host"), -1);
  // Deleting the host line moved the port line from index 1 to 0. The name before the equals sign
  // stays and only the value changes.
  list.SetValueFromIndex(0, "81");
  EXPECT_EQ(list.Get(0).str(), "port=81");
}

TEST(StringListSorted, FindAndDuplicatesDisregardCase) {
  TStringList list;
  for (const char* s : {"pear", "Apple", "banana", "apple", "_x"}) list.Add(s);
  list.Sort();
  // An underscore lies between the capitals and the small letters in ASCII, so "_x" coming after
  // "pear" shows that letters are compared as capitals.
  EXPECT_EQ(Lines(list), (Strs{"Apple", "apple", "banana", "pear", "_x"}));  // equal but for case: kept in order
  list.SetSorted(true);
  std::int32_t index = -1;
  EXPECT_TRUE(list.Find("APPLE", index));
  // Among equal lines Find gives the first. When nothing matches, the index is where the line
  // would be inserted: "cherry" belongs between "banana" at 2 and "pear" at 3, hence 3.
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(list.Find("cherry", index));
  EXPECT_EQ(index, 3);
  EXPECT_EQ(list.IndexOf("BANANA"), 2);
  EXPECT_EQ(list.IndexOf("cherry"), -1);

  EXPECT_EQ(list.Add("Banana"), 2);  // dupIgnore: the existing line's index, nothing added
  EXPECT_EQ(list.Count(), 5);
  list.SetDuplicates(dupAccept);
  // An accepted duplicate goes in front of its equals: "Banana" takes 2 and pushes "banana" to 3,
  // which is why "cherry" lands at 4 below.
  EXPECT_EQ(list.Add("Banana"), 2);
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Add("cherry"), 4);
  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add("PEAR"), EStringListError);
  EXPECT_EQ(list.Count(), 7);
  // A sorted list chooses positions itself, so calls that name a position are refused whatever the
  // duplicate rule.
  EXPECT_THROW(list.Insert(0, "zzz"), EStringListError);
  EXPECT_THROW(list.Put(0, "zzz"), EStringListError);
}

TEST(StringListSorted, SortAgreesWithCompareTextOnAwkwardLines) {
  // Long shared prefixes, case differences past the eighth byte, zero bytes, high bytes and
  // prefixes of each other: the order must be CompareText's, ties kept in their old order.
  std::mt19937 rng(7);
  const std::string alphabet = std::string("aAbB_\0\xff~", 8);
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) {
    // Two lines in three share an eleven-byte prefix, so their first difference lies past the
    // eighth byte. Lengths from 0 to 11 also produce empty lines and repeats.
    std::string s = i % 3 ? "/home/user/" : "";
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) s += alphabet[rng() % alphabet.size()];
    lines.push_back(s);
  }
  TStringList list;
  for (const auto& l : lines) list.Add(ScriptString(l));
  list.Sort();
  std::vector<std::string> expected = lines;
  // A stable sort leaves exactly one correct answer even for lines equal but for case, so the
  // results can be compared line by line.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  EXPECT_EQ(Lines(list), expected);
}

TEST(StringListEdits, IndexErrorsMoveExchangeEqualsAssign) {
  TStringList list;
  list.SetText("a\nb\nc\nd");
  for (std::int32_t bad : {-1, 4}) {
    EXPECT_THROW(list.Get(bad), EListError);
    EXPECT_THROW(list.Delete(bad), EListError);
  }
  try {
    list.Get(7);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (7)");
  }
  EXPECT_THROW(list.Insert(5, "x"), EListError);
  list.Insert(4, "e");  // inserting at Count appends
  // The line is taken out first and then put at the target index of the shortened list, so "a"
  // ends up at 3, after "d".
  list.Move(0, 3);
  EXPECT_EQ(Lines(list), (Strs{"b", "c", "d", "a", "e"}));
  list.Exchange(0, 4);
  EXPECT_EQ(Lines(list), (Strs{"e", "c", "d", "a", "b"}));
  list.AddObject("obj", 42u);
  EXPECT_EQ(list.IndexOfObject(42u), 5);
  // The object travels with its line when the line moves.
  list.Move(5, 0);
  EXPECT_EQ(list.GetObject(0), 42u);

  TStringList copy;
  copy.Assign(&list);
  EXPECT_TRUE(copy.Equals(list));
  // Index 1 holds "e" after the move, so the two lists now differ in case alone.
  copy.Put(1, "E");
  EXPECT_FALSE(copy.Equals(list));  // exact comparison
  copy.AddStrings(copy);  // adding a list to itself doubles it
  EXPECT_EQ(copy.Count(), 12);
  TPersistent other;
  EXPECT_THROW(copy.Assign(&other), EConvertError);
}

TEST(StringListEvents, FireAroundChangesAndOncePerUpdate) {
  TStringList list;
  std::string log;
  list.OnChanging.Handler = [&](TObject&) { log += "<"; };
  list.OnChange.Handler = [&](TObject& sender) {
    EXPECT_EQ(&sender, &list);
    log += ">" + std::to_string(list.Count());
  };
  list.Add("a");
  list.SetText("x\ny\nz");
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("w");
  list.EndUpdate();
  list.Delete(0);
  list.EndUpdate();
  list.EndUpdate();  // one too many does nothing
  // The outermost BeginUpdate fires OnChanging and its matching EndUpdate fires OnChange. The Add
  // and Delete in between are silent, and the final count is 3 + 1 - 1.
  EXPECT_EQ(log, "<>1<>3<>3");

  // A throwing OnChanging leaves the list unchanged and the update count balanced.
  list.OnChanging.Handler = [](TObject&) { throw Exception("refused"); };
  EXPECT_THROW(list.SetText("q"), Exception);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_FALSE(list.Updating());
  // A handler that changes its own list again is stopped with an error, not a stack overflow.
  list.OnChanging = {};
  list.OnChange.Handler = [&](TObject&) { list.Add("again"); };
  EXPECT_THROW(list.Add("go"), EStringListError);
}

class TempFolder {
 public:
  TempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "brn_strings_XXXXXX").string();
    // mkdtemp fills in the six X characters inside the buffer it is given, so the template must be
    // writable.
    path_ = ::mkdtemp(templ.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Binary mode keeps CR LF as stored, so the tests compare the real bytes on disk.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StringListFiles, SaveLoadAndAFailedSaveKeepsTheOldFile) {
  TempFolder folder;
  const std::string path = folder.File("list.txt");
  TStringList list;
  list.SetText("one\ntwo");
  list.SaveToFile(path);
  EXPECT_EQ(Contents(path), "one\r\ntwo\r\n");
  TStringList back;
  back.LoadFromFile(path);
  EXPECT_EQ(Lines(back), (Strs{"one", "two"}));

  list.Add("three");
  FailNextFileReplaceForTests();
  EXPECT_THROW(list.SaveToFile(path), EFCreateError);
  EXPECT_EQ(Contents(path), "one\r\ntwo\r\n");
  // At this point list.txt is the one file that should exist, so a second entry would be a
  // leftover of the failed save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.File("")), {}), 1) << "temp file left behind";

  // Backslashes are folder separators; a missing file names itself in the error.
  std::filesystem::create_directory(folder.File("sub"));
  list.SaveToFile(folder.File("sub\\x.txt"));
  EXPECT_EQ(Contents(folder.File("sub/x.txt")), "one\r\ntwo\r\nthree\r\n");
  try {
    back.LoadFromFile(folder.File("none.txt"));
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("none.txt\". No such file"), std::string::npos) << e.Message();
  }
  EXPECT_THROW(list.SaveToFile(folder.File("no/such/folder.txt")), EFCreateError);
}

TEST(StringListStreams, SaveToAndLoadFromStream) {
  TStringList list;
  list.SetText("a\nb");
  TMemoryStream stream;
  list.SaveToStream(stream);
  EXPECT_EQ(stream.Memory(), "a\r\nb\r\n");
  // Three bytes skip "a\r\n", so reading starts at the second line.
  stream.SetPosition(3);
  TStringList back;
  back.LoadFromStream(stream);  // from the position on
  EXPECT_EQ(Lines(back), (Strs{"b"}));
}

}  // namespace
}  // namespace brn
