#pragma once
// ScriptString: the script's 8-bit string. A value is one pointer to a shared, reference-counted
// block (nil is the empty string); copies share the block and every writer first makes it unique,
// so a change never shows through another copy. The text is always followed by a zero byte, so
// c_str() can be handed to code that wants zero-terminated text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brn {

class ScriptString {
 public:
  // Longest text a script string can hold (the script's lengths are 32-bit signed).
  static constexpr std::size_t kMaxLength = 0x7FFFFFF0u;

  ScriptString() noexcept = default;
  ScriptString(std::string_view text);  // NOLINT: implicit on purpose, like the script's literals
  ScriptString(const char* text) : ScriptString(std::string_view(text)) {}
  ScriptString(std::size_t count, char fill);
  ScriptString(const ScriptString& other) noexcept;
  ScriptString(ScriptString&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  ScriptString& operator=(const ScriptString& other) noexcept;
  ScriptString& operator=(ScriptString&& other) noexcept;
  ~ScriptString() { Release(block_); }

  std::size_t size() const noexcept { return block_ ? block_->length : 0; }
  bool empty() const noexcept { return block_ == nullptr; }
  const char* data() const noexcept { return block_ ? block_->text : ""; }
  const char* c_str() const noexcept { return data(); }
  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(view()); }

  // Writable access; makes the block unique first. Null for the empty string.
  char* MutableData();
  // 1-based character access as scripts see it; the caller checks the index.
  char At(std::size_t index1) const noexcept { return block_->text[index1 - 1]; }
  void SetAt(std::size_t index1, char c) { MutableData()[index1 - 1] = c; }

  // Resizes; new characters are zero bytes.
  void SetLength(std::size_t length);
  void Append(std::string_view text);
  ScriptString& operator+=(std::string_view text) { Append(text); return *this; }
  ScriptString& operator+=(const ScriptString& text) { Append(text.view()); return *this; }
  ScriptString& operator+=(const char* text) { Append(text); return *this; }

  // Number of owners of the shared block (0 for the empty string); for tests and diagnostics.
  std::int32_t RefCount() const noexcept { return block_ ? block_->refs : 0; }
  bool SharesWith(const ScriptString& other) const noexcept { return block_ == other.block_; }

  friend bool operator==(const ScriptString& a, const ScriptString& b) noexcept {
    return a.block_ == b.block_ || a.view() == b.view();
  }
  friend auto operator<=>(const ScriptString& a, const ScriptString& b) noexcept {
    return a.view() <=> b.view();
  }
  friend ScriptString operator+(const ScriptString& a, const ScriptString& b);

 private:
  struct Block {
    std::int32_t refs;
    std::uint32_t length;
    std::uint32_t capacity;  // bytes available for text, not counting the closing zero
    char text[1];
  };
  static Block* Allocate(std::size_t length);
  static void Release(Block* block) noexcept;

  Block* block_ = nullptr;
};

using tbtString = ScriptString;

}  // namespace brn
