#pragma once
// Hand assembly of container and code bytes for tests, independent of the container writer.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/util/compiled_format.h"
#include "engine/util/opcodes.h"

namespace brn::test {

class Bytes {
 public:
  Bytes& u8(std::uint8_t v) {
    s_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
  Bytes& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
  Bytes& raw(std::string_view bytes) {
    s_.append(bytes);
    return *this;
  }
  Bytes& text(std::string_view bytes) { return u32(static_cast<std::uint32_t>(bytes.size())).raw(bytes); }
  Bytes& append(const Bytes& other) { return raw(other.s_); }

  // Value operands.
  Bytes& var(std::uint32_t v) { return u8(OperandVariable).u32(v); }
  Bytes& elem(std::uint32_t v, std::uint32_t i) { return u8(OperandElement).u32(v).u32(i); }
  Bytes& elemVar(std::uint32_t v, std::uint32_t w) { return u8(OperandElementByVariable).u32(v).u32(w); }
  Bytes& konst(std::uint32_t type) { return u8(OperandConstant).u32(type); }

  // The header; counts can be patched later through their offsets 8, 12, 16, 20.
  Bytes& header(std::uint32_t version, std::uint32_t types, std::uint32_t procs, std::uint32_t vars,
                std::uint32_t mainProc) {
    return u32(kContainerMagic).u32(version).u32(types).u32(procs).u32(vars).u32(mainProc).u32(0);
  }

  // Remembers the current offset, e.g. of a field a test overwrites.
  std::size_t here() const { return s_.size(); }
  Bytes& patch32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s_[at + i] = static_cast<char>(v >> (8 * i));
    return *this;
  }

  const std::string& str() const { return s_; }
  std::size_t size() const { return s_.size(); }

 private:
  std::string s_;
};

}  // namespace brn::test
