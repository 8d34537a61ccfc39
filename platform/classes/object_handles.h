#pragma once
// TObject, the root of the native object model, and the table of live objects. Scripts never hold
// native addresses: a "Class" value is a 32-bit handle (table index in the low 20 bits, the slot's
// generation in the high 12 bits, 0 is nil). A handle whose object has been destroyed no longer
// resolves, so a script using a freed object gets an error instead of touching freed memory.
//
// Every TObject enters the table when it is constructed and leaves it when it is destroyed. The
// table is per process and, like the rest of the engine, used from one thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/class_ref.h"

namespace brn {

using ObjectHandle = std::uint32_t;
inline constexpr ObjectHandle kNilHandle = 0;

class TObject {
 public:
  TObject();
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  ObjectHandle Handle() const noexcept { return handle_; }
  // The class reference of TObject itself.
  static const TClass& StaticClass();
  // The object's class reference: derived classes answer their own.
  virtual const TClass& ClassType() const { return StaticClass(); }
  virtual std::string ClassName() const { return ClassType().Name(); }
  // True when the object is an instance of the named class or of one derived from it (names
  // compared without regard to ASCII case), following the class reference's chain.
  virtual bool InheritsFrom(std::string_view className) const;

 private:
  ObjectHandle handle_;
};

class ObjectHandleTable {
 public:
  static constexpr unsigned kIndexBits = 20;
  static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
  static constexpr std::uint32_t kMaxObjects = kIndexMask;  // index 0 is never used

  static ObjectHandleTable& Instance();

  // A handle for a new object; kNilHandle when the table is full.
  ObjectHandle Add(TObject* object);
  void Remove(ObjectHandle handle) noexcept;
  // The live object of a handle, or null for nil, a stale or a malformed handle.
  TObject* Find(ObjectHandle handle) const noexcept;
  std::size_t LiveCount() const noexcept { return live_; }

 private:
  struct Slot {
    TObject* object = nullptr;
    std::uint32_t generation = 1;  // 12 bits, never 0
  };
  std::vector<Slot> slots_{Slot{}};  // slot 0 stays empty so that no handle is 0
  std::vector<std::uint32_t> free_;
  std::size_t live_ = 0;
};

}  // namespace brn
