#pragma once
// Streams over file descriptors: THandleStream works on a descriptor it is given and leaves it
// open; TFileStream opens (or creates) a file by name and closes it when destroyed.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classes/stream.h"

namespace brn {

// Open modes of TFileStream. The share flags (fmShare...) are accepted and ignored: files on this
// platform have no share modes.
inline constexpr std::uint16_t fmCreate = 0xFFFF;
inline constexpr std::uint16_t fmOpenRead = 0;
inline constexpr std::uint16_t fmOpenWrite = 1;
inline constexpr std::uint16_t fmOpenReadWrite = 2;

class THandleStream : public TStream {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  explicit THandleStream(int handle) : handle_(handle) {}

  int Handle() const noexcept { return handle_; }
  // A failed system call reads or writes 0 bytes and seeks to -1.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, std::uint16_t origin) override;
  // Raises EStreamError with the system's reason when the descriptor cannot be resized.
  void SetSize(std::int64_t newSize) override;

 protected:
  int handle_;
};

class TFileStream : public THandleStream {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }
  // mode fmCreate makes (or empties) the file and opens it for reading and writing; otherwise its
  // low two bits choose fmOpenRead, fmOpenWrite or fmOpenReadWrite. Raises EFCreateError
  // "Cannot create file "<name>". <reason>" or EFOpenError "Cannot open file "<name>". <reason>".
  TFileStream(std::string_view fileName, std::uint16_t mode);
  ~TFileStream() override;
  const std::string& FileName() const noexcept { return fileName_; }

 private:
  std::string fileName_;
};

}  // namespace brn
