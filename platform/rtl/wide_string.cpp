/*
 * Implements block sharing through a reference count, and strict conversion between UTF-8 and
 * UTF-16. Writers build a new block before they let go of the old one, so a failed allocation
 * leaves the string's value as it was. A null block_ stands for length zero, which empty() relies
 * on, so no path here stores a block without text. Utf16ToUtf8 joins surrogate pairs and hands
 * each code point to AppendUtf8.
 */
#include "platform/rtl/wide_string.h"

#include <new>

namespace brn {

WideString::WideString(std::u16string_view text) {
  if (text.empty()) return;
  if (text.size() > kMaxLength) throw std::bad_alloc();
  block_ = new Block{1, std::u16string(text)};
}

WideString& WideString::operator=(const WideString& other) noexcept {
  // Counting the other block up before releasing our own keeps it alive when both are the same, as
  // in self-assignment.
  if (other.block_) ++other.block_->refs;
  Release(block_);
  block_ = other.block_;
  return *this;
}

WideString& WideString::operator=(WideString&& other) noexcept {
  if (this != &other) {
    Release(block_);
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

void WideString::Release(Block* block) noexcept {
  if (block && --block->refs == 0) delete block;
}

char16_t* WideString::MutableData() {
  if (!block_) return nullptr;
  if (block_->refs != 1) {
    Block* copy = new Block{1, block_->text};
    Release(block_);
    block_ = copy;
  }
  return block_->text.data();
}

void WideString::Append(std::u16string_view text) {
  if (text.empty()) return;
  if (size() + text.size() > kMaxLength) throw std::bad_alloc();
  if (!block_) {
    block_ = new Block{1, std::u16string(text)};
    return;
  }
  if (block_->refs != 1) {
    // text may view this very block, so both parts are joined in a fresh string before the
    // reference is given up.
    std::u16string joined;
    joined.reserve(block_->text.size() + text.size());
    joined.append(block_->text).append(text);
    Release(block_);
    block_ = new Block{1, std::move(joined)};
    return;
  }
  block_->text.append(text);
}

void WideString::SetLength(std::size_t length) {
  if (length > kMaxLength) throw std::bad_alloc();
  if (length == 0) {
    Release(block_);
    block_ = nullptr;
    return;
  }
  if (!block_) {
    block_ = new Block{1, std::u16string(length, u'\0')};
    return;
  }
  // After this the block has one owner, so the resize cannot change the copies that shared it.
  MutableData();
  block_->text.resize(length, u'\0');
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    const std::uint8_t b = byte(i);
    std::uint32_t c = 0;
    std::size_t extra = 0;
    // The smallest value a sequence of this length may encode: C0 80 decodes to 0, below 0x80, and
    // is refused as overlong.
    std::uint32_t least = 0;
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3, least = 0x10000;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    bool ok = i + extra < text.size();
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (!ok || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      // Only one byte is skipped, so decoding resumes at the very next one: a cut-off E2 82 gives
      // two U+FFFD.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its top ten bits give D83D, its low ten DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += extra + 1;
  }
  return out;
}

// Expects a code point up to 0x10FFFF that is no surrogate; nothing is checked here. U+20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += '?';
      continue;
    }
    AppendUtf8(c, out);
  }
  return out;
}

}  // namespace brn
