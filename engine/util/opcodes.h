#pragma once
// The bytecode vocabulary as C++: enumerations and lookup tables expanded from opcodes.def, which
// holds the one description of every opcode, operand kind and operation code.
#include <array>
#include <cstdint>
#include <string_view>

namespace brn {

enum Opcode : std::uint8_t {
#define BRN_OPCODE(code, Name, ...) Name = code,
#include "engine/util/opcodes.def"
};

enum OperandKind : std::uint8_t {
#define BRN_OPERAND_KIND(code, Name, words) Name = code,
#include "engine/util/opcodes.def"
};

enum CalcOp : std::uint8_t {
#define BRN_CALC_OP(code, Name, text) Name = code,
#include "engine/util/opcodes.def"
};

enum CompareOp : std::uint8_t {
#define BRN_COMPARE_OP(code, Name, text) Name = code,
#include "engine/util/opcodes.def"
};

enum ExceptionBlockEnd : std::uint8_t {
#define BRN_BLOCK_END(code, Name) Name = code,
#include "engine/util/opcodes.def"
};

// Who handles an opcode (the `use` column).
enum class OpcodeUse : std::uint8_t { Normal, DecodeOnly, RunOnly };

// Where execution goes after an instruction (the `flow` column).
enum class OpcodeFlow : std::uint8_t { Next, Goto, CondGoto, Ret, Try, EndTry };

// The shape of an instruction's disassembly line, after " [pos] ". a, b, c are the Value slots in
// order, n the push count:
//   Words         mnemonic, then each slot after a blank ("CALL 3", "RET", "PUSHEXCEPTION 1 2 3 4")
//   Assign        "ASSIGN a, b"               Calc      "CALC a op b"
//   Push          "PUSH a // n"               Pop       "POP // n"
//   Jump          "GOTO currpos + off [target]", a Value slot between offset and target
//   SetStackType  "SETSTACKTYPE Base[w1] w2"  PushType  "PUSHTYPE t(name) // n"
//   Compare       "COMPARE into a: b op c"    Pointer   "SETPOINTER a: b"
//   SetFlag       "SETFLAG a" or "SETFLAG NOT a"
enum class DisasmForm : std::uint8_t {
  Words, Assign, Calc, Push, Pop, Jump, SetStackType, PushType, Compare, Pointer, SetFlag
};

// One operand slot of an instruction, in encoding order.
enum class OperandSlot : std::uint8_t {
  None,
  Value,      // kind byte and u32 fields (OperandKind), constants add their value bytes
  CalcOp,     // u8 CalcOp
  CompareOp,  // u8 CompareOp
  Negate,     // u8, not 0 inverts SETFLAG
  BlockEnd,   // u8 ExceptionBlockEnd
  ProcNo,     // u32 procedure number
  TypeNo,     // u32 type number
  Word,       // u32 without meaning (SETSTACKTYPE)
  Jump,       // s32 offset from the position behind the instruction
  Handler,    // u32 offset from the position behind the instruction; 0xFFFFFFFF: part absent
};

// Encoded size of a fixed-size slot; 0 for None and for Value (whose size depends on its kind).
constexpr std::uint32_t SlotSize(OperandSlot slot) noexcept {
  switch (slot) {
    case OperandSlot::CalcOp:
    case OperandSlot::CompareOp:
    case OperandSlot::Negate:
    case OperandSlot::BlockEnd:
      return 1;
    case OperandSlot::ProcNo:
    case OperandSlot::TypeNo:
    case OperandSlot::Word:
    case OperandSlot::Jump:
    case OperandSlot::Handler:
      return 4;
    case OperandSlot::None:
    case OperandSlot::Value:
      return 0;
  }
  return 0;
}

inline constexpr std::size_t kMaxSlots = 4;
// The value of a Handler slot that marks an absent part.
inline constexpr std::uint32_t kNoHandler = 0xFFFFFFFFu;

struct OpcodeInfo {
  bool known = false;  // false for every byte that is not an opcode
  std::uint8_t code = 0;
  std::string_view mnemonic;
  OpcodeUse use = OpcodeUse::Normal;
  std::uint8_t pops = 0;
  std::uint8_t pushes = 0;
  OpcodeFlow flow = OpcodeFlow::Next;
  DisasmForm form = DisasmForm::Words;
  std::array<OperandSlot, kMaxSlots> slots{};
  std::uint8_t slotCount = 0;
};

namespace opcode_detail {
constexpr std::array<OpcodeInfo, 256> BuildOpcodeTable() {
  std::array<OpcodeInfo, 256> table{};
#define BRN_OPCODE(code, Name, mnemonic, use, pops, pushes, flow, form, s1, s2, s3, s4)           \
  {                                                                                              \
    OpcodeInfo& info = table[code];                                                              \
    info = {true, code, mnemonic, OpcodeUse::use, pops, pushes, OpcodeFlow::flow,                \
            DisasmForm::form,                                                                    \
            {OperandSlot::s1, OperandSlot::s2, OperandSlot::s3, OperandSlot::s4}, 0};            \
    while (info.slotCount < kMaxSlots && info.slots[info.slotCount] != OperandSlot::None)       \
      ++info.slotCount;                                                                          \
  }
#include "engine/util/opcodes.def"
  return table;
}

constexpr std::array<std::uint8_t, 256> BuildOperandWords() {
  std::array<std::uint8_t, 256> words{};
#define BRN_OPERAND_KIND(code, Name, count) words[code] = count;
#include "engine/util/opcodes.def"
  return words;
}
}  // namespace opcode_detail

// Every byte value, indexed by the byte; `known` tells whether it is an opcode.
inline constexpr std::array<OpcodeInfo, 256> kOpcodeTable = opcode_detail::BuildOpcodeTable();
// u32 fields behind the kind byte of a value operand, indexed by the kind byte; 0 for bad kinds.
inline constexpr std::array<std::uint8_t, 256> kOperandWords = opcode_detail::BuildOperandWords();

// The row of an opcode byte, or null when the byte is no opcode.
constexpr const OpcodeInfo* FindOpcode(std::uint8_t byte) noexcept {
  return kOpcodeTable[byte].known ? &kOpcodeTable[byte] : nullptr;
}

constexpr bool IsOperandKind(std::uint8_t kind) noexcept { return kOperandWords[kind] != 0; }

// Text of a CALC operation ("+", "MOD", ...), empty for codes that are none.
constexpr std::string_view CalcOpText(std::uint8_t code) noexcept {
  switch (code) {
#define BRN_CALC_OP(code, Name, text) \
  case code:                          \
    return text;
#include "engine/util/opcodes.def"
  }
  return {};
}

// Text of a COMPARE operation (">=", "=", ...), empty for membership and class tests and for codes
// that are none.
constexpr std::string_view CompareOpText(std::uint8_t code) noexcept {
  switch (code) {
#define BRN_COMPARE_OP(code, Name, text) \
  case code:                             \
    return text;
#include "engine/util/opcodes.def"
  }
  return {};
}

constexpr bool IsCompareOp(std::uint8_t code) noexcept {
  switch (code) {
#define BRN_COMPARE_OP(code, Name, text) case code:
#include "engine/util/opcodes.def"
    return true;
  }
  return false;
}

}  // namespace brn
