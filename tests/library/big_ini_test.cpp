// TBigIniFile: files compared byte for byte after each kind of operation, lookups, integers, lists,
// and what a rewrite keeps (long lines, preamble, duplicate sections, blank lines), refuses
// (injected lines) and does on failure (old file whole).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "library/uBigIni.h"
#include "platform/rtl/exception.h"
#include "platform/system/file_replace.h"
#include "tests/library/scratch_folder.h"

namespace brn {
namespace {

// Googletest builds a new fixture for each test, so tests share no files. `file` must stay
// declared after `dir`, because its initialiser uses `dir`. Nothing creates the file here; a test
// that needs one puts it there first.
class BigIni : public ::testing::Test {
 protected:
  ScratchFolder dir;
  std::string file = dir / "test.ini";
};

// Starting from `before` (no file when absent), one operation; then the file's exact bytes.
TEST_F(BigIni, FileBytesAfterEachKindOfWrite) {
  struct Case {
    const char* name;
    // Absent means that the file does not exist, which is a different start from an existing file
    // with no bytes.
    std::optional<std::string> before;
    std::function<void(TBigIniFile&)> op;
    std::string after;
  };
  const std::string longLine = "long=" + std::string(1000, 'x');
  const Case cases[] = {
      {"new file gets one section and one line", std::nullopt, [](TBigIniFile& f) { f.WriteString("s", "k", "v"); },
       "[s]\r\nk=v\r\n\r\n"},
      {"key of another case is replaced with the new spelling", "[S]\r\nkey=1\r\n\r\n",
       [](TBigIniFile& f) { f.WriteString("s", "KEY", "2"); }, "[S]\r\nKEY=2\r\n\r\n"},
      {"new key goes after the last line, before the blank separator", "[a]\r\nk=1\r\n\r\n[b]\r\nx=1\r\n\r\n",
       [](TBigIniFile& f) { f.WriteString("a", "m", "2"); }, "[a]\r\nk=1\r\nm=2\r\n\r\n[b]\r\nx=1\r\n\r\n"},
      {"new section goes last", "[a]\r\nk=1\r\n\r\n", [](TBigIniFile& f) { f.WriteInteger("b", "n", -7); },
       "[a]\r\nk=1\r\n\r\n[b]\r\nn=-7\r\n\r\n"},
      {"empty key erases the section", "[a]\r\nk=1\r\n\r\n[b]\r\nx=1\r\n\r\n",
       [](TBigIniFile& f) { f.WriteString("A", "", ""); }, "[b]\r\nx=1\r\n\r\n"},
      {"erase takes later sections of the name too", "[a]\r\nk=1\r\n[b]\r\nx=1\r\n[A]\r\nk=2\r\n",
       [](TBigIniFile& f) { f.EraseSection("a"); }, "[b]\r\nx=1\r\n\r\n"},
      {"delete key", "[a]\r\nk=1\r\nm=2\r\n\r\n", [](TBigIniFile& f) { f.DeleteKey("a", "K"); }, "[a]\r\nm=2\r\n\r\n"},
      {"LF and CR line ends become CR LF; a section ends with one blank line", "[a]\nk=1\r[b]\r\nx=1",
       [](TBigIniFile& f) { f.WriteString("b", "y", "2"); }, "[a]\r\nk=1\r\n\r\n[b]\r\nx=1\r\ny=2\r\n\r\n"},
      {"preamble, comments, blank lines and a duplicate section survive",
       "; made by hand\r\n\r\n[a]\r\n; note\r\nk=1\r\n\r\nm=2\r\n\r\n[A]\r\nk=shadowed\r\n\r\n",
       [](TBigIniFile& f) { f.WriteString("a", "k", "3"); },
       "; made by hand\r\n\r\n[a]\r\n; note\r\nk=3\r\n\r\nm=2\r\n\r\n[A]\r\nk=shadowed\r\n\r\n"},
      {"a 1000-character line survives an unrelated write", "[a]\r\n" + longLine + "\r\n\r\n",
       [](TBigIniFile& f) { f.WriteString("a", "k", "v"); }, "[a]\r\n" + longLine + "\r\nk=v\r\n\r\n"},
      {"a byte-order mark stays in front and does not hide the first section", "\xEF\xBB\xBF[a]\r\nk=1\r\n",
       [](TBigIniFile& f) { f.WriteString("a", "k", "2"); }, "\xEF\xBB\xBF[a]\r\nk=2\r\n\r\n"},
      {"a section without lines in the file stays", "[empty]\r\n[a]\r\nk=1\r\n",
       [](TBigIniFile& f) { f.WriteString("a", "k", "2"); }, "[empty]\r\n\r\n[a]\r\nk=2\r\n\r\n"},
      {"CR, LF and NUL in section, key and value become blanks", std::nullopt,
       [](TBigIniFile& f) {
         // The length 15 is spelled out because a plain C string would stop at the NUL, the
         // twelfth character, and lose "end". Each CR, LF or NUL turns into one blank of its own,
         // so CR LF gives two: the section "s\r\n[x" comes out as "s  [x", and the whole value
         // stays on one line.
         f.WriteString("s\r\n[x", "k\n", std::string("v\r\n[x]\r\nk=v\0end", 15));
       },
       "[s  [x]\r\nk =v  [x]  k=v end\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // All cases use the same path, so the previous case's file has to go first. Otherwise a case
    // without `before` would start from old bytes. The result is ignored because on the first pass
    // there is nothing to remove.
    SCOPED_TRACE(c.name);
    ::unlink(file.c_str());
    if (c.before) ScratchFolder::Put(file, *c.before);
    {
      // The object is destroyed before the bytes are compared. Destruction flushes pending changes
      // too, so the comparison also shows that nothing more is written after UpdateFile.
      TBigIniFile ini(file);
      c.op(ini);
      ini.UpdateFile();
    }
    EXPECT_EQ(ScratchFolder::Get(file), c.after);
  }
}

// Operations that change nothing leave the file as it was, down to its LF line ends, and a write
// that could inject lines or sections does nothing at all.
TEST_F(BigIni, WritesThatChangeNothingDoNotRewrite) {
  // The LF line ends are the detector: any rewrite would turn them into CR LF and add a closing
  // blank line, so even a rewrite with equal contents would show in the byte comparison.
  const std::string before = "[a]\nk=1\nCount=2\n1=x\n2=y\n";
  // The first six operations ask for what is already there or remove what is missing; the list
  // {"x", "y"} equals Count=2, 1=x, 2=y. The last four are refused. The key "k=2" would give the
  // line "k=2=v", which reads back as key k with value "2=v", and "[x" with "y]" would give
  // "[x=y]", which looks like a section header.
  const std::function<void(TBigIniFile&)> ops[] = {
      [](TBigIniFile& f) { f.WriteString("a", "k", "1"); },
      [](TBigIniFile& f) { f.WriteInteger("a", "k", 1); },
      [](TBigIniFile& f) { f.DeleteKey("a", "missing"); },
      [](TBigIniFile& f) { f.DeleteKey("nosection", "k"); },
      [](TBigIniFile& f) { f.EraseSection("nosection"); },
      [](TBigIniFile& f) { f.WriteList("a", {"x", "y"}); },
      [](TBigIniFile& f) { f.WriteString("a", "k=2", "v"); },
      [](TBigIniFile& f) { f.WriteString("a", "[x", "y]"); },
      [](TBigIniFile& f) { f.WriteString("a]", "k", "v"); },
      [](TBigIniFile& f) { f.WriteList("a]", {"x"}); },
  };
  // The operations have no names, so a failure is traced by this zero-based index into `ops`.
  int n = 0;
  for (const auto& op : ops) {
    SCOPED_TRACE(n++);
    ScratchFolder::Put(file, before);
    {
      // UpdateFile is not called: leaving the block flushes a modified object, so an operation
      // wrongly counted as a change would reach the disk here.
      TBigIniFile ini(file);
      op(ini);
      EXPECT_FALSE(ini.Modified());
    }
    EXPECT_EQ(ScratchFolder::Get(file), before);
  }
  // The same value under another spelling of the key is a change: the line takes the new spelling.
  ScratchFolder::Put(file, before);
  {
    // Again no UpdateFile, and the new bytes below are expected all the same, so it is the
    // destructor that writes the change.
    TBigIniFile ini(file);
    ini.WriteString("A", "K", "1");
    EXPECT_TRUE(ini.Modified());
  }
  // Only the key takes the caller's spelling; the header stays [a] although the write named "A".
  // The one changed line causes the whole file to be rewritten, so the other lines get CR LF as
  // well.
  EXPECT_EQ(ScratchFolder::Get(file), "[a]\r\nK=1\r\nCount=2\r\n1=x\r\n2=y\r\n\r\n");
}

TEST_F(BigIni, ReadsMatchWithoutCaseAndKeepValuesVerbatim) {
  // Ten mebibytes on one line, to show that neither loading nor lookup cuts a value at some buffer
  // size.
  const std::string big(10 * 1024 * 1024, 'v');
  // "top" stands before the first header and so belongs to no section. The second [MAIN] repeats
  // "hex" with another value, so a lookup that merged the two sections or took the last one would
  // give 5 and not 31.
  ScratchFolder::Put(file, "top=ignored\r\n[Main]\r\na = 1\r\nQuoted=\"q v\"\r\nEq=x=y\r\nempty=\r\n; c=comment\r\n"
                        "hex=0x1F\r\ndollar=$1f\r\nneg=-12\r\nbad=12abc\r\nhuge=99999999999\r\n"
                        "[other]\r\nbig=" + big + "\r\n[MAIN]\r\nlater=1\r\nhex=5\r\n");
  TBigIniFile ini(file);
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  };
  // The default "def" tells a missing key from an empty value: "empty" gives "", not the default.
  // The key ends at the first "=", so "Eq=x=y" gives "x=y", and a comment line with "=" in it can
  // be looked up like any other line.
  const Case strings[] = {
      {"main", "a", "def"},  // the key is "a " with its blank
      {"MAIN", "a ", " 1"},         {"main", "quoted", "\"q v\""}, {"main", "eq", "x=y"},
      {"main", "empty", ""},        {"main", "; c", "comment"},    {"main", "top", "def"},
      {"main", "later", "def"},     // only the first of two [Main] sections is seen
      {"nosuch", "a", "def"},       {"other", "big", big},
  };
  for (const Case& c : strings) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected);
  }
  struct IntCase {
    const char* key;
    std::int32_t expected;
  };
  // Both 0x1F and $1f are hexadecimal, 1 * 16 + 15 = 31. Text that is not wholly a number gives
  // the default, as does 99999999999, which is above the 32-bit maximum of 2147483647. The default
  // -1 differs from every valid value in the table.
  const IntCase ints[] = {{"hex", 31}, {"dollar", 31}, {"neg", -12}, {"bad", -1}, {"huge", -1},
                          {"empty", -1}, {"missing", -1}, {"quoted", -1}};
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger("main", c.key, -1), c.expected);
  }
  // The value is 31, so a number other than 1 also counts as true.
  EXPECT_TRUE(ini.ReadBool("main", "hex", false));
  EXPECT_TRUE(ini.ReadBool("main", "missing", true));

  std::vector<std::string> names, keys, lines;
  ini.ReadSectionNames(names);
  // A repeated section is listed once, in the spelling of its first header.
  EXPECT_EQ(names, (std::vector<std::string>{"Main", "other"}));
  ini.ReadSectionKeys("main", keys);
  // Ten lines of the first [Main] count, the comment line with "=" among them; "later" and the
  // second "hex" do not.
  EXPECT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys[0], "a ");
  ini.ReadSectionLines("other", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"big=" + big}));
  EXPECT_FALSE(ini.Modified());
}

