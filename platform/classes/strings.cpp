/*
 * Builds the whole-list operations on the few storage calls a descendant supplies. Loading reads
 * the bytes first and hands them to SetText, which clears the list and adds line by line; saving
 * goes through Text. Changes made of several steps run inside InUpdate, so nested calls join one
 * outer update and SetUpdateState is told once at its start and once at its end. Adding goes
 * through the virtual AddObject, so a descendant may choose where a line lands or leave it out.
 */
#include "platform/classes/strings.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/classes/class_errors.h"
#include "platform/classes/stream.h"
#include "platform/system/file_replace.h"
#include "platform/system/paths.h"

namespace brn {

namespace {

inline unsigned char Upper(unsigned char c) noexcept { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Blanks and control characters separate comma text; the zero byte counts as one of them.
inline bool IsBlank(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

std::string_view NameOf(std::string_view line) {
  const std::size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
}

}  // namespace

// Bytes compare as unsigned after a..z are folded to capitals, so _ (95) sorts after a (folded to
// 65). When one text is the start of the other, the shorter is less: ab against ABC gives -1. The
// keys in TStringList::Sort must agree with this order.
int CompareText(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Upper(static_cast<unsigned char>(a[i]));
    const unsigned char y = Upper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

const TClass& TStrings::StaticClass() {
  static const TClass cls("TStrings", &TPersistent::StaticClass());
  return cls;
}

// With three lines, 0 to 2 pass; 3 passes only for an insert, where it means the end.
void TStrings::CheckIndex(std::int32_t index, bool forInsert) const {
  if (index < 0 || index > Count() || (!forInsert && index == Count()))
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStrings::Put(std::int32_t index, const ScriptString& s) {
  // Read before Delete, so that the object can go back in beside the new text.
  const ObjectHandle object = GetObject(index);
  InUpdate([&] {
    Delete(index);
    InsertObject(index, s, object);
  });
}

ObjectHandle TStrings::GetObject(std::int32_t index) const {
  CheckIndex(index);
  return kNilHandle;
}

void TStrings::PutObject(std::int32_t index, ObjectHandle) { CheckIndex(index); }

std::int32_t TStrings::AddObject(const ScriptString& s, ObjectHandle object) {
  const std::int32_t index = Count();
  InsertObject(index, s, object);
  return index;
}

void TStrings::Exchange(std::int32_t index1, std::int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  InUpdate([&] {
    // The first line and its object are saved here because the first Put overwrites them.
    const ScriptString s1 = Get(index1);
    const ObjectHandle o1 = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s1);
    PutObject(index2, o1);
  });
}

std::int32_t TStrings::IndexOf(std::string_view s) const {
  const std::int32_t n = Count();
  for (std::int32_t i = 0; i < n; ++i)
    if (CompareText(Get(i).view(), s) == 0) return i;
  return -1;
}

void TStrings::AddStrings(const TStrings& source) {
  // The lines are taken before any event runs: a handler may free the source.
  const std::int32_t n = source.Count();
  std::vector<std::pair<ScriptString, ObjectHandle>> lines;
  lines.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) lines.emplace_back(source.Get(i), source.GetObject(i));
  AddLines(lines);
}

void TStrings::AddLines(const std::vector<std::pair<ScriptString, ObjectHandle>>& lines) {
  InUpdate([&] {
    for (const auto& [s, object] : lines) AddObject(s, object);
  });
}

void TStrings::Move(std::int32_t curIndex, std::int32_t newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex);
  CheckIndex(newIndex);
  // newIndex counts places after the removal: moving 0 to 2 in a, b, c leaves b, c and then
  // inserts a at 2, giving b, c, a.
  InUpdate([&] {
    const ScriptString s = Get(curIndex);
    const ObjectHandle object = GetObject(curIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, object);
  });
}

std::int32_t TStrings::IndexOfObject(ObjectHandle object) const {
  const std::int32_t n = Count();
  for (std::int32_t i = 0; i < n; ++i)
    if (GetObject(i) == object) return i;
  return -1;
}

bool TStrings::Equals(const TStrings& other) const {
  const std::int32_t n = Count();
  if (n != other.Count()) return false;
  for (std::int32_t i = 0; i < n; ++i)
    if (Get(i).view() != other.Get(i).view()) return false;
  return true;
}

ScriptString TStrings::Names(std::int32_t index) const { return ScriptString(NameOf(Get(index).view())); }

std::int32_t TStrings::IndexOfName(std::string_view name) const {
  const std::int32_t n = Count();
  for (std::int32_t i = 0; i < n; ++i) {
    // This copy holds the text that the views below refer to. A line without "=" is passed over,
    // even when name is empty.
    const ScriptString line = Get(i);
    const std::size_t eq = line.view().find('=');
    if (eq != std::string_view::npos && CompareText(line.view().substr(0, eq), name) == 0) return i;
  }
  return -1;
}

ScriptString TStrings::Values(std::string_view name) const {
  const std::int32_t i = IndexOfName(name);
  return i < 0 ? ScriptString() : ValueFromIndex(i);
}

// An existing line is rewritten whole, so its name takes the spelling given here: with Path=a,
// setting path to b gives path=b. An empty value for an unknown name does nothing.
void TStrings::SetValue(std::string_view name, const ScriptString& value) {
  const std::int32_t i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  ScriptString line(name);
  line += "=";
  line += value;
  if (i < 0) Add(line);
  else Put(i, line);
}

ScriptString TStrings::ValueFromIndex(std::int32_t index) const {
  const ScriptString line = Get(index);
  const std::size_t eq = line.view().find('=');
  return eq == std::string_view::npos ? ScriptString() : ScriptString(line.view().substr(eq + 1));
}

void TStrings::SetValueFromIndex(std::int32_t index, const ScriptString& value) {
  if (value.empty()) {
    Delete(index);
    return;
  }
  ScriptString line(NameOf(Get(index).view()));
  line += "=";
  line += value;
  Put(index, line);
}

ScriptString TStrings::Text() const {
  const std::int32_t n = Count();
  std::size_t size = 0;
  for (std::int32_t i = 0; i < n; ++i) size += Get(i).size() + 2;
  std::string text;
  text.reserve(size);
  for (std::int32_t i = 0; i < n; ++i) {
    text += Get(i).view();
    text += "\r\n";
  }
  return ScriptString(text);
}

// The text is read after Clear, so it must not depend on the lines being replaced.
void TStrings::SetText(std::string_view text) {
  InUpdate([&] {
    Clear();
    std::size_t p = 0;
    while (p < text.size()) {
      const std::size_t start = p;
      while (p < text.size() && text[p] != '\r' && text[p] != '\n') ++p;
      Add(ScriptString(text.substr(start, p - start)));
      // CR then LF is taken as one break, but LF then CR as two: a, LF, CR, b gives a, an empty
      // line and b.
      if (p < text.size() && text[p] == '\r') ++p;
      if (p < text.size() && text[p] == '\n') ++p;
    }
  });
}

ScriptString TStrings::CommaText() const {
  const std::int32_t n = Count();
  // An empty list gives an empty text, so a single empty line is written as two quotes to be read
  // back as a line.
  if (n == 1 && Get(0).empty()) return ScriptString("\"\"");
  std::string text;
  for (std::int32_t i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    const ScriptString line = Get(i);
    bool quote = line.empty();
    for (const char c : line.view())
      if (IsBlank(c) || c == '"' || c == ',') quote = true;
    if (!quote) {
      text += line.view();
      continue;
    }
    text += '"';
    for (const char c : line.view()) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return ScriptString(text);
}

// Each pass takes one item and the comma after it, if there is one. Blanks alone also separate, so
// "a b" gives two lines. An unquoted item may be empty: "a,,b" gives a, an empty line and b.
void TStrings::SetCommaText(std::string_view text) {
  InUpdate([&] {
    Clear();
    std::size_t p = 0;
    const auto skipBlanks = [&] {
      while (p < text.size() && IsBlank(text[p])) ++p;
    };
    skipBlanks();
    while (p < text.size()) {
      std::string item;
      if (text[p] == '"') {
        // A quoted part: a doubled quote stands for one; a missing closing quote takes the rest.
        ++p;
        while (p < text.size()) {
          if (text[p] == '"') {
            if (p + 1 < text.size() && text[p + 1] == '"') {
              item += '"';
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          item += text[p++];
        }
      } else {
        const std::size_t start = p;
        while (p < text.size() && !IsBlank(text[p]) && text[p] != ',') ++p;
        item.assign(text.substr(start, p - start));
      }
      Add(ScriptString(item));
      skipBlanks();
      if (p < text.size() && text[p] == ',') {
        // The loop ends with the text, so the empty item after a final comma is added here: "a,"
        // gives a and an empty line.
        if (p + 1 == text.size()) Add(ScriptString());
        ++p;
        skipBlanks();
      }
    }
  });
}

void TStrings::BeginUpdate() {
  // The count rises only after this returns. If it raises, no update is left open, and InUpdate,
  // which calls BeginUpdate outside its try, has nothing to close.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  if (updateCount_ == 0) return;
  // The count is already zero when SetUpdateState runs, so a change made by a handler there fires
  // events of its own.
  if (--updateCount_ == 0) SetUpdateState(false);
}

void TStrings::LoadFromStream(TStream& stream) {
  // A position past the end makes this negative and the buffer empty. The buffer is later cut to
  // the number of bytes Read answered.
  const std::int64_t left = stream.Size() - stream.Position();
  std::string bytes(left > 0 ? static_cast<std::size_t>(left) : 0, '\0');
  bytes.resize(static_cast<std::size_t>(stream.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()))));
  SetText(bytes);
}

void TStrings::SaveToStream(TStream& stream) const {
  const ScriptString text = Text();
  stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void TStrings::LoadFromFile(std::string_view fileName) {
  std::string bytes, error;
  bool missing = false;
  // The list is touched only once the whole file is in memory, so a failed read leaves the old
  // lines.
  if (!ReadWholeFile(fileName, bytes, error, missing))
    throw EFOpenError("Cannot open file \"" + std::string(fileName) + "\". " + error);
  SetText(bytes);
}

void TStrings::SaveToFile(std::string_view fileName) const {
  const ScriptString text = Text();
  std::string error;
  if (!ReplaceFileContents(fileName, text.view(), error))
    throw EFCreateError("Cannot create file \"" + std::string(fileName) + "\". " + error);
}

// A null source fails the cast too and goes on to TPersistent::Assign. The lines are copied before
// Clear, whose events may run code that changes the source. Only lines and objects are taken over:
// a sorted TStringList stays sorted and applies its own Duplicates rule to what arrives.
void TStrings::Assign(TPersistent* source) {
  if (auto* strings = dynamic_cast<TStrings*>(source)) {
    if (strings == this) return;
    std::vector<std::pair<ScriptString, ObjectHandle>> lines;
    for (std::int32_t i = 0; i < strings->Count(); ++i) lines.emplace_back(strings->Get(i), strings->GetObject(i));
    InUpdate([&] {
      Clear();
      AddLines(lines);
    });
    return;
  }
  TPersistent::Assign(source);
}

}  // namespace brn
