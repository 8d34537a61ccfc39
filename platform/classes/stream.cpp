/*
 * Builds the stream helpers on three basic operations, Read, Write and Seek, and implements these
 * for data held in a string. The memory and string streams share the free functions at the top,
 * which work on a byte string and a position passed by reference, so their rules on bounds and
 * gaps are the same. A position may lie past the end: reading there gives nothing, and writing
 * there fills the gap. TStream's own helpers turn short transfers and failed seeks into
 * exceptions.
 */
#include "platform/classes/stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/classes/class_errors.h"
#include "platform/system/file_replace.h"
#include "platform/system/paths.h"

namespace brn {

namespace {

// The position a seek asks for, or -1 for an unknown origin or a position before the start.
std::int64_t Target(std::int64_t offset, std::uint16_t origin, std::int64_t position, std::int64_t size) {
  // With size 10, an offset of -3 from the end gives 7 and an offset of 5 gives 15, which is
  // allowed; only a result below 0 is refused.
  std::int64_t base = 0;
  switch (origin) {
    case soFromBeginning: base = 0; break;
    case soFromCurrent: base = position; break;
    case soFromEnd: base = size; break;
    default: return -1;
  }
  const std::int64_t target = base + offset;
  return target < 0 ? -1 : target;
}

// Bytes from data at position, at most count.
std::int64_t ReadFrom(std::string_view data, std::int64_t& position, void* buffer, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(data.size());
  // The position may be past the end after a seek, and then size - position below would be
  // negative.
  if (count <= 0 || position >= size) return 0;
  const std::int64_t n = std::min(count, size - position);
  std::memcpy(buffer, data.data() + position, static_cast<std::size_t>(n));
  position += n;
  return n;
}

// Raises when a memory stream of `size` bytes would hold more than its bound.
void CheckMemorySize(std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(TStream::kMaxMemorySize))
    throw EStreamError("Stream too large (" + std::to_string(size) + " bytes; a memory stream holds at most " +
                       std::to_string(TStream::kMaxMemorySize) + ")");
}

// Writes at position, growing data (a gap after the old end is filled with zero bytes).
std::int64_t WriteInto(std::string& data, std::int64_t& position, const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // Both are not negative, so their sum fits 64 unsigned bits.
  CheckMemorySize(static_cast<std::uint64_t>(position) + static_cast<std::uint64_t>(count));
  // With 3 bytes held and position 5, writing 2 bytes grows the data to 7, and bytes 3 and 4
  // become zero. Writing inside the data overwrites it and keeps the length.
  const auto end = static_cast<std::size_t>(position + count);
  if (end > data.size()) data.resize(end, '\0');
  std::memcpy(data.data() + position, buffer, static_cast<std::size_t>(count));
  position += count;
  return count;
}

void Resize(std::string& data, std::int64_t& position, std::int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size (" + std::to_string(newSize) + ")");
  // Checked before the resize, so a size over the bound raises with data and position unchanged.
  CheckMemorySize(static_cast<std::uint64_t>(newSize));
  data.resize(static_cast<std::size_t>(newSize), '\0');
  if (position > newSize) position = newSize;
}

}  // namespace

// ---- TStream ----

const TClass& TStream::StaticClass() {
  static const TClass cls("TStream", &TObject::StaticClass());
  return cls;
}