TEST_F(BigIni, BinaryGarbageLoadsAndIsWrittenBackWhole) {
  std::string garbage;
  // 37 is odd, so the sequence passes through all 256 byte values before it repeats. The 4096
  // bytes hold each value 16 times, CR, LF, NUL and "[" included.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
  // Line ends in the garbage are normalised; every other byte, NUL included, comes back.
  std::string expected;
  ScratchFolder::Put(file, "[a]\r\nk=" + garbage);
  {
    TBigIniFile ini(file);
    ini.WriteString("z", "k", "v");
    // Taken before the flush, so the file is compared with the text held in memory and the
    // normalised garbage need not be spelled out.
    expected = ini.Text();
    ini.UpdateFile();
  }
  EXPECT_EQ(ScratchFolder::Get(file), expected);
  // With CR and LF removed on both sides, the garbage must turn up as one unbroken run. A byte
  // lost, added or moved anywhere in it would make the search fail.
  std::string noEnds = garbage;
  std::erase_if(noEnds, [](char c) { return c == '\r' || c == '\n'; });
  std::string written = ScratchFolder::Get(file);
  std::erase_if(written, [](char c) { return c == '\r' || c == '\n'; });
  EXPECT_NE(written.find(noEnds), std::string::npos);
  // A fresh load shows that the garbage in front does not hide the section added after it.
  TBigIniFile again(file);
  EXPECT_EQ(again.ReadString("z", "k", ""), "v");
}

