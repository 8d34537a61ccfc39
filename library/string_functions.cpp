/*
 * Does the text work and draws the random numbers behind the catalogue routines. Each Native_
 * function unpacks its parameters, calls its counterpart in strings and stores the result if there
 * is one. Texts are handled byte by byte, so a UTF-8 character of several bytes takes up several
 * positions. Randomize and Random share one generator.
 */
#include "library/string_functions.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "engine/runtime/native_call.h"

namespace brn {
namespace strings {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Does no bounds check: the caller must make sure that pattern.size() characters remain from at
// on.
bool MatchesAt(std::string_view s, std::size_t at, std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (Upper(s[at + i]) != Upper(pattern[i])) return false;
  return true;
}

std::mt19937& Generator() {
  // Built and seeded at the first use. The cast keeps the low 32 bits of the clock count, the ones
  // that change fastest.
  static std::mt19937 generator(
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  return generator;
}

}  // namespace

std::string SubStr(std::string_view source, std::int64_t startPos, std::int64_t endPos) {
  const auto length = static_cast<std::int64_t>(source.size());
  // For "abcdef", positions -3 to 2 become 1 to 2 and give "ab"; 5 to 99 become 5 to 6 and give
  // "ef".
  const std::int64_t first = std::max<std::int64_t>(startPos, 1);
  const std::int64_t last = std::min(endPos, length);
  // Catches reversed positions and an empty source, so the length computed next is at least 1.
  if (last < first) return {};
  std::string_view part = source.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
  while (!part.empty() && static_cast<unsigned char>(part.front()) <= 32) part.remove_prefix(1);
  while (!part.empty() && static_cast<unsigned char>(part.back()) <= 32) part.remove_suffix(1);
  return std::string(part);
}

std::string ReplaceAll(std::string_view s, std::string_view oldPattern, std::string_view newPattern) {
  if (oldPattern.empty()) return std::string(s);
  std::string result;
  result.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // The length test must come first, as it keeps MatchesAt inside s. Inserted text is not
    // searched again: replacing "a" by "aa" ends, and "aAa" with "aa" replaced by "x" gives "xa".
    if (s.size() - i >= oldPattern.size() && MatchesAt(s, i, oldPattern)) {
      result += newPattern;
      i += oldPattern.size();
    } else {
      result += s[i++];
    }
  }
  return result;
}

std::string StripChar(std::string_view text, char ch) {
  std::string result;
  result.reserve(text.size());
  for (char c : text)
    if (c != ch) result += c;
  return result;
}

void Randomize() {
  Generator().seed(static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
}

std::int32_t Random(std::int32_t range) {
  // The distribution needs an upper bound of at least 0, which range - 1 meets only from 1 up.
  if (range <= 0) return 0;
  return std::uniform_int_distribution<std::int32_t>(0, range - 1)(Generator());
}

}  // namespace strings

bool Native_SubStr(NativeCall& call) {
  call.Result(ScriptString(strings::SubStr(call.Param<ScriptString>(0).view(), call.Param<std::int64_t>(1),
                                           call.Param<std::int64_t>(2))));
  return true;
}

bool Native_strReplaceAll(NativeCall& call) {
  call.Result(ScriptString(strings::ReplaceAll(call.Param<ScriptString>(0).view(), call.Param<ScriptString>(1).view(),
                                               call.Param<ScriptString>(2).view())));
  return true;
}

bool Native_strStripChar(NativeCall& call) {
  const ScriptString ch = call.Param<ScriptString>(1);
  // Only the first byte of the second parameter counts; an empty one stands for the character 0.
  call.Result(ScriptString(strings::StripChar(call.Param<ScriptString>(0).view(), ch.empty() ? '\0' : ch.view()[0])));
  return true;
}

bool Native_Randomize(NativeCall&) {
  strings::Randomize();
  return true;
}

bool Native_Random(NativeCall& call) {
  call.Result(strings::Random(call.Param<std::int32_t>(0)));
  return true;
}

}  // namespace brn
