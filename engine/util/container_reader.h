#pragma once
// The container reader: the bytes of a compiled script to plain tables, with every check of the
// loader and the executor's error code for each failure; and the decoding of single instructions.
// It is the first half of the executor's load and the whole of the disassembler's. Nothing it is
// given can make it read outside the byte string: every offset, count and length is checked in
// 64-bit arithmetic before use, and nothing is reserved on the word of a count.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/compiled_format.h"
#include "engine/util/exec_errors.h"
#include "engine/util/opcodes.h"

namespace brn {

// The 32-bit number at `at`, stored little-endian as everywhere in the container.
inline std::uint32_t LoadLe32(const char* at) noexcept {
  std::uint32_t value;
  std::memcpy(&value, at, 4);
  if constexpr (std::endian::native == std::endian::big)
    value = value >> 24 | (value >> 8 & 0xFF00u) | (value << 8 & 0xFF0000u) | value << 24;
  return value;
}

// Success, or the executor's error code and parameter of the first failure.
struct [[nodiscard]] ReadStatus {
  bool ok = true;
  TKVException code = ErNoError;
  std::string param;
  explicit operator bool() const noexcept { return ok; }
};

// What a loader is told while a container is read. The defaults accept everything, which is what
// the disassembler wants.
class ContainerReadHooks {
 public:
  virtual ~ContainerReadHooks() = default;
  // An external procedure's name and declaration have been read (its attribute list has not).
  // Answer true when it is bound. A binder may put another name into `proc.name` before refusing;
  // the refusal is erCannotImport with that name, or with the declaration when the name is empty.
  virtual bool BindExternal(std::uint32_t procNo, ProcEntry& proc);
  // An attribute and its values have been read. Answer false to fail the load with `code`, which
  // starts as ErNoError.
  virtual bool BindAttribute(const Attribute& attribute, TKVException& code);
};

// Reads and checks the 28 header bytes: erInvalidHeader for a short container, a wrong magic or a
// format version outside 12 to 23.
ReadStatus ReadContainerHeader(std::string_view bytes, ContainerHeader& header);

// Reads a whole container into `tables` (cleared first, and left empty on failure). Checks, in the
// order the bytes come, with the code each failure gives:
//   header                                                     erInvalidHeader
//   base type 0, 15, 27 or 29 to 127                           erInvalidType
//   a read past the end of the type, procedure or variable
//     tables (outside attribute lists), a record without
//     fields, a ProcPtr declaration or class name of 256 or
//     more bytes, a static array of 0x20000000 or more elements  erUnexpectedEof
//   a record field type that is not an earlier type           ErOutOfRange
//   an array or static array element type that is not earlier ErTypeMismatch
//   a set of more than 256 bits                                ErTypeMismatch
//   a type export name longer than 0x40000000                  erInvalidType
//   a type larger than kMaxTypeSize                            erOutOfMemory
//   attribute lists: short data, a name longer than the rest,
//     a value type not loaded yet                              ErOutOfRange
//   an attribute value of a type without attribute encoding    erInvalidType
//   a refusing attribute hook                                  the code the hook set
//   an internal procedure whose code offset is negative or not
//     below the container size, whose block runs past the end,
//     or whose length is 0; export name or declaration longer
//     than 0x40000000; an external declaration longer than
//     the rest                                                 erUnexpectedEof
//   code blocks adding up to more than kMaxLoadedCodeBytes     erOutOfMemory
//   an external procedure the hooks do not bind                erCannotImport (name or declaration)
//   a variable type number not below the type count            erInvalidType
//   a main procedure number neither 0xFFFFFFFF nor below the
//     procedure count                                          erNoMainProc
// Without hooks every external procedure counts as bound and every attribute as accepted.
ReadStatus ReadContainer(std::string_view bytes, ContainerTables& tables, ContainerReadHooks* hooks = nullptr);

// ---- Instructions ----

// Bytes of a fixed-size value encoding; for SetBytes the byte size of the set type; 0 for the
// texts and None.
inline std::uint64_t FixedValueSize(ValueEncoding encoding, const TypeEntry& type) noexcept {
  switch (encoding) {
    case ValueEncoding::Fixed1: return 1;
    case ValueEncoding::Fixed2: return 2;
    case ValueEncoding::Fixed4: return 4;
    case ValueEncoding::Fixed8: return 8;
    case ValueEncoding::Fixed10: return 10;
    case ValueEncoding::ProcNo: return 4;
    case ValueEncoding::SetBytes: return (std::uint64_t{type.bitSize} + 7) / 8;
    case ValueEncoding::None:
    case ValueEncoding::Text8:
    case ValueEncoding::Text16: return 0;
  }
  return 0;
}

// Whose rules decide what an instruction is.
enum class DecodeMode : std::uint8_t {
  // The executor's: SETSTACKTYPE is invalid and 255 a valid no-op; an operand kind above 3 and a
  // constant whose type is not in the table or has no constant encoding are errors.
  Run,
  // The disassembler's: 255 is invalid and SETSTACKTYPE valid; an operand kind above 3 is the kind
  // byte alone, and a constant whose type is not in the table or has no constant text is its type
  // number alone (the bytes behind it are decoded as whatever follows).
  Show,
};

enum class DecodeResult : std::uint8_t {
  Ok,
  InvalidOpcode,        // no opcode under this mode's rules: erInvalidOpcode
  Truncated,            // the code ends inside the instruction: erUnexpectedEof
  InvalidOperandKind,   // Run: a kind byte above 3: erInvalidOpcodeParameter
  InvalidConstantType,  // Run: erInvalidType
};

// The executor's error code for a failed decoding.
TKVException DecodeError(DecodeResult result) noexcept;

// One value operand. `value` points into the code that was decoded.
struct DecodedOperand {
  std::uint8_t kind = OperandVariable;  // the kind byte; above 3 only in Show mode
  std::uint32_t var = 0;                // v of kinds 0, 2 and 3
  std::uint32_t index = 0;              // kind 2: field number or index; kind 3: index variable w
  std::uint32_t type = 0;               // kind 1: the constant's type number
  bool hasValue = false;                // kind 1: the value bytes were decoded
  // Kind 1: the value bytes; for Text8 and Text16 constants the characters without the length
  // word (2 bytes per code unit, little-endian).
  std::string_view value;
};

struct DecodedSlot {
  OperandSlot slot = OperandSlot::None;
  std::uint32_t number = 0;  // fixed-size slots: the u8 or u32 (an s32 as its bit pattern)
  DecodedOperand operand;    // Value slots
};

struct Instruction {
  std::uint32_t position = 0;  // of the opcode byte
  std::uint32_t next = 0;      // the position behind the last operand
  const OpcodeInfo* info = nullptr;
  std::array<DecodedSlot, kMaxSlots> slots{};

  Opcode op() const noexcept { return static_cast<Opcode>(info->code); }
  // Where a Jump or Handler slot leads: `next` plus the offset (signed for Jump, unsigned for
  // Handler), in 64 bits so that a target outside the code is seen as such.
  std::int64_t Target(std::size_t slot) const noexcept;
};

// Decodes the instruction at `position` of `code`, reading nothing at or beyond the end of `code`.
// `types` gives the encoding of constants.
[[nodiscard]] DecodeResult DecodeInstruction(std::string_view code, std::uint32_t position,
                                             const std::vector<TypeEntry>& types, DecodeMode mode,
                                             Instruction& out);

}  // namespace brn
