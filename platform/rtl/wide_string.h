#pragma once
// WideString: the script's UTF-16 string ("WideString" and "UnicodeString" share it). A value is
// one pointer to a shared, reference-counted block (nil is the empty string); copies share the
// block and every writer makes it unique first. Narrow <-> wide conversions use UTF-8 on the
// narrow side; bytes that are not valid UTF-8 become U+FFFD, lone surrogates become "?".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brn {

class WideString {
 public:
  static constexpr std::size_t kMaxLength = 0x3FFFFFF0u;  // code units

  WideString() noexcept = default;
  WideString(std::u16string_view text);  // NOLINT: implicit like the script's literals
  WideString(const WideString& other) noexcept : block_(other.block_) {
    if (block_) ++block_->refs;
  }
  WideString(WideString&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  WideString& operator=(const WideString& other) noexcept;
  WideString& operator=(WideString&& other) noexcept;
  ~WideString() { Release(block_); }

  std::size_t size() const noexcept { return block_ ? block_->text.size() : 0; }
  bool empty() const noexcept { return block_ == nullptr; }
  std::u16string_view view() const noexcept { return block_ ? std::u16string_view(block_->text) : std::u16string_view(); }
  const char16_t* c_str() const noexcept { return block_ ? block_->text.c_str() : u""; }

  void Append(std::u16string_view text);
  // Resizes; new code units are 0.
  void SetLength(std::size_t length);
  // Writable access after making the block unique; null for the empty string.
  char16_t* MutableData();

  std::int32_t RefCount() const noexcept { return block_ ? block_->refs : 0; }
  bool SharesWith(const WideString& other) const noexcept { return block_ == other.block_; }

  friend bool operator==(const WideString& a, const WideString& b) noexcept { return a.view() == b.view(); }
  friend auto operator<=>(const WideString& a, const WideString& b) noexcept { return a.view().compare(b.view()) <=> 0; }

 private:
  struct Block {
    std::int32_t refs;
    std::u16string text;
  };
  static void Release(Block* block) noexcept;
  Block* block_ = nullptr;
};

// UTF-8 bytes to UTF-16 code units and back; a lone surrogate becomes "?".
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Appends the UTF-8 bytes of one code point.
void AppendUtf8(char32_t c, std::string& out);

}  // namespace brn
