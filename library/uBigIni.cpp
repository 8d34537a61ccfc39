#include "library/uBigIni.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <unordered_set>

#include "platform/rtl/exception.h"
#include "platform/rtl/variant.h"
#include "platform/system/file_replace.h"
#include "platform/system/paths.h"

namespace brn {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char Folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string FoldedText(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = Folded(c);
  return folded;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

// A line's key is the text before its first "="; a line without "=" (a comment, a blank line) has
// no key.
bool KeyOf(std::string_view line, std::string_view& key) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = line.substr(0, eq);
  return true;
}

bool IsBlank(const std::string& line) { return line.empty(); }

// CR, LF and NUL would end a line early or cut it when read back: they become blanks.
std::string Flattened(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return result;
}

// The lines of a text: CR LF, LF and CR each end one; a line of the single character 26 (an old
// end-of-file mark) reads as empty.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (line == "\x1A") line.clear();
    lines.push_back(std::move(line));
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

bool IsHeader(const std::string& line) { return line.size() >= 2 && line.front() == '[' && line.back() == ']'; }

}  // namespace

TBigIniFile::TBigIniFile(std::string_view fileName) { SetFileName(fileName); }

TBigIniFile::~TBigIniFile() {
  try {
    UpdateFile();
  } catch (...) {
    // A destructor cannot report; callers that must know call UpdateFile themselves.
  }
}

void TBigIniFile::SetFileName(std::string_view name) {
  UpdateFile();
  bom_ = false;
  preamble_.clear();
  sections_.clear();
  current_ = 0;
  fileName_ = std::string(name);
  if (!fileName_.empty()) LoadFile();
  modified_ = false;
}

void TBigIniFile::LoadFile() {
  std::string bytes, error;
  bool missing = false;
  if (!ReadWholeFile(fileName_, bytes, error, missing)) {
    if (missing) return;
    throw Exception("Unable to read INI file \"" + fileName_ + "\": " + error);
  }
  // A byte-order mark is kept for the rewrite but is no part of the first line.
  bom_ = bytes.rfind(kByteOrderMark, 0) == 0;
  if (bom_) bytes.erase(0, kByteOrderMark.size());
  Section* target = nullptr;
  std::unordered_set<std::string> seen;  // folded names of the sections so far
  for (std::string& line : SplitLines(bytes)) {
    if (IsHeader(line)) {
      Section section;
      section.name = line.substr(1, line.size() - 2);
      section.fromFile = true;
      section.shadowed = !seen.insert(FoldedText(section.name)).second;
      sections_.push_back(std::move(section));
      target = &sections_.back();
    } else if (target) {
      target->lines.push_back(std::move(line));
    } else {
      preamble_.push_back(std::move(line));
    }
  }
}

std::ptrdiff_t TBigIniFile::FindSection(std::string_view name) {
  const std::size_t count = sections_.size();
  if (current_ >= count) current_ = 0;
  for (std::size_t step = 0; step < count; ++step) {
    const std::size_t i = (current_ + step) % count;
    if (!sections_[i].shadowed && SameText(sections_[i].name, name)) {
      current_ = i;
      return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

TBigIniFile::KeyPlace TBigIniFile::FindKey(std::string_view section, std::string_view key, bool create) {
  KeyPlace place;
  const std::ptrdiff_t s = FindSection(section);
  if (s < 0) {
    if (!create) return place;
    Section added;
    added.name = std::string(section);
    sections_.push_back(std::move(added));
    current_ = sections_.size() - 1;
    place.section = &sections_.back();
    return place;
  }
  place.section = &sections_[static_cast<std::size_t>(s)];
  const auto& lines = place.section->lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view lineKey;
    if (KeyOf(lines[i], lineKey) && SameText(lineKey, key)) {
      place.index = static_cast<std::ptrdiff_t>(i);
      break;
    }
  }
  return place;
}

std::string TBigIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) {
  const KeyPlace place = FindKey(section, key, false);
  if (place.index < 0) return std::string(def);
  const std::string& line = place.section->lines[static_cast<std::size_t>(place.index)];
  return line.substr(line.find('=') + 1);
}

void TBigIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (key.empty()) {
    if (!section.empty() || !value.empty()) EraseSection(section);
    else UpdateFile();
    return;
  }
  const std::string name = Flattened(section);
  const std::string safeKey = Flattened(key);
  if (name.find(']') != std::string::npos || safeKey.find('=') != std::string::npos || safeKey.front() == '[')
    return;
  std::string line = safeKey + "=" + Flattened(value);

  const KeyPlace place = FindKey(name, safeKey, true);
  auto& lines = place.section->lines;
  if (place.index < 0) {
    // After the section's last line that is not blank, so blank lines keep separating sections.
    auto at = lines.end();
    while (at != lines.begin() && IsBlank(*(at - 1))) --at;
    lines.insert(at, std::move(line));
    modified_ = true;
  } else if (lines[static_cast<std::size_t>(place.index)] != line) {
    lines[static_cast<std::size_t>(place.index)] = std::move(line);
    modified_ = true;
  }
}

std::int32_t TBigIniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) {
  std::string text = ReadString(section, key, "");
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.replace(0, 2, "$");
  std::int64_t value = 0;
  if (!TextToInt64(text, value) || value < INT32_MIN || value > INT32_MAX) return def;
  return static_cast<std::int32_t>(value);
}

void TBigIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

