#pragma once
// TStrings: the abstract list of lines with an object beside each line. Descendants provide the
// storage (Count, Get, InsertObject, Delete, Clear and, when they keep them, objects); everything
// else (name=value pairs, Text, CommaText, files and streams) is built on those here.
//
// Objects beside the lines are handles (ObjectHandle): the list never owns or frees them.
// Comparisons of lines (IndexOf, IndexOfName) disregard ASCII case.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/classes/persistent.h"
#include "platform/rtl/script_string.h"

namespace brn {

class TStream;

class TStrings : public TPersistent {
 public:
  static const TClass& StaticClass();  // abstract: no instances
  const TClass& ClassType() const override { return StaticClass(); }

  // ---- Storage, provided by descendants ----
  virtual std::int32_t Count() const = 0;
  // Index errors raise EListError "List index out of bounds (<index>)".
  virtual ScriptString Get(std::int32_t index) const = 0;
  virtual void Put(std::int32_t index, const ScriptString& s);
  virtual ObjectHandle GetObject(std::int32_t index) const;
  virtual void PutObject(std::int32_t index, ObjectHandle object);
  virtual void InsertObject(std::int32_t index, const ScriptString& s, ObjectHandle object) = 0;
  virtual void Delete(std::int32_t index) = 0;
  virtual void Clear() = 0;
  virtual std::int32_t AddObject(const ScriptString& s, ObjectHandle object);
  virtual void Exchange(std::int32_t index1, std::int32_t index2);
  virtual std::int32_t IndexOf(std::string_view s) const;

  ScriptString Strings(std::int32_t index) const { return Get(index); }
  std::int32_t Add(const ScriptString& s) { return AddObject(s, kNilHandle); }
  void Append(const ScriptString& s) { Add(s); }
  void Insert(std::int32_t index, const ScriptString& s) { InsertObject(index, s, kNilHandle); }
  void AddStrings(const TStrings& source);
  void Move(std::int32_t curIndex, std::int32_t newIndex);
  std::int32_t IndexOfObject(ObjectHandle object) const;
  // Same count and the same lines (compared exactly).
  bool Equals(const TStrings& other) const;

  // ---- name=value lines ----
  // The text before the first "=", or "" for a line without one.
  ScriptString Names(std::int32_t index) const;
  // The first line whose name is `name` (any case); -1 when none.
  std::int32_t IndexOfName(std::string_view name) const;
  // The value of the line named `name`, "" when there is none.
  ScriptString Values(std::string_view name) const;
  // Replaces the value of the line named `name`, or adds "name=value"; an empty value deletes the
  // line.
  void SetValue(std::string_view name, const ScriptString& value);
  // The text after the first "=" of a line; "" for a line without one.
  ScriptString ValueFromIndex(std::int32_t index) const;
  // An empty value deletes the line.
  void SetValueFromIndex(std::int32_t index, const ScriptString& value);

  // ---- The whole list as one text ----
  // Every line followed by CR LF.
  ScriptString Text() const;
  // Replaces the lines; CR LF, LF and CR each end a line; a last line break adds no empty line.
  void SetText(std::string_view text);
  // The lines separated by commas; a line that is empty or holds a blank, a control character, a
  // comma or a double quote is written in double quotes with its quotes doubled.
  ScriptString CommaText() const;
  // Replaces the lines from comma text: commas and blanks separate, double-quoted parts may hold
  // both (a doubled quote is one quote).
  void SetCommaText(std::string_view text);

  // ---- Updates ----
  // Nested: only the outermost pair tells the list (SetUpdateState).
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const noexcept { return updateCount_ > 0; }

  // ---- Files and streams ----
  // Reads from the stream's position to its end.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  // Raises EFOpenError "Cannot open file "<name>". <reason>".
  void LoadFromFile(std::string_view fileName);
  // Writes a new file beside the old one and renames it over it, so a failed write leaves the old
  // file as it was; raises EFCreateError "Cannot create file "<name>". <reason>".
  void SaveToFile(std::string_view fileName) const;

  // A TStrings source copies its lines and objects; other sources as TPersistent.
  void Assign(TPersistent* source) override;

 protected:
  virtual void SetUpdateState(bool /*updating*/) {}
  // Raises EListError for an index outside 0..Count-1 (or 0..Count when inserting).
  void CheckIndex(std::int32_t index, bool forInsert = false) const;
  void AddLines(const std::vector<std::pair<ScriptString, ObjectHandle>>& lines);
  // Runs change between BeginUpdate and EndUpdate; the pair stays balanced when it throws.
  template <class F>
  void InUpdate(F&& change) {
    BeginUpdate();
    try {
      change();
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  }

 private:
  std::int32_t updateCount_ = 0;
};

// Compares two texts disregarding ASCII case: <0, 0 or >0.
int CompareText(std::string_view a, std::string_view b) noexcept;

}  // namespace brn
