#include "engine/util/compiled_format.h"

namespace brn {
namespace {

constexpr std::array<TypeFormat, 256> BuildTypeFormats() {
  std::array<TypeFormat, 256> table{};
#define BRN_TYPE_FORMAT(code, entry, size, payload, constant, attribute, shown)                    \
  table[code] = {TypeEntryUse::entry, size, TypePayload::payload, ValueEncoding::constant,       \
                 ValueEncoding::attribute, ConstantText::shown};
#include "engine/util/type_formats.def"
  return table;
}

constexpr std::array<TypeFormat, 256> kTypeFormats = BuildTypeFormats();

}  // namespace

const TypeFormat& TypeFormatOf(std::uint8_t code) noexcept { return kTypeFormats[code]; }

}  // namespace brn
