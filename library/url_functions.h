#pragma once
// URLs taken apart, and texts percent-encoded and decoded for them.
#include <string>
#include <string_view>

namespace brn {

class NativeCall;

namespace url {

struct UrlParts {
  std::string proto, user, pass, host, port, path;
  friend bool operator==(const UrlParts&, const UrlParts&) = default;
};

UrlParts Parse(std::string_view url);
std::string Encode(std::string_view text, bool pluses);
std::string Decode(std::string_view text);

}  // namespace url

// Catalogue routines.
bool Native_strParseURL(NativeCall& call);
bool Native_strUrlEncode(NativeCall& call);
bool Native_strUrlDecode(NativeCall& call);

}  // namespace brn