// All or nothing for the caller: fewer bytes than asked raise, though those that were read have
// already moved the position. A count of 0 does not call Read at all.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// A count of 0 means the whole source from its start; any other count copies from the source's
// current position. The bytes go to this stream's current position. If a transfer fails midway,
// the chunks already written stay.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count < 0) throw EStreamError("Invalid stream size (" + std::to_string(count) + ")");
  // The extra byte keeps the buffer from being empty when the source is. It also counts as room in
  // the loop: 70000 bytes go as 65537 and then 4463.
  std::vector<char> chunk(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)) + 1);
  for (std::int64_t left = count; left > 0;) {
    const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

void TStream::SetPosition(std::int64_t position) {
  if (Seek(position, soFromBeginning) < 0)
    throw EStreamError("Invalid stream position (" + std::to_string(position) + ")");
}

// Finds the size by seeking to the end and back, so the position is the same afterwards. A failed
// seek to the end passes its negative result on as the size.
std::int64_t TStream::Size() {
  const std::int64_t position = Seek(0, soFromCurrent);
  const std::int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

// The default for streams of fixed size; those that can be resized override it.
void TStream::SetSize(std::int64_t) { throw EStreamError("Stream size cannot be changed"); }

// ---- TCustomMemoryStream, TMemoryStream, TResourceStream ----

const TClass& TCustomMemoryStream::StaticClass() {
  static const TClass cls("TCustomMemoryStream", &TStream::StaticClass());
  return cls;
}

std::int64_t TCustomMemoryStream::Read(void* buffer, std::int64_t count) {
  return ReadFrom(data_, position_, buffer, count);
}

// Refuses writing at this level, which leaves the data read-only unless a derived class overrides
// it, as TMemoryStream does.
std::int64_t TCustomMemoryStream::Write(const void*, std::int64_t) { throw EWriteError("Stream write error"); }

std::int64_t TCustomMemoryStream::Seek(std::int64_t offset, std::uint16_t origin) {
  // Size must be answered from the data here: TStream::Size is itself built on Seek, and the two
  // would call each other without end.
  const std::int64_t target = Target(offset, origin, position_, Size());
  if (target >= 0) position_ = target;
  return target;
}

// Writes the full contents wherever position_ stands, and does not move it.
void TCustomMemoryStream::SaveToStream(TStream& stream) {
  stream.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TCustomMemoryStream::SaveToFile(std::string_view fileName) {
  std::string error;
  if (!ReplaceFileContents(fileName, data_, error))
    throw EFCreateError("Cannot create file \"" + std::string(fileName) + "\". " + error);
}

const TClass& TMemoryStream::StaticClass() {
  static const TClass cls("TMemoryStream", &TCustomMemoryStream::StaticClass(), [] { return new TMemoryStream; });
  return cls;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  return WriteInto(data_, position_, buffer, count);
}

void TMemoryStream::SetSize(std::int64_t newSize) { Resize(data_, position_, newSize); }

void TMemoryStream::Clear() {
  data_.clear();
  // clear alone keeps the allocated memory; this asks the string to give it back.
  data_.shrink_to_fit();
  position_ = 0;
}

// Takes the source from its start whatever its position, and leaves it at its end. The bytes are
// gathered in a local string first, so a failed read leaves this stream's data and position as
// they were.
void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const std::int64_t size = std::max<std::int64_t>(stream.Size(), 0);
  // Comes before the allocation, so an oversized source raises without its memory being reserved.
  CheckMemorySize(static_cast<std::uint64_t>(size));
  std::string bytes(static_cast<std::size_t>(size), '\0');
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(std::string_view fileName) {
  std::string bytes, error;
  bool missing = false;
  if (!ReadWholeFile(fileName, bytes, error, missing))
    throw EFOpenError("Cannot open file \"" + std::string(fileName) + "\". " + error);
  // The size is known only once the file is read, but the check still comes before data_ is
  // replaced, so the old contents survive a failure.
  CheckMemorySize(bytes.size());
  data_ = std::move(bytes);
  position_ = 0;
}

const TClass& TResourceStream::StaticClass() {
  static const TClass cls("TResourceStream", &TCustomMemoryStream::StaticClass());
  return cls;
}

// Raises for any name, so no object of this class is ever completed; code that asks for a resource
// has to handle EResNotFound.
TResourceStream::TResourceStream(std::string_view resourceName) {
  throw EResNotFound("Resource " + std::string(resourceName) +
                     " not found: programs on this platform carry no resources");
}

// ---- TStringStream ----

const TClass& TStringStream::StaticClass() {
  static const TClass cls("TStringStream", &TStream::StaticClass(), [] { return new TStringStream; });
  return cls;
}

std::int64_t TStringStream::Read(void* buffer, std::int64_t count) {
  return ReadFrom(data_, position_, buffer, count);
}

// Overwrites from the current position and does not append by itself; to add text at the end, seek
// there first.
std::int64_t TStringStream::Write(const void* buffer, std::int64_t count) {
  return WriteInto(data_, position_, buffer, count);
}

std::int64_t TStringStream::Seek(std::int64_t offset, std::uint16_t origin) {
  const std::int64_t target = Target(offset, origin, position_, Size());
  // A refused seek returns -1 and leaves the position where it was.
  if (target >= 0) position_ = target;
  return target;
}

void TStringStream::SetSize(std::int64_t newSize) { Resize(data_, position_, newSize); }

}  // namespace brn