bool TBigIniFile::ReadBool(std::string_view section, std::string_view key, bool def) {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TBigIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TBigIniFile::ReadSectionKeys(std::string_view section, std::vector<std::string>& out) {
  const std::ptrdiff_t s = FindSection(section);
  if (s < 0) return;
  for (const std::string& line : sections_[static_cast<std::size_t>(s)].lines) {
    std::string_view key;
    if (KeyOf(line, key)) out.emplace_back(key);
  }
}

void TBigIniFile::ReadSectionNames(std::vector<std::string>& out) const {
  for (const Section& section : sections_)
    if (!section.shadowed) out.push_back(section.name);
}

void TBigIniFile::ReadSectionLines(std::string_view section, std::vector<std::string>& out) {
  const std::ptrdiff_t s = FindSection(section);
  if (s < 0) return;
  for (const std::string& line : sections_[static_cast<std::size_t>(s)].lines)
    if (!IsBlank(line)) out.push_back(line);
}

void TBigIniFile::EraseSection(std::string_view section) {
  if (FindSection(section) < 0) return;
  // Later sections of the name go too: they would otherwise come back as the section on the next
  // read.
  std::erase_if(sections_, [&](const Section& s) { return SameText(s.name, section); });
  modified_ = true;
  if (current_ >= sections_.size()) current_ = 0;
}

void TBigIniFile::DeleteKey(std::string_view section, std::string_view key) {
  const KeyPlace place = FindKey(section, key, true);
  if (place.index < 0) return;
  place.section->lines.erase(place.section->lines.begin() + place.index);
  modified_ = true;
}

// The first line of each key in `lines`, by folded key.
std::unordered_map<std::string, std::size_t> TBigIniFile::KeyIndex(const std::vector<std::string>& lines) {
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view key;
    if (KeyOf(lines[i], key)) index.emplace(FoldedText(key), i);
  }
  return index;
}

void TBigIniFile::ReadList(std::string_view section, std::vector<std::string>& out, std::string_view def) {
  const std::ptrdiff_t s = FindSection(section);
  if (s < 0) return;
  const auto& lines = sections_[static_cast<std::size_t>(s)].lines;
  // A section cannot hold more entries than it has lines: a larger Count is damage, and honouring
  // it would make up to two thousand million default lines.
  const std::int64_t count = std::min<std::int64_t>(ReadInteger(section, "Count", 0), static_cast<std::int64_t>(lines.size()));
  const auto index = KeyIndex(lines);
  for (std::int64_t i = 1; i <= count; ++i) {
    const auto found = index.find(std::to_string(i));
    if (found == index.end()) out.emplace_back(def);
    else out.push_back(lines[found->second].substr(lines[found->second].find('=') + 1));
  }
}

void TBigIniFile::WriteList(std::string_view rawSection, const std::vector<std::string>& values) {
  // The name as WriteString stores it, so the comparison below looks at the section written.
  const std::string section = Flattened(rawSection);
  if (section.find(']') != std::string::npos) return;
  std::vector<std::string> before;
  if (const std::ptrdiff_t s = FindSection(section); s >= 0) before = sections_[static_cast<std::size_t>(s)].lines;
  const std::int32_t stored = ReadInteger(section, "Count", 0);
  const auto count = static_cast<std::int32_t>(std::min<std::size_t>(values.size(), INT32_MAX));
  WriteInteger(section, "Count", count);
  const bool wasModified = modified_;
  auto& lines = sections_[static_cast<std::size_t>(FindSection(section))].lines;

  // The first line of each key "1" to the stored count goes (one pass, whatever the count says).
  std::unordered_set<std::int64_t> deleted;
  std::vector<std::string> kept;
  kept.reserve(lines.size());
  for (std::string& line : lines) {
    std::string_view key;
    std::int64_t number = 0;
    if (KeyOf(line, key) && !key.empty() && key.size() <= 10 && key[0] != '0' &&
        key.find_first_not_of("0123456789") == std::string_view::npos) {
      number = std::stoll(std::string(key));
    }
    if (number >= 1 && number <= stored && deleted.insert(number).second) continue;
    kept.push_back(std::move(line));
  }
  if (kept.size() != lines.size()) modified_ = true;
  lines = std::move(kept);

  // Then "i=value" for every value, replacing a line of the key or added after the last line that
  // is not blank.
  auto index = KeyIndex(lines);
  std::size_t end = lines.size();
  while (end > 0 && IsBlank(lines[end - 1])) --end;
  for (std::int32_t i = 1; i <= count; ++i) {
    const std::string key = std::to_string(i);
    std::string line = key + "=" + Flattened(values[static_cast<std::size_t>(i - 1)]);
    if (const auto found = index.find(key); found != index.end()) {
      if (lines[found->second] != line) {
        lines[found->second] = std::move(line);
        modified_ = true;
      }
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), std::move(line));
      index.emplace(key, end++);
      modified_ = true;
    }
  }
  if (!wasModified) modified_ = lines != before;
}

std::string TBigIniFile::Text() const {
  std::string text(bom_ ? kByteOrderMark : "");
  for (const std::string& line : preamble_) text.append(line).append("\r\n");
  for (const Section& section : sections_) {
    if (section.lines.empty() && !section.fromFile) continue;
    text.append("[").append(section.name).append("]\r\n");
    for (const std::string& line : section.lines) text.append(line).append("\r\n");
    // One blank line closes a section, unless it already ends with one.
    if (section.lines.empty() || !IsBlank(section.lines.back())) text.append("\r\n");
  }
  return text;
}

void TBigIniFile::UpdateFile() {
  if (!modified_) return;
  if (!fileName_.empty()) {
    std::string error;
    if (!ReplaceFileContents(fileName_, Text(), error))
      throw Exception("Unable to write INI file \"" + fileName_ + "\": " + error);
  }
  modified_ = false;
}

}  // namespace brn
