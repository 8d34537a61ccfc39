// Base64 with its lenient decoding, and Blowfish in the library's byte order: the published
// variable-key vectors with each 32-bit half byte-reversed, the 56-byte key cut, zero padding, the
// electronic codebook mode and the empty-password rule.
#include <gtest/gtest.h>

#include "library/base64.h"
#include "library/blowfish.h"
#include "platform/rtl/exception.h"

namespace brn {
namespace {

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// A block of the published vectors (halves most significant byte first) in our byte order.
std::string Block(std::string_view hex) {
  std::string b = FromHex(hex);
  std::reverse(b.begin(), b.begin() + 4);
  std::reverse(b.begin() + 4, b.end());
  return b;
}

TEST(Base64, EncodesAndDecodesLeniently) {
  struct Case {
    std::string plain, text;
  };
  const Case encodes[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
                          {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const Case& c : encodes) {
    EXPECT_EQ(Base64Encode(c.plain), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.plain);
  }
  const Case decodes[] = {
      {"ab", "YW\r\nI="},      // a line break is skipped
      {"ab", " Y W I = "},     // so is any character outside the alphabet
      {"", "YWI"},             // an unpadded final group is dropped
      {"abc", "YWJjZA"},       // ... while the full groups before it count
      {"abc", "YWJjZ="},       // a single character before "=" is dropped too
      {"a", "YQ==YWI="},       // the data ends at the first "="
      {"", "==="},             {"", "!!!!"},
  };
  for (const Case& c : decodes) EXPECT_EQ(Base64Decode(c.text), c.plain) << c.text;

  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t n = 0; n <= all.size(); n += 37) EXPECT_EQ(Base64Decode(Base64Encode(all.substr(0, n))), all.substr(0, n));
  for (std::size_t i = 0; i < 256; ++i) EXPECT_NO_THROW(Base64Decode(all.substr(i)));
}

// Key "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677" cut to 1..24 bytes, plain text
// FEDCBA9876543210.
TEST(Blowfish, VariableKeyVectorsInLittleEndianHalves) {
  const std::string key = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const char* expected[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
      "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
      "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
      "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  const std::string plain = Block("FEDCBA9876543210");
  for (std::size_t n = 1; n <= 24; ++n) {
    SCOPED_TRACE(n);
    const std::string cipher = BlowfishEncryptBytes(plain, key.substr(0, n));
    EXPECT_EQ(cipher, Block(expected[n - 1]));
    EXPECT_EQ(BlowfishDecryptBytes(cipher, key.substr(0, n)), plain);
  }
  // All-zero key and block, end to end through the text form.
  const std::string zeros(8, '\0');
  EXPECT_EQ(BfEncrypt(zeros, zeros), Base64Encode(Block("4EF997456198DD78")));
}

TEST(Blowfish, PaddingLengthsAndTheEmptyPassword) {
  for (std::size_t n = 1; n <= 9; ++n) EXPECT_EQ(BfEncrypt(std::string(n, 'x'), "pw").size(), n <= 8 ? 12u : 24u) << n;
  EXPECT_EQ(BfDecrypt(BfEncrypt("abc", "pw"), "pw"), std::string("abc\0\0\0\0\0", 8));
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
  EXPECT_EQ(BfDecrypt(BfEncrypt(bytes, "pw"), "pw"), bytes + std::string(4, '\0'));
  // A partial block is deciphered as if filled with zeros and keeps its length.
  EXPECT_EQ(BlowfishDecryptBytes("12345678abc", "pw").size(), 11u);
  EXPECT_EQ(BlowfishDecryptBytes("12345678abc", "pw").substr(0, 8), BlowfishDecryptBytes("12345678", "pw"));

  EXPECT_EQ(BfEncrypt("", ""), "");
  EXPECT_EQ(BfDecrypt("", ""), "");
  for (const auto& call : {+[] { BfEncrypt("x", ""); }, +[] { BfDecrypt("AAAAAAAAAAA=", ""); },
                           +[] { BfDecrypt("!", ""); }}) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Empty passphrase is not allowed in constructor");
    }
  }
}

TEST(Blowfish, KeyIsCutAt56BytesAndBlocksAreIndependent) {
  std::string longPassword;
  for (int i = 0; i < 1000; ++i) longPassword += static_cast<char>('a' + i % 26);
  const std::string text = "the same text";
  EXPECT_EQ(BfEncrypt(text, longPassword), BfEncrypt(text, longPassword.substr(0, 56)));
  EXPECT_NE(BfEncrypt(text, longPassword.substr(0, 56)), BfEncrypt(text, longPassword.substr(0, 55)));
  EXPECT_EQ(BfEncrypt(text, "pw"), BfEncrypt(text, "pw"));
  EXPECT_NE(BfEncrypt(text, "pw"), BfEncrypt(text, "pW"));

  const std::string a = BlowfishEncryptBytes("12345678first", "pw"), b = BlowfishEncryptBytes("12345678second", "pw");
  EXPECT_EQ(a.substr(0, 8), b.substr(0, 8));
  EXPECT_NE(a.substr(8), b.substr(8));
  // Wrong passwords and damaged input give bytes, not errors.
  EXPECT_EQ(BfDecrypt(BfEncrypt(text, "pw"), "other").size(), 16u);
  EXPECT_EQ(BfDecrypt("not base64 at all!", "pw").size(), 9u);
}

}  // namespace
}  // namespace brn
