#pragma once
// TClass, the class reference of a native class: its name, its parent, how an instance is made, an
// inheritance test, its table of virtual methods and its published properties.
//
// Virtual methods: a slot holds an opaque code entry (the bridge's routine). A class starts with a
// copy of its parent's table; Override replaces the entry of an inherited slot, AddVirtual
// appends a new one. Registration finds a method's slot by its code entry (SlotOf).
//
// Published properties: name -> typed getter and setter, searched up the class chain. They stand
// in for run-time property information, which C++ does not have.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/script_string.h"
#include "platform/rtl/wide_string.h"

namespace brn {

class TObject;

enum class TPropKind : std::uint8_t { Ordinal, Float, String, WideString, Set, Method };

// One published property. Only the accessors of its kind are used; a missing setter makes it
// read-only, a missing getter write-only. Method properties carry the bridge's method value in a
// std::any (an empty any is a nil method).
struct TPropInfo {
  std::string Name;  // as written
  TPropKind Kind = TPropKind::Ordinal;
  std::function<std::int64_t(TObject&)> GetOrd;
  std::function<void(TObject&, std::int64_t)> SetOrd;
  std::function<long double(TObject&)> GetFloat;
  std::function<void(TObject&, long double)> SetFloat;
  std::function<ScriptString(TObject&)> GetStr;
  std::function<void(TObject&, const ScriptString&)> SetStr;
  std::function<WideString(TObject&)> GetWide;
  std::function<void(TObject&, const WideString&)> SetWide;
  std::function<std::any(TObject&)> GetMethod;
  std::function<void(TObject&, const std::any&)> SetMethod;
};

class TClass {
 public:
  using Factory = std::function<TObject*()>;
  // parent may be null (only for the root); factory null for a class without instances.
  TClass(std::string name, const TClass* parent, Factory factory = nullptr);
  TClass(const TClass&) = delete;
  TClass& operator=(const TClass&) = delete;

  const std::string& Name() const noexcept { return name_; }
  const TClass* Parent() const noexcept { return parent_; }
  // A new instance; null when the class has no factory.
  TObject* Create() const { return factory_ ? factory_() : nullptr; }
  // True when this class is `ancestor` or derives from it.
  bool InheritsFrom(const TClass& ancestor) const noexcept;
  // The same by name, without regard to ASCII case.
  bool InheritsFrom(std::string_view ancestorName) const noexcept;

  // ---- Virtual methods ----
  std::uint32_t AddVirtual(const void* code);
  // False when the slot does not exist.
  bool Override(std::uint32_t slot, const void* code);
  // The slot whose entry is `code`, or -1.
  std::int64_t SlotOf(const void* code) const noexcept;
  const void* VirtualAt(std::uint32_t slot) const noexcept { return slot < vmt_.size() ? vmt_[slot] : nullptr; }
  std::uint32_t VirtualCount() const noexcept { return static_cast<std::uint32_t>(vmt_.size()); }

  // ---- Published properties ----
  void Publish(TPropInfo info);
  // The published property of that name (any case) here or in an ancestor; null when none.
  const TPropInfo* FindProperty(std::string_view name) const noexcept;

 private:
  std::string name_;
  const TClass* parent_;
  Factory factory_;
  std::vector<const void*> vmt_;
  std::vector<std::unique_ptr<TPropInfo>> props_;
};

// ASCII case-insensitive comparison of names.
bool SameText(std::string_view a, std::string_view b) noexcept;

}  // namespace brn
