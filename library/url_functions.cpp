/*
 * Splits a URL into its parts and percent-encodes or decodes text, with three native routines at
 * the end that pass this on to scripts. Parse settles the scheme, cuts the path off at the next
 * slash and hands what stands between to ParseAuthority; two forms without a host return early
 * with a path alone. Malformed input raises no error here: parts not found stay empty.
 */
#include "library/url_functions.h"

#include "engine/runtime/native_call.h"

namespace brn {
namespace url {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Only `text` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != prefix[i]) return false;
  return true;
}

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The user information, host and port part (R) of a URL.
void ParseAuthority(std::string r, UrlParts& parts) {
  // The last "@" ends the user information and the first colon inside it ends the user name, so a
  // password may hold both: "u:a@b:c@h" gives user "u", password "a@b:c" and host "h".
  const std::size_t colon = r.rfind(':');
  const std::size_t at = r.rfind('@');
  if (colon == std::string::npos && at == std::string::npos) {
    parts.host = r;
    return;
  }
  // Positions as 1-based numbers, 0 when absent, so the comparisons read as the rule does.
  const std::size_t c = colon == std::string::npos ? 0 : colon + 1;
  const std::size_t a = at == std::string::npos ? 0 : at + 1;
  // A colon after the "@" starts a port; one before it belongs to the user information. For
  // "u:p@h:80", a is 4 and c is 6, so the port starts at offset 6 and the host is the 6 - 1 - 4 =
  // 1 character at offset 4.
  if (a < c) {
    parts.port = r.substr(c);
    parts.host = r.substr(a, c - 1 - a);
    if (a == 0) return;
  } else {
    parts.host = r.substr(a);
  }
  r = r.substr(0, a - 1);
  const std::size_t userEnd = r.find(':');
  if (userEnd == std::string::npos) {
    parts.user = r;
  } else {
    parts.user = r.substr(0, userEnd);
    parts.pass = r.substr(userEnd + 1);
  }
}

// Knows upper-case digits only; DecodePair raises the case first.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent pair, upper-cased, a trailing "H" dropped; anything but hexadecimal digits gives 0.
char DecodePair(char first, char second) {
  std::string pair{first, second};
  for (char& ch : pair)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  if (pair.back() == 'H') pair.pop_back();
  int value = 0;
  for (char ch : pair) {
    const int digit = HexValue(ch);
    if (digit < 0) return '\0';
    value = value * 16 + digit;
  }
  return static_cast<char>(value);
}

}  // namespace

UrlParts Parse(std::string_view url) {
  UrlParts parts;
  if (url.empty()) return parts;
  // p and q are 1-based positions as in the rule; 0 means none.
  std::size_t p = 0;
  const std::size_t found = url.find("://");
  if (found != std::string_view::npos) {
    p = found + 1;
    for (char ch : url.substr(0, found))
      if (!IsSchemeChar(ch)) {
        p = 0;
        parts.proto = "http";
        break;
      }
  }
  std::size_t q = 0;
  if (p != 0) {
    parts.proto = std::string(url.substr(0, p - 1));
    q = p + 2;
  } else if (url[0] == '/') {
    parts.proto = "http";
    q = 1;
    if (url.size() > 1 && url[1] != '/') {
      parts.path = std::string(url);
      return parts;
    }
  } else if (StartsWithNoCase(url, "http:")) {
    parts.proto = "http";
    q = 6;
    if (url.size() > 6 && url[6] != '/') {
      parts.path = std::string(url.substr(5));
      return parts;
    }
  } else if (StartsWithNoCase(url, "mailto:")) {
    parts.proto = "mailto";
    q = url.find(':') + 1;
  }
  // q can lie past the end, as for a bare "http:" (q 6, size 5), where substr alone would throw.
  std::string r(q < url.size() ? url.substr(q) : std::string_view());
  const std::size_t slash = r.find('/');
  if (slash != std::string::npos) {
    parts.path = r.substr(slash);
    r.resize(slash);
  }
  ParseAuthority(std::move(r), parts);
  return parts;
}

std::string Encode(std::string_view text, bool pluses) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size());
  for (char ch : text) {
    // Without the unsigned cast a byte above 127 could give a negative index into kHex.
    const auto code = static_cast<unsigned char>(ch);
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      result += ch;
    } else if (ch == ' ' && pluses) {
      // A literal plus sign is written as "%2B", so Decode can turn each "+" back into a blank.
      result += '+';
    } else {
      result += '%';
      result += kHex[code >> 4];
      result += kHex[code & 15];
    }
  }
  return result;
}

std::string Decode(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '%') {
      if (i + 2 >= text.size()) {
        // A pair cut short by the end of the text: the character with code 0, and reading ends.
        result += '\0';
        break;
      }
      result += DecodePair(text[i + 1], text[i + 2]);
      i += 2;
    } else if (ch == '+') {
      result += ' ';
    } else {
      result += ch;
    }
  }
  return result;
}

}  // namespace url

bool Native_strParseURL(NativeCall& call) {
  const url::UrlParts parts = url::Parse(call.Param<ScriptString>(0).view());
  // The order must match script parameters 1 to 6.
  const std::string* values[] = {&parts.proto, &parts.user, &parts.pass, &parts.host, &parts.port, &parts.path};
  for (std::uint32_t i = 0; i < 6; ++i) call.SetParam(i + 1, ScriptString(*values[i]));
  return true;
}

bool Native_strUrlEncode(NativeCall& call) {
  call.Result(ScriptString(url::Encode(call.Param<ScriptString>(0).view(), call.Param<bool>(1))));
  return true;
}

bool Native_strUrlDecode(NativeCall& call) {
  call.Result(ScriptString(url::Decode(call.Param<ScriptString>(0).view())));
  return true;
}

}  // namespace brn
