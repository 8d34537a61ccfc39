#include <gtest/gtest.h>

#include "library/url_functions.h"

namespace brn {
namespace url {

// How a failing case shows its parts.
void PrintTo(const UrlParts& p, std::ostream* out) {
  *out << "{" << p.proto << "|" << p.user << "|" << p.pass << "|" << p.host << "|" << p.port << "|" << p.path << "}";
}

}  // namespace url
namespace {

using url::UrlParts;

TEST(UrlFunctions, ParseTakesSixParts) {
  struct Case {
    const char* url;
    UrlParts parts;  // proto, user, pass, host, port, path
  };
  const Case cases[] = {
      {"http://me:secret@example.org:8080/a/b?x=1", {"http", "me", "secret", "example.org", "8080", "/a/b?x=1"}},
      {"ftp://host", {"ftp", "", "", "host", "", ""}},
      {"host:21", {"", "", "", "host", "21", ""}},
      {"/index.html", {"http", "", "", "", "", "/index.html"}},
      {"//host/x", {"http", "", "", "", "", "/host/x"}},  // R starts after the first slash
      {"mailto:someone@example.org", {"mailto", "someone", "", "example.org", "", ""}},
      {"HTTP://x/y", {"http", "", "", "", "", "/x/y"}},  // upper case fails the scheme check
      {"http:index.html", {"http", "", "", "", "", "index.html"}},
      {"a@b@host", {"", "a@b", "", "host", "", ""}},
      {"http://a@b@host:1/p", {"http", "a@b", "", "host", "1", "/p"}},
      {"svn+ssh://u@h/r", {"svn+ssh", "u", "", "h", "", "/r"}},
      {"Git://h", {"http", "", "", "Git", "", "//h"}},  // refused scheme: R is the whole text
      {"user:pw@host", {"", "user", "pw", "host", "", ""}},
      {"", {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(url::Parse(c.url), c.parts) << c.url;
}

TEST(UrlFunctions, EncodeAndDecode) {
  EXPECT_EQ(url::Encode("a b", true), "a+b");
  EXPECT_EQ(url::Encode("a b", false), "a%20b");
  EXPECT_EQ(url::Encode("a.b-c_d~e", false), "a%2Eb%2Dc%5Fd%7Ee");
  EXPECT_EQ(url::Encode("\xC3\xA9/\x01", false), "%C3%A9%2F%01");
  EXPECT_EQ(url::Encode("", true), "");

  const std::pair<const char*, std::string> decodes[] = {
      {"%41%4a+x", "AJ x"},
      {"%zz", std::string(1, '\0')},
      {"%4", std::string(1, '\0')},
      {"ab%", std::string("ab\0", 3)},
      {"%4H", "\x04"},  // a trailing H is dropped from the pair
      {"%c3%A9", "\xC3\xA9"},
      {"100%25", "100%"},
      {"%4g", std::string(1, '\0')},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : decodes) EXPECT_EQ(url::Decode(in), out) << in;

  // Encoding and decoding are inverse for every byte.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(url::Decode(url::Encode(all, false)), all);
  EXPECT_EQ(url::Decode(url::Encode(all, true)), all);
}

}  // namespace
}  // namespace brn
