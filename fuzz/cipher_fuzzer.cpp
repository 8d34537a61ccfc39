// Bytes -> the library's Base64 and Blowfish (base64.h, blowfish.h): a password from the front of
// the input, the rest as text to decode, decipher, encode and encipher. Traps where a round trip
// must hold: Base64 decoding gives back what it encoded, and bfDecrypt gives back what bfEncrypt
// enciphered, followed by the zero bytes that filled its last block.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "library/base64.h"
#include "library/blowfish.h"
#include "platform/rtl/exception.h"

namespace {

constexpr std::size_t kMaxInput = 64 << 10;

void Check(bool promise) {
  if (!promise) __builtin_trap();
}

void Exercise(const std::string& password, const std::string& text) {
  const std::string decoded = brn::Base64Decode(text);
  Check(decoded.size() <= text.size() / 4 * 3 + 2);
  const std::string encoded = brn::Base64Encode(text);
  Check(encoded.size() == (text.size() + 2) / 3 * 4);
  Check(brn::Base64Decode(encoded) == text);

  if (password.empty()) {
    // Only empty text passes without a password; anything else is refused with an exception.
    Check(brn::BfEncrypt("", password).empty() && brn::BfDecrypt("", password).empty());
    bool refused = false;
    try {
      (void)brn::BfDecrypt("x", password);
    } catch (const brn::Exception&) {
      refused = true;
    }
    Check(refused);
    return;
  }
  (void)brn::BfDecrypt(text, password);
  const std::string cipher = brn::BfEncrypt(text, password);
  std::string padded = text;
  padded.resize((text.size() + 7) / 8 * 8, '\0');
  Check(brn::BfDecrypt(cipher, password) == padded);
  // The raw blocks: any length deciphers, and a whole enciphered text comes back whole.
  (void)brn::BlowfishDecryptBytes(text, password);
  Check(brn::BlowfishDecryptBytes(brn::BlowfishEncryptBytes(text, password), password) == padded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  FuzzedDataProvider provider(data, size);
  const std::string password = provider.ConsumeRandomLengthString(80);
  const std::string text = provider.ConsumeRemainingBytesAsString();
  Exercise(password, text);
  return 0;
}
