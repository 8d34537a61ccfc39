/*
 * Resolves script parameters to string lists and changes those lists in place. Every routine goes
 * through StringListParam and returns false as soon as it fails, since the script error is raised
 * by then. New contents are gathered in a separate vector before the list is touched, so a list is
 * not read while it is being rewritten.
 */
#include "library/list_functions.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "engine/runtime/native_call.h"
#include "library/file_functions.h"
#include "platform/classes/strings.h"

namespace brn {
namespace {

// Folds only the ASCII letters, where lower and upper case lie 32 apart: 'a' is 97, 'A' is 65.
// Other bytes stay, so accented letters that differ in case count as different.
std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return folded;
}

// Gives a list new lines, as one change.
void Refill(TStrings& list, const std::vector<ScriptString>& lines) {
  // The lines must not live in the list itself, because Clear runs before they are added.
  list.BeginUpdate();
  list.Clear();
  for (const ScriptString& line : lines) list.Add(line);
  list.EndUpdate();
}

}  // namespace

bool StringListParam(NativeCall& call, std::uint32_t i, TStrings*& list, bool nilAllowed) {
  list = nullptr;
  const TPSValueRef v = call.Value(i);
  const ObjectHandle handle =
      v.type && v.type->baseType() == btClass ? As<ObjectHandle>(v.data) : call.Param<std::uint32_t>(i);
  // With nilAllowed the answer is true and list stays null, so such callers must test the pointer
  // before using it.
  if (handle == kNilHandle) return nilAllowed || call.Fail(erNullPointerException);
  TObject* object = call.Exec().ObjectOf(handle);  // a freed object raises there
  if (!object) return false;
  list = dynamic_cast<TStrings*>(object);
  return list || call.Fail(ErTypeMismatch);
}

bool Native_lstParse(NativeCall& call) {
  const ScriptString text = call.Param<ScriptString>(1);
  // Tested before the list is resolved, so an empty text succeeds even with a nil list.
  if (text.empty()) return true;  // the list stays as it is
  TStrings* list = nullptr;
  if (!StringListParam(call, 0, list)) return false;
  const ScriptString delimiter = call.Param<ScriptString>(2);
  // Only the first character of the delimiter counts; an empty delimiter splits at NUL characters.
  const char d = delimiter.empty() ? '\0' : delimiter.view()[0];
  std::vector<ScriptString> lines;
  std::string_view rest = text.view();
  // Splitting "a,,b," at the comma gives "a", "" and "b": an empty piece between two delimiters is
  // kept, but nothing is added after a final delimiter.
  for (std::size_t at; (at = rest.find(d)) != std::string_view::npos; rest.remove_prefix(at + 1))
    lines.emplace_back(rest.substr(0, at));
  if (!rest.empty()) lines.emplace_back(rest);
  Refill(*list, lines);
  return true;
}

bool Native_fileList(NativeCall& call) {
  TStrings* list = nullptr;
  if (!StringListParam(call, 2, list)) return false;
  std::vector<std::string> found;
  const bool ok = files::ListFiles(call.Param<ScriptString>(0).view(), call.Param<ScriptString>(1).view(),
                                   call.Param<bool>(3), found);
  list->BeginUpdate();
  if (ok) {
    // On success the names join what the list already holds.
    for (const std::string& name : found) list->Add(ScriptString(name));
  } else {
    list->Clear();  // a failed search leaves nothing, also of what the list held before
  }
  list->EndUpdate();
  call.Result(ok);
  return true;
}

bool Native_listDelDuplicates(NativeCall& call) {
  TStrings* list = nullptr;
  if (!StringListParam(call, 0, list)) return false;
  // Holds the folded texts, while kept holds the lines as written. The first spelling wins and the
  // order stays: "Abc", "x", "ABC" becomes "Abc", "x".
  std::unordered_set<std::string> seen;
  std::vector<ScriptString> kept;
  for (std::int32_t i = 0; i < list->Count(); ++i) {
    ScriptString line = list->Get(i);
    if (seen.insert(FoldCase(line.view())).second) kept.push_back(std::move(line));
  }
  Refill(*list, kept);
  return true;
}

bool Native_listAppend(NativeCall& call) {
  TStrings *to = nullptr, *from = nullptr;
  // Both parameters are checked before the nil test, so an object of the wrong type raises an
  // error even when the other list is nil.
  if (!StringListParam(call, 0, to, true) || !StringListParam(call, 1, from, true)) return false;
  if (!to || !from) return true;
  // A snapshot first, so that a list appended to itself doubles once.
  std::vector<ScriptString> lines;
  for (std::int32_t i = 0; i < from->Count(); ++i) lines.push_back(from->Get(i));
  to->BeginUpdate();
  for (const ScriptString& line : lines) to->Add(line);
  to->EndUpdate();
  return true;
}

bool Native_listReverse(NativeCall& call) {
  TStrings* list = nullptr;
  if (!StringListParam(call, 0, list, true)) return false;
  if (!list) return true;
  std::vector<ScriptString> lines;
  // The test compares before it decrements: a count of 3 reads the indexes 2, 1 and 0, and an
  // empty list reads none.
  for (std::int32_t i = list->Count(); i-- > 0;) lines.push_back(list->Get(i));
  Refill(*list, lines);
  return true;
}

}  // namespace brn
