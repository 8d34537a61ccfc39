#pragma once
// TBigIniFile: an INI file held in memory. The whole file is read once when the object is
// created, every section keeps its lines verbatim (no trimming around "=", no quote handling),
// lookups answer from memory, and the file is written back in one pass, only when something
// changed.
//
// - Section and key names match without regard to case; a section search starts at the section
//   used last and wraps around.
// - Nothing of the file is lost on a rewrite: lines before the first section, blank and comment
//   lines inside sections and later sections with an already used name are written back as they
//   were read. Lookups see only the first of several sections with one name.
// - A UTF-8 byte-order mark at the start is written back but is no part of the first line.
// - No length limit: keys, values, lines and file names are kept whole.
// - A write cannot add lines or sections of its own: CR, LF and NUL in a section name, key or
//   value become blanks, and a key containing "=" or starting with "[", or a section name
//   containing "]", makes the write do nothing.
// - Lists are stored as a "Count" key followed by the keys "1" to "N".
// - The file is written with CR LF line ends through a temporary file renamed over it, so a failed
//   write leaves the old file whole. A file that cannot be read or written raises Exception; the
//   destructor flushes too but swallows the failure, so callers that care call UpdateFile first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brn {

class TBigIniFile {
 public:
  explicit TBigIniFile(std::string_view fileName);
  ~TBigIniFile();
  TBigIniFile(const TBigIniFile&) = delete;
  TBigIniFile& operator=(const TBigIniFile&) = delete;

  // Flushes the current file, then attaches `name` and reads it (an empty name attaches nothing).
  void SetFileName(std::string_view name);
  const std::string& FileName() const noexcept { return fileName_; }
  bool Modified() const noexcept { return modified_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def);
  // An empty key erases the section (when section or value is not empty) or only flushes.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Decimal or "$" hexadecimal; a leading "0x" counts as "$". `def` when the text is no integer.
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  bool ReadBool(std::string_view section, std::string_view key, bool def);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  // Append to `out`: the keys of a section, the section names, the lines of a section (blank lines
  // left out).
  void ReadSectionKeys(std::string_view section, std::vector<std::string>& out);
  void ReadSectionNames(std::vector<std::string>& out) const;
  void ReadSectionLines(std::string_view section, std::vector<std::string>& out);
  // Removes the section, and every later section of the same name with it.
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  // Appends the stored list: the values of keys "1" to "Count", `def` for a missing one. A Count
  // above the number of lines in the section counts as that number.
  void ReadList(std::string_view section, std::vector<std::string>& out, std::string_view def);
  // Stores `lines` as "Count" and "1" to "N"; leaves the file untouched when the section already
  // holds exactly this list.
  void WriteList(std::string_view section, const std::vector<std::string>& lines);

  // Writes the file when it was modified; throws Exception when it cannot (Modified stays True).
  void UpdateFile();
  // The file's bytes as UpdateFile would write them.
  std::string Text() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;
    bool fromFile = false;  // its header came from the file: written back even without lines
    bool shadowed = false;  // a later section of an already used name: kept, never looked up
  };
  struct KeyPlace {
    Section* section = nullptr;
    std::ptrdiff_t index = -1;
  };

  static std::unordered_map<std::string, std::size_t> KeyIndex(const std::vector<std::string>& lines);
  void LoadFile();
  std::ptrdiff_t FindSection(std::string_view name);
  KeyPlace FindKey(std::string_view section, std::string_view key, bool create);

  std::string fileName_;
  bool modified_ = false;
  bool bom_ = false;                   // the file starts with a UTF-8 byte-order mark
  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<Section> sections_;      // in file order
  std::size_t current_ = 0;            // where the next section search starts
};

}  // namespace brn