TEST_F(BigIni, ListsUseCountAndNumberedKeys) {
  {
    TBigIniFile ini(file);
    ini.WriteList("recent", {"a", "b=c", "d"});
    ini.UpdateFile();
  }
  EXPECT_EQ(ScratchFolder::Get(file), "[recent]\r\nCount=3\r\n1=a\r\n2=b=c\r\n3=d\r\n\r\n");
  {
    TBigIniFile ini(file);
    // The list starts with an element to show that ReadList appends and leaves clearing to the
    // caller.
    std::vector<std::string> out{"kept"};
    ini.ReadList("RECENT", out, "def");
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "a", "b=c", "d"}));
    ini.WriteList("recent", {"a", "b=c", "d"});
    EXPECT_FALSE(ini.Modified());
    ini.WriteList("recent", {"z"});  // shorter: the old numbered keys go
    ini.UpdateFile();
  }
  EXPECT_EQ(ScratchFolder::Get(file), "[recent]\r\nCount=1\r\n1=z\r\n\r\n");

  // Key 2 is missing, so its place is filled with the default and "z" stays third.
  ScratchFolder::Put(file, "[l]\r\nCount=3\r\n1=x\r\n3=z\r\n[n]\r\nk=v\r\n");
  TBigIniFile ini(file);
  std::vector<std::string> out;
  ini.ReadList("l", out, "gap");
  EXPECT_EQ(out, (std::vector<std::string>{"x", "gap", "z"}));
  out.clear();
  ini.ReadList("n", out, "gap");  // no Count: nothing
  EXPECT_TRUE(out.empty());
}

