#pragma once
// BaseType: the one-byte base type codes shared by the compiled format, the compiler and the
// executor. Codes 129 and up exist only inside the compiler and never reach a container.
#include <cstdint>
#include <string_view>

namespace brn {

enum BaseType : std::uint8_t {
  btReturnAddress = 0,
  btU8 = 1,
  btS8 = 2,
  btU16 = 3,
  btS16 = 4,
  btU32 = 5,
  btS32 = 6,
  btSingle = 7,
  btDouble = 8,
  btExtended = 9,
  btString = 10,
  btRecord = 11,
  btArray = 12,
  btPointer = 13,
  btPChar = 14,
  btResourcePointer = 15,
  btVariant = 16,
  btS64 = 17,
  btChar = 18,
  btWideString = 19,
  btWideChar = 20,
  btProcPtr = 21,
  btStaticArray = 22,
  btSet = 23,
  btCurrency = 24,
  btClass = 25,
  btInterface = 26,
  btNotificationVariant = 27,  // reserved in containers; the compiler's notification variant type
  btUnicodeString = 28,
  // Compile-time only.
  btEnum = 129,
  btType = 130,
  btExtClass = 131,
  btAlias = 255,
};

// The name a base type code is printed with ("U8", "String", ...); empty for codes without one.
constexpr std::string_view BaseTypeName(std::uint8_t code) noexcept {
  constexpr std::string_view kNames[] = {
      "",       "U8",       "S8",        "U16",     "S16",        "U32",      "S32",      "Single",
      "Double", "Extended", "String",    "Record",  "Array",      "Pointer",  "PChar",    "ResourcePointer",
      "Variant", "S64",     "Char",      "WideString", "WideChar", "ProcPtr",  "StaticArray", "Set",
      "Currency", "Class",  "Interface", "",        "UnicodeString"};
  return code < sizeof(kNames) / sizeof(kNames[0]) ? kNames[code] : std::string_view();
}

constexpr bool IsIntegerType(std::uint8_t bt) noexcept {
  return bt == btU8 || bt == btS8 || bt == btU16 || bt == btS16 || bt == btU32 || bt == btS32 || bt == btS64;
}
constexpr bool IsRealType(std::uint8_t bt) noexcept {
  return bt == btSingle || bt == btDouble || bt == btExtended || bt == btCurrency;
}
constexpr bool IsNumericType(std::uint8_t bt) noexcept { return IsIntegerType(bt) || IsRealType(bt); }
// The binary floats: "Single", "Double", "Extended" ("Currency" is a scaled integer).
constexpr bool IsFloatType(std::uint8_t bt) noexcept { return bt == btSingle || bt == btDouble || bt == btExtended; }
// The 32-bit integers, which the executor copies and compares as the same bits.
constexpr bool IsInt32Type(std::uint8_t bt) noexcept { return bt == btS32 || bt == btU32; }
constexpr bool IsTextType(std::uint8_t bt) noexcept {
  return bt == btString || bt == btPChar || bt == btChar || bt == btWideString || bt == btWideChar ||
         bt == btUnicodeString;
}
constexpr bool IsVariantType(std::uint8_t bt) noexcept { return bt == btVariant || bt == btNotificationVariant; }

}  // namespace brn
