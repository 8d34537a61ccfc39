#pragma once
// TStream, the abstract stream of bytes, and the streams over memory: TCustomMemoryStream (reads
// a block it holds), TMemoryStream (a growing block), TStringStream (over a string) and
// TResourceStream (program resources, which programs on this platform do not have).
//
// Positions and sizes are 64-bit here; the script's LongInt members see them cut to 32 bits by
// the binding. Seek never fails for a position past the end (a later write fills the gap with
// zero bytes) and answers -1 (or raises, for Position) for one before the start.
// The streams that hold their bytes in memory hold at most kMaxMemorySize of them (the executor's
// default budget for script data): a size, write or load past it raises EStreamError.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classes/object_handles.h"
#include "platform/rtl/script_string.h"

namespace brn {

enum TSeekOrigin : std::uint16_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class TStream : public TObject {
 public:
  static constexpr std::int64_t kMaxMemorySize = std::int64_t{1} << 30;

  static const TClass& StaticClass();  // abstract
  const TClass& ClassType() const override { return StaticClass(); }

  // Up to count bytes; answers how many were read or written (0 at the end, never negative).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // The new position, or -1 when the origin is unknown or the position would be negative.
  virtual std::int64_t Seek(std::int64_t offset, std::uint16_t origin) = 0;

  // Exactly count bytes or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes from source's position (count 0: all of source from its start); answers
  // the number copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

  std::int64_t Position() { return Seek(0, soFromCurrent); }
  // Raises EStreamError for a negative position.
  void SetPosition(std::int64_t position);
  virtual std::int64_t Size();
  // Streams that cannot change their size raise EStreamError.
  virtual void SetSize(std::int64_t newSize);
};

// A block of bytes read from memory; writing is left to descendants.
class TCustomMemoryStream : public TStream {
 public:
  static const TClass& StaticClass();  // abstract
  const TClass& ClassType() const override { return StaticClass(); }

  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Raises EStreamError "Stream write error": the block is read-only here.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

  void SaveToStream(TStream& stream);
  // Temp file beside the target, then a rename (the old file survives a failure).
  void SaveToFile(std::string_view fileName);
  std::string_view Memory() const noexcept { return data_; }

 protected:
  std::string data_;
  std::int64_t position_ = 0;
};

class TMemoryStream : public TCustomMemoryStream {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }

  std::int64_t Write(const void* buffer, std::int64_t count) override;
  void SetSize(std::int64_t newSize) override;
  void Clear();
  // Replaces the contents with the whole of stream (from its start) and moves to position 0.
  void LoadFromStream(TStream& stream);
  // Raises EFOpenError "Cannot open file "<name>". <reason>".
  void LoadFromFile(std::string_view fileName);
};

// Always raises EResNotFound: programs on this platform carry no resources.
class TResourceStream : public TCustomMemoryStream {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  TResourceStream(std::string_view resourceName);
};

// A stream over a string: reads, writes (growing the string) and seeks like a memory stream.
class TStringStream : public TStream {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  explicit TStringStream(std::string_view text = {}) : data_(text) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  void SetSize(std::int64_t newSize) override;
  const std::string& DataString() const noexcept { return data_; }

 private:
  std::string data_;
  std::int64_t position_ = 0;
};

}  // namespace brn
