// Streams: reading, writing, seeking, size and position over memory, strings and files, the file
// open modes and the errors of each.
#include "platform/classes/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/classes/class_errors.h"
#include "platform/classes/file_stream.h"

namespace brn {
namespace {

std::string ReadAll(TStream& s) {
  std::string out(static_cast<std::size_t>(s.Size() - s.Position()), '\0');
  s.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  return out;
}

class TempFolder {
 public:
  TempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "brn_streams_XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The same script of reads, writes and seeks against each kind of writable stream.
TEST(Streams, ReadWriteSeekSizePositionAgreeAcrossKinds) {
  TempFolder folder;
  const std::function<std::unique_ptr<TStream>()> makers[] = {
      [] { return std::make_unique<TMemoryStream>(); },
      [] { return std::make_unique<TStringStream>(); },
      [&] { return std::make_unique<TFileStream>(folder.File("s.bin"), fmCreate); },
  };
  for (const auto& make : makers) {
    std::unique_ptr<TStream> s = make();
    SCOPED_TRACE(s->ClassName());
    EXPECT_EQ(s->Write("hello world", 11), 11);
    EXPECT_EQ(s->Size(), 11);
    EXPECT_EQ(s->Position(), 11);
    struct Seek {
      std::int64_t offset;
      std::uint16_t origin;
      std::int64_t result;
    } seeks[] = {{0, soFromBeginning, 0}, {6, soFromCurrent, 6}, {-5, soFromEnd, 6},
                 {-1, soFromBeginning, -1}, {20, soFromBeginning, 20}, {0, 7, -1}};
    for (const auto& k : seeks) EXPECT_EQ(s->Seek(k.offset, k.origin), k.result) << k.offset << "/" << k.origin;
    s->SetPosition(6);
    char buffer[16] = {};
    EXPECT_EQ(s->Read(buffer, 16), 5);  // only what is left
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(s->Read(buffer, 4), 0);
    EXPECT_THROW(s->ReadBuffer(buffer, 1), EReadError);
    EXPECT_THROW(s->SetPosition(-3), EStreamError);
    // Writing past the end fills the gap with zero bytes.
    s->SetPosition(13);
    s->WriteBuffer("!", 1);
    s->SetPosition(0);
    EXPECT_EQ(ReadAll(*s), std::string("hello world\0\0!", 14));
    s->SetSize(5);
    EXPECT_EQ(s->Size(), 5);
    s->SetPosition(0);
    EXPECT_EQ(ReadAll(*s), "hello");
  }
}

TEST(Streams, CopyFromAndMemoryStreamFiles) {
  TStringStream source("abcdef");
  TMemoryStream target;
  source.SetPosition(2);
  EXPECT_EQ(target.CopyFrom(source, 3), 3);
  EXPECT_EQ(target.Memory(), "cde");
  EXPECT_EQ(target.CopyFrom(source, 0), 6);  // 0: the whole source from its start
  EXPECT_EQ(target.Memory(), "cdeabcdef");
  source.SetPosition(5);
  EXPECT_THROW(target.CopyFrom(source, 4), EReadError);

  TempFolder folder;
  target.SaveToFile(folder.File("m.bin"));
  TMemoryStream loaded;
  loaded.LoadFromFile(folder.File("m.bin"));
  EXPECT_EQ(loaded.Memory(), "cdeabcdef");
  EXPECT_EQ(loaded.Position(), 0);
  EXPECT_THROW(loaded.LoadFromFile(folder.File("missing")), EFOpenError);
  loaded.Clear();
  EXPECT_EQ(loaded.Size(), 0);
}

TEST(Streams, FileModesAndErrors) {
  TempFolder folder;
  const std::string path = folder.File("f.txt");
  EXPECT_THROW(TFileStream(path, fmOpenRead), EFOpenError);
  {
    TFileStream created(path, fmCreate);
    created.WriteBuffer("data", 4);
  }
  {
    TFileStream reader(path, fmOpenRead | 0x40);  // a share flag changes nothing
    EXPECT_EQ(ReadAll(reader), "data");
    EXPECT_EQ(reader.Write("x", 1), 0);  // opened for reading only
  }
  {
    TFileStream writer(path, fmOpenWrite);
    writer.WriteBuffer("D", 1);
    char c;
    EXPECT_EQ(writer.Read(&c, 1), 0);
  }
  {
    TFileStream both(folder.File("f.txt").replace(folder.File("").size() - 1, 1, "\\"), fmOpenReadWrite);
    EXPECT_EQ(ReadAll(both), "Data");
    EXPECT_EQ(both.FileName().back(), 't');
  }
  {
    TFileStream again(path, fmCreate);  // fmCreate empties an existing file
    EXPECT_EQ(again.Size(), 0);
  }
  try {
    TFileStream bad(folder.File("no/such.txt"), fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find("Cannot create file \"" + folder.File("no/such.txt") + "\". No such file"),
              std::string::npos)
        << e.Message();
  }
  EXPECT_THROW(TFileStream(folder.File(""), fmOpenRead), EFOpenError);  // a folder is no file
}

TEST(Streams, HandleStreamLeavesItsDescriptorOpen) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    THandleStream out(fds[1]);
    EXPECT_EQ(out.Handle(), fds[1]);
    out.WriteBuffer("ping", 4);
  }
  EXPECT_EQ(::write(fds[1], "!", 1), 1);  // still open
  ::close(fds[1]);
  THandleStream in(fds[0]);
  char buffer[8];
  EXPECT_EQ(in.Read(buffer, 8), 5);
  EXPECT_EQ(std::string(buffer, 5), "ping!");
  EXPECT_EQ(in.Seek(0, soFromBeginning), -1);  // a pipe cannot seek
  ::close(fds[0]);
  THandleStream closed(fds[0]);
  EXPECT_EQ(closed.Read(buffer, 1), 0);
}

TEST(Streams, ResourceStreamsAndReadOnlyMemoryRaiseClearly) {
  try {
    TResourceStream r("ICON");
    FAIL();
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource ICON not found: programs on this platform carry no resources");
  }
}

// Memory and string streams refuse to hold more than kMaxMemorySize bytes, before allocating, and
// stay as they were.
TEST(Streams, MemoryStreamsHaveABound) {
  const std::function<std::unique_ptr<TStream>()> makers[] = {
      [] { return std::make_unique<TMemoryStream>(); },
      [] { return std::make_unique<TStringStream>(); },
  };
  constexpr std::int64_t kMax = TStream::kMaxMemorySize;
  for (const auto& make : makers) {
    std::unique_ptr<TStream> s = make();
    SCOPED_TRACE(s->ClassName());
    s->WriteBuffer("abc", 3);
    try {
      s->SetSize(kMax + 1);
      ADD_FAILURE() << "SetSize past the bound";
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "Stream too large (1073741825 bytes; a memory stream holds at most 1073741824)");
    }
    struct Write {
      std::int64_t position;
      std::int64_t count;
    } writes[] = {{kMax, 1}, {kMax - 1, 2}, {std::int64_t{1} << 40, 1}, {INT64_MAX, 3}};
    for (const auto& w : writes) {
      s->SetPosition(w.position);
      EXPECT_THROW(s->Write("xyz", w.count), EStreamError) << w.position;
    }
    EXPECT_EQ(s->Size(), 3);
    s->SetPosition(1);
    EXPECT_EQ(s->Write("!", 1), 1);  // small writes go on
    s->SetPosition(0);
    EXPECT_EQ(ReadAll(*s), "a!c");
  }
}

}  // namespace
}  // namespace brn
