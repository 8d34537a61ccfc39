#pragma once
// The script library's Blowfish: the password's first 56 bytes as key, electronic codebook mode,
// each 8-byte block read as two 32-bit halves in little-endian byte order, a short final block
// filled with zero bytes, and the cipher bytes carried as Base64 text.
#include <string>
#include <string_view>

namespace brn {

// Cipher bytes of `plain` (its length rounded up to a multiple of 8). `password` must not be empty.
std::string BlowfishEncryptBytes(std::string_view plain, std::string_view password);
// Deciphers `cipher` block by block; a partial last block is deciphered as if filled with zero
// bytes and yields only as many bytes as it had. `password` must not be empty.
std::string BlowfishDecryptBytes(std::string_view cipher, std::string_view password);

// bfEncrypt and bfDecrypt: empty text gives empty text without looking at the password; otherwise
// an empty password throws Exception("Empty passphrase is not allowed in constructor").
std::string BfEncrypt(std::string_view text, std::string_view password);
std::string BfDecrypt(std::string_view text, std::string_view password);

}  // namespace brn
