// INI text -> TBigIniFile: the bytes become a scratch file that is loaded, read, changed, flushed
// and loaded again. Names for the reads and writes come from the file itself and from its first
// line, so the fuzzer reaches names with "]", "=", "[", CR, LF and NUL too. Traps on a broken
// promise of uBigIni.h:
// - a write with an acceptable section and key reads back as the value written (CR, LF and NUL
//   flattened to blanks);
// - a flush writes exactly Text(), and loading that file again gives the same Text().
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "library/uBigIni.h"

namespace {

// Inputs up to this size keep each run short; everything else the fuzzer finds is longer only.
constexpr std::size_t kMaxInput = 64 << 10;
// How many sections and keys of a file are read one by one.
constexpr std::size_t kSectionsRead = 4;
constexpr std::size_t kKeysRead = 4;
constexpr std::string_view kFileName = "fuzz.ini";

void Check(bool promise) {
  if (!promise) __builtin_trap();
}

std::string Flattened(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return result;
}

// Whether WriteString stores this section and key (rather than doing nothing).
bool Writable(std::string_view section, std::string_view key) {
  const std::string name = Flattened(section);
  const std::string safeKey = Flattened(key);
  return !key.empty() && name.find(']') == std::string::npos && safeKey.find('=') == std::string::npos &&
         safeKey.front() != '[';
}

void WriteAndCheck(brn::TBigIniFile& ini, std::string_view section, std::string_view key, std::string_view value) {
  ini.WriteString(section, key, value);
  if (Writable(section, key)) Check(ini.ReadString(Flattened(section), Flattened(key), "\x01missing") == Flattened(value));
}

std::string ReadBack() {
  std::ifstream in(brn::ScratchFolder() + std::string(kFileName), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Exercise(std::string_view text) {
  {
    std::ofstream out(brn::ScratchFolder() + std::string(kFileName), std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // The first line is free text for names and values the file does not hold.
  const std::string_view free = text.substr(0, text.find('\n'));

  brn::TBigIniFile ini(kFileName);
  std::vector<std::string> sections, keys, lines, list;
  ini.ReadSectionNames(sections);
  std::string firstKey;
  for (std::size_t s = 0; s < sections.size() && s < kSectionsRead; ++s) {
    keys.clear();
    ini.ReadSectionKeys(sections[s], keys);
    ini.ReadSectionLines(sections[s], lines);
    ini.ReadList(sections[s], list, "default");
    for (std::size_t k = 0; k < keys.size() && k < kKeysRead; ++k) {
      (void)ini.ReadString(sections[s], keys[k], "");
      (void)ini.ReadInteger(sections[s], keys[k], -1);
      (void)ini.ReadBool(sections[s], keys[k], true);
    }
    if (s == 0 && !keys.empty()) firstKey = keys.front();
  }
  const std::string first = sections.empty() ? std::string(free) : sections.front();
  const std::string last = sections.empty() ? std::string("last") : sections.back();

  WriteAndCheck(ini, free, free, free);
  WriteAndCheck(ini, first, firstKey + "x", free);
  WriteAndCheck(ini, first, free, "value");
  ini.WriteInteger(last, "Number", static_cast<std::int32_t>(text.size()));
  Check(!Writable(last, "Number") || ini.ReadInteger(Flattened(last), "Number", -1) == static_cast<std::int32_t>(text.size()));
  if (lines.size() > 64) lines.resize(64);
  lines.emplace_back(free);
  ini.WriteList(last, lines);
  ini.WriteList(free, list);
  if (!firstKey.empty()) ini.DeleteKey(first, firstKey);
  ini.DeleteKey(free, "1");
  if (sections.size() > 1) ini.EraseSection(sections[1]);

  const bool modified = ini.Modified();
  const std::string written = ini.Text();
  ini.UpdateFile();
  if (modified) Check(ReadBack() == written);
  brn::TBigIniFile again(kFileName);
  if (modified) Check(again.Text() == written);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  brn::fuzz::ConfineProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  try {
    Exercise(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const brn::Exception&) {
    // The scratch file is always readable and writable: a failure to read or write it is a fault.
    __builtin_trap();
  }
  brn::fuzz::ClearScratch();
  return 0;
}
