/*
 * Keeps the bits in a std::vector<bool> whose length is the array's size. SetBit grows it through
 * SetSize before storing, and the bits in between start clear: setting bit 5 of an empty array
 * gives size 6.
 */
#include "platform/classes/bits.h"

#include <algorithm>

#include "platform/classes/class_errors.h"

namespace brn {

namespace {

[[noreturn]] void OutOfRange() { throw EBitsError("Bits index out of range"); }

}  // namespace

const TClass& TBits::StaticClass() {
  static const TClass cls("TBits", &TObject::StaticClass(), [] { return new TBits; });
  return cls;
}

bool TBits::Bit(std::int32_t index) const {
  if (index < 0 || index >= Size()) OutOfRange();
  return bits_[static_cast<std::size_t>(index)];
}

void TBits::SetBit(std::int32_t index, bool value) {
  // kMaxSize is refused because index + 1 would overflow the 32-bit size.
  if (index < 0 || index == kMaxSize) OutOfRange();
  if (index >= Size()) SetSize(index + 1);
  bits_[static_cast<std::size_t>(index)] = value;
}

void TBits::SetSize(std::int32_t size) {
  if (size < 0) OutOfRange();
  bits_.resize(static_cast<std::size_t>(size), false);
}

std::int32_t TBits::OpenBit() const {
  return static_cast<std::int32_t>(std::find(bits_.begin(), bits_.end(), false) - bits_.begin());
}

}  // namespace brn