// A damaged Count neither hangs nor fills memory: reads stop at the section's size, and a rewrite
// still drops every numbered key the old Count covered.
TEST_F(BigIni, HugeCountsStayBounded) {
  // The section has four lines, so the read gives four items: key 1 is "a", and keys 2 to 4 are
  // missing and give the default. Key 1999999999 lies beyond that limit and is not reached.
  ScratchFolder::Put(file, "[l]\r\nCount=2000000000\r\n1=a\r\n1999999999=x\r\n01=not a number key\r\n");
  TBigIniFile ini(file);
  std::vector<std::string> out;
  ini.ReadList("l", out, "def");
  EXPECT_EQ(out, (std::vector<std::string>{"a", "def", "def", "def"}));
  ini.WriteList("l", {"b"});
  ini.UpdateFile();
  // 1999999999 is within the old Count and is dropped together with 1. "01" is not how the number
  // 1 is written as a key, so it stays. Count is replaced where it stood, while the new 1=b goes
  // to the end.
  EXPECT_EQ(ScratchFolder::Get(file), "[l]\r\nCount=1\r\n01=not a number key\r\n1=b\r\n\r\n");
}

TEST_F(BigIni, FailedWriteRaisesAndLeavesTheOldFileWhole) {
  const std::string before = "[a]\r\nk=1\r\n\r\n";
  ScratchFolder::Put(file, before);
  TBigIniFile ini(file);
  ini.WriteString("a", "k", "2");
  // Only the next replacement fails, so this is armed right before the flush under test, and the
  // retry further down goes through.
  FailNextFileReplaceForTests();
  try {
    ini.UpdateFile();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unable to write INI file \"" + file + "\": " + std::strerror(ENOSPC));
  }
  // After a failure the change is still pending, so the caller can flush again without repeating
  // its writes.
  EXPECT_TRUE(ini.Modified());
  EXPECT_EQ(ScratchFolder::Get(file), before);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"test.ini"});  // no temporary file left
  ini.UpdateFile();  // the next flush succeeds
  EXPECT_EQ(ScratchFolder::Get(file), "[a]\r\nk=2\r\n\r\n");

  // A path in a missing folder loads as an empty file; only the flush raises. The change is still
  // pending when the test ends, so the destructor's own attempt fails too and must not let an
  // exception out, which would end the program.
  TBigIniFile missingFolder(dir / "no/such/folder.ini");
  missingFolder.WriteString("a", "k", "v");
  EXPECT_THROW(missingFolder.UpdateFile(), Exception);
  EXPECT_THROW(TBigIniFile unreadable(dir.Path()), Exception);  // a folder cannot be read as a file
}

TEST_F(BigIni, RewriteKeepsModeAndWritesThroughASymbolicLink) {
  const std::string real = dir / "real.ini";
  ScratchFolder::Put(real, "[a]\r\nk=1\r\n");
  // Set explicitly, since the mode a new file gets depends on the umask. A rewrite that made a new
  // file without copying the mode would be noticed.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  // A relative target is resolved from the folder of the link, not from the current directory.
  ASSERT_EQ(::symlink("real.ini", file.c_str()), 0);
  {
    TBigIniFile ini(file);
    ini.WriteString("a", "k", "2");
    ini.UpdateFile();
  }
  struct stat info {};
  // lstat looks at the link itself. If the rewrite had renamed a new file over the link, this
  // would be a regular file and real.ini would keep its old bytes.
  ASSERT_EQ(::lstat(file.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  // The mask removes the file type bits that st_mode also carries and keeps the permission and
  // special bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ScratchFolder::Get(real), "[a]\r\nk=2\r\n\r\n");
}

}  // namespace
}  // namespace brn
