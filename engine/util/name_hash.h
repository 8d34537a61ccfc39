#pragma once
// Names in scripts are case-insensitive by one rule: ASCII "a" to "z" are upper-cased, every other
// byte stays. NameHash is the hash every symbol table and every executor lookup uses: starting at
// 0, for each upper-cased byte rotate the value left by 7 bits and add the byte.
#include <cstdint>
#include <string>
#include <string_view>

namespace brn {

constexpr char UpperNameChar(char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

// One step of NameHash: the hash so far and the next byte, already upper-cased.
constexpr std::uint32_t NameHashStep(std::uint32_t hash, char upper) noexcept {
  return ((hash << 7) | (hash >> 25)) + static_cast<unsigned char>(upper);
}

constexpr std::uint32_t NameHash(std::string_view name) noexcept {
  std::uint32_t hash = 0;
  for (char c : name) hash = NameHashStep(hash, UpperNameChar(c));
  return hash;
}

inline std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperNameChar(c);
  return upper;
}

constexpr bool SameName(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperNameChar(a[i]) != UpperNameChar(b[i])) return false;
  return true;
}

}  // namespace brn
