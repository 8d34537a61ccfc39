#include "library/blowfish.h"

#include <nettle/blowfish.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "library/base64.h"
#include "platform/rtl/exception.h"

namespace brn {
namespace {

constexpr std::size_t kBlock = BLOWFISH_BLOCK_SIZE;

// The block primitive reads each half most significant byte first; ours are little-endian, so
// each half is reversed before and after it.
void SwapHalves(std::uint8_t* block) {
  std::reverse(block, block + 4);
  std::reverse(block + 4, block + 8);
}

class Cipher {
 public:
  explicit Cipher(std::string_view password) : ctx_(std::make_unique<blowfish_ctx>()) {
    if (password.empty()) throw Exception("Empty passphrase is not allowed in constructor");
    const std::size_t length = std::min<std::size_t>(password.size(), BLOWFISH_MAX_KEY_SIZE);
    // A weak key (repeated S-box entries) is still a usable key: the answer is not a failure.
    (void)blowfish_set_key(ctx_.get(), length, reinterpret_cast<const std::uint8_t*>(password.data()));
  }

  // Runs every block of `bytes` (a multiple of 8 long) through the cipher in place.
  void Apply(std::string& bytes, bool encrypt) const {
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
      std::uint8_t* block = data + at;
      SwapHalves(block);
      if (encrypt) blowfish_encrypt(ctx_.get(), kBlock, block, block);
      else blowfish_decrypt(ctx_.get(), kBlock, block, block);
      SwapHalves(block);
    }
  }

 private:
  std::unique_ptr<blowfish_ctx> ctx_;  // over 4 KiB: kept off the stack
};

std::size_t RoundedUp(std::size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

}  // namespace

std::string BlowfishEncryptBytes(std::string_view plain, std::string_view password) {
  const Cipher cipher(password);
  std::string bytes(plain);
  bytes.resize(RoundedUp(plain.size()), '\0');
  cipher.Apply(bytes, true);
  return bytes;
}

std::string BlowfishDecryptBytes(std::string_view cipherText, std::string_view password) {
  const Cipher cipher(password);
  std::string bytes(cipherText);
  bytes.resize(RoundedUp(cipherText.size()), '\0');
  cipher.Apply(bytes, false);
  bytes.resize(cipherText.size());
  return bytes;
}

std::string BfEncrypt(std::string_view text, std::string_view password) {
  if (text.empty()) return {};
  return Base64Encode(BlowfishEncryptBytes(text, password));
}

std::string BfDecrypt(std::string_view text, std::string_view password) {
  if (text.empty()) return {};
  const std::string cipherBytes = Base64Decode(text);
  return BlowfishDecryptBytes(cipherBytes, password);
}

}  // namespace brn
