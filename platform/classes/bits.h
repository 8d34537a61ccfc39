#pragma once
// TBits: a growable array of bits. Setting a bit past the end grows the array; reading one past
// the end or using a negative index raises EBitsError "Bits index out of range".
#include <cstdint>
#include <vector>

#include "platform/classes/object_handles.h"

namespace brn {

class TBits : public TObject {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }

  // Largest size: the script's Integer indexes stay positive.
  static constexpr std::int32_t kMaxSize = 0x7FFFFFFF;

  bool Bit(std::int32_t index) const;
  void SetBit(std::int32_t index, bool value);
  std::int32_t Size() const noexcept { return static_cast<std::int32_t>(bits_.size()); }
  void SetSize(std::int32_t size);
  // The index of the first clear bit, or Size when every bit is set.
  std::int32_t OpenBit() const;

 private:
  std::vector<bool> bits_;
};

}  // namespace brn
