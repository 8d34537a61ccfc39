/*
 * Turns the tables of a compiled script into text, in one pass over types, variables and
 * procedures. The disassembler first builds the names of the types, because lines in all three
 * sections quote them by type number, and then appends line after line to one buffer. Procedure
 * code is decoded one instruction at a time, and the form of the opcode decides how its slots are
 * laid out. A line that would pass the text limit sets a lasting failure flag, and the buffer
 * reaches the caller only while that flag is clear. The two entry functions turn exceptions into
 * the answer false with empty text.
 */
#include "engine/disasm/uPSDisassembly.h"

#include <charconv>
#include <cfloat>
#include <cstring>
#include <vector>

#include "engine/util/container_reader.h"
#include "engine/util/opcodes.h"
#include "platform/rtl/wide_string.h"

namespace brn {
namespace {

// ExtendedText copies ten stored bytes straight into a long double, which gives the stored value
// only where that type has this layout; other platforms must stop at compile time.
static_assert(LDBL_MANT_DIG == 64, "Extended constants need the x87 80-bit long double");

std::string U(std::uint32_t value) { return std::to_string(value); }
std::string S(std::int32_t value) { return std::to_string(value); }

// Starts at the last byte, so the result does not depend on the byte order of the host: the bytes
// 34 12 give 0x1234. No bytes give 0.
std::uint64_t LittleEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

// Needs at least one byte. Flipping the sign bit and subtracting it again spreads the sign: FF
// becomes 7F, and 7F - 80 is -1; 7F becomes FF, and FF - 80 is 127.
std::int64_t SignExtended(std::string_view bytes) {
  const unsigned bits = static_cast<unsigned>(bytes.size() * 8);
  const std::uint64_t value = LittleEndian(bytes);
  if (bits >= 64) return static_cast<std::int64_t>(value);
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  return static_cast<std::int64_t>((value ^ sign) - sign);
}

// Without a format argument to_chars writes the shortest text that reads back as the same value of
// that type. This is why each width is formatted in its own type: a Single 0.1 widened to double
// would show its rounding error.
template <typename Float>
std::string FloatText(Float value) {
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (result.ec != std::errc()) return "NaNa";
  return std::string(buffer, result.ptr);
}

// The x87 encodings without a value (a set exponent with a clear integer bit) cannot be formatted.
std::string ExtendedText(std::string_view bytes) {
  // Bytes 0 to 7 hold the mantissa with its explicit integer bit on top, bytes 8 and 9 the sign
  // and the 15-bit exponent; the mask drops the sign. 1.0 has mantissa 0x8000000000000000 and
  // exponent 0x3FFF.
  const std::uint64_t mantissa = LittleEndian(bytes.substr(0, 8));
  const std::uint32_t exponent = static_cast<std::uint32_t>(LittleEndian(bytes.substr(8, 2))) & 0x7FFF;
  // Zero and the denormals have exponent 0 and a clear integer bit by right, so they must pass
  // this test.
  if (exponent != 0 && (mantissa >> 63) == 0) return "NaNa";
  long double value = 0;
  std::memcpy(&value, bytes.data(), 10);
  return FloatText(value);
}

std::string FloatConstantText(BaseType base, std::string_view bytes) {
  if (base == btSingle) {
    float value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return FloatText(value);
  }
  if (base == btDouble) {
    double value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return FloatText(value);
  }
  return ExtendedText(bytes);
}

// UTF-16 code units (little-endian bytes) as UTF-8; a lone surrogate becomes "?".
std::string WideToNarrow(std::string_view bytes) {
  // An odd last byte is dropped by the division.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(LittleEndian(bytes.substr(2 * i, 2)));
  return Utf16ToUtf8(units);
}

// Numbers from kFirstStackVar up are stack slots, counted from kStackBaseBias. The unsigned
// difference is read as signed, so kStackBaseBias - 1 gives Base[-1].
std::string VarName(std::uint32_t var) {
  if (var < kFirstStackVar) return "GlobalVar[" + U(var) + "]";
  return "Base[" + S(static_cast<std::int32_t>(var - kStackBaseBias)) + "]";
}

// The name of a base type code without its payload; composite kinds are named by TypeNames.
std::string BaseTypeText(std::uint8_t code) {
  switch (code) {
    case btEnum: return "Enum";
    case btType: return "Type";
    case btExtClass: return "ExtClass";
    default: break;
  }
  const std::string_view name = BaseTypeName(code);
  // A code without a name still gets a text, such as "Unknown 200", so it does not fail the
  // disassembly.
  if (name.empty()) return "Unknown " + S(code);
  return std::string(name);
}

// Serves one Run: names_ and out_ start empty, and out_ is moved away at the end. Tables and
// limits are held by reference and must outlive the object.
class Disassembler {
 public:
  Disassembler(const ContainerTables& tables, const DisassemblyLimits& limits) : tables_(tables), limits_(limits) {}

  bool Run(std::string& text) {
    if (!BuildTypeNames()) return false;
    Line("[TYPES]");
    for (std::size_t i = 0; i < tables_.types.size(); ++i) {
      const TypeEntry& type = tables_.types[i];
      std::string line = "Type [" + U(static_cast<std::uint32_t>(i)) + "]: ";
      line += names_[i];
      if (!type.exportName.empty()) line += " Export: " + type.exportName;
      Line(line);
    }
    Line("[VARS]");
    for (std::size_t i = 0; i < tables_.vars.size(); ++i) {
      const VarEntry& var = tables_.vars[i];
      // A type number past the table is shown as 4294967295 with an empty name and export, instead
      // of indexing names_ out of range.
      const bool known = var.type < tables_.types.size();
      Line("Var [" + U(static_cast<std::uint32_t>(i)) + "]: " + U(known ? var.type : 0xFFFFFFFFu) + " " +
           (known ? names_[var.type] : std::string()) + " " + (known ? tables_.types[var.type].exportName : ""));
    }
    Line("[PROCS]");
    for (std::size_t i = 0; i < tables_.procs.size() && !failed_; ++i) Proc(static_cast<std::uint32_t>(i));
    if (failed_) return false;
    text = std::move(out_);
    return true;
  }

 private:
  // The 2 counts the CR LF. Once failed_ is set later calls append nothing, so callers need not
  // test each line; the loops test the flag only to stop early.
  void Line(std::string_view line) {
    if (failed_ || out_.size() + line.size() + 2 > limits_.maxTextLength) {
      failed_ = true;
      return;
    }
    out_ += line;
    out_ += "\r\n";
  }

  // Names of all types, in table order; composite names use the names of earlier types. The
  // lengths are checked before anything is built.
  bool BuildTypeNames() {
    const std::size_t count = tables_.types.size();
    names_.reserve(count);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const TypeEntry& type = tables_.types[i];
      // The length is computed first so that an oversized name is not allocated. Records of two
      // fields that both name the previous type double each time: from "U8" the lengths run 2, 13,
      // 35, and the seventeenth record would need 1441783 characters, past the default limit of
      // 1048576.
      const std::uint64_t length = NameLength(type, i);
      total += length;
      if (length > limits_.maxTypeNameLength || total > limits_.maxTextLength) return false;
      names_.push_back(Name(type, i));
    }
    return true;
  }

  // While type i is being named, names_ holds exactly i entries. A reference to the type itself or
  // to a later one therefore yields empty text, which keeps the index in range and rules out
  // cycles.
  bool Earlier(std::uint32_t type, std::size_t i) const { return type < i; }
  std::string_view EarlierName(std::uint32_t type, std::size_t i) const {
    return Earlier(type, i) ? std::string_view(names_[type]) : std::string_view();
  }

  // Must not fall below what Name builds, so change the two together. Records are exact: 8 for
  // "Record(" and ")", plus the commas and field names. The 40 is an upper bound;
  // "StaticArray[-2147483648] of " takes 28.
  std::uint64_t NameLength(const TypeEntry& type, std::size_t i) const {
    switch (type.base) {
      case btRecord: {
        std::uint64_t length = 8 + (type.fieldTypes.empty() ? 0 : type.fieldTypes.size() - 1);
        for (std::uint32_t field : type.fieldTypes) length += EarlierName(field, i).size();
        return length;
      }
      case btArray:
      case btStaticArray:
        return 40 + EarlierName(type.elementType, i).size();
      default:
        return 40;
    }
  }

  std::string Name(const TypeEntry& type, std::size_t i) const {
    switch (type.base) {
      case btRecord: {
        std::string name = "Record(";
        for (std::size_t f = 0; f < type.fieldTypes.size(); ++f) {
          if (f > 0) name += ',';
          name += EarlierName(type.fieldTypes[f], i);
        }
        return name + ")";
      }
      case btArray:
        return "Array of " + std::string(EarlierName(type.elementType, i));
      case btStaticArray:
        return "StaticArray[" + S(static_cast<std::int32_t>(type.elementCount)) + "] of " +
               std::string(EarlierName(type.elementType, i));
      default:
        return BaseTypeText(type.base);
    }
  }

  void Proc(std::uint32_t number) {
    const ProcEntry& proc = tables_.procs[number];
    const std::string head = "Proc [" + U(number) + "]";
    if (proc.external) {
      if (!proc.decl.empty()) {
        Line(head + ": External Decl: " + EscapedDecl(proc.decl) + " " + proc.name);
      } else {
        Line(head + ": External: " + proc.name);
      }
      return;
    }
    Line(proc.exportName.empty() ? head : head + " Export: " + proc.exportName + " " + proc.exportDecl);
    Code(proc.codeBlock);
  }

  void Code(std::string_view code) {
    // The running stack count shown behind pushes and pops. It starts at 0 for each procedure and
    // follows the order of the text, not the jumps.
    std::uint32_t pushes = 0;
    std::uint32_t position = 0;
    while (position < code.size() && !failed_) {
      Instruction in;
      const DecodeResult result = DecodeInstruction(code, position, tables_.types, DecodeMode::Show, in);
      // A bad opcode leaves an error line; a cut instruction or an operator code without text ends
      // the listing silently. In these cases failed_ stays clear, and the next procedure is still
      // shown.
      if (result == DecodeResult::InvalidOpcode) {
        Line(" Disasm Error");
        return;
      }
      if (result != DecodeResult::Ok) return;  // the code ends inside the instruction
      if (in.op() == opCalc && CalcOpText(Byte(in, 0)).empty()) return;
      if (in.op() == opCompare && CompareOpText(Byte(in, 0)).empty()) return;
      Line(" [" + U(position) + "] " + Text(in, pushes));
      position = in.next;
    }
  }

  static std::uint8_t Byte(const Instruction& in, std::size_t slot) {
    return static_cast<std::uint8_t>(in.slots[slot].number);
  }

  std::string Text(const Instruction& in, std::uint32_t& pushes) const {
    const OpcodeInfo& info = *in.info;
    const std::string mnemonic(info.mnemonic);
    auto slot = [&](std::size_t i) { return SlotText(in.slots[i]); };
    auto counted = [&]() {
      // The sum is unsigned and relies on wraparound: one pop takes 2 to 1, while a pop at 0 shows
      // 4294967295.
      pushes += static_cast<std::uint32_t>(info.pushes) - info.pops;
      return " // " + U(pushes);
    };
    switch (info.form) {
      case DisasmForm::Words: {
        std::string text = mnemonic;
        for (std::size_t i = 0; i < info.slotCount; ++i) text += " " + slot(i);
        return text;
      }
      case DisasmForm::Assign:
        return mnemonic + " " + slot(0) + ", " + slot(1);
      case DisasmForm::Calc:
        // Slot 0 holds the operator code, so it is printed between the operands in slots 1 and 2.
        return mnemonic + " " + slot(1) + " " + std::string(CalcOpText(Byte(in, 0))) + " " + slot(2);
      case DisasmForm::Push:
        return mnemonic + " " + slot(0) + counted();
      case DisasmForm::Pop:
        return mnemonic + counted();
      case DisasmForm::Jump: {
        // The distance is printed unsigned, so a stored -5 shows as 4294967291; the brackets give
        // the position it leads to. A second slot, where the opcode has one, goes between them.
        std::string text = mnemonic + " currpos + " + U(in.slots[0].number);
        if (info.slotCount > 1) text += " " + slot(1);
        return text + " [" + U(static_cast<std::uint32_t>(in.Target(0))) + "]";
      }
      case DisasmForm::SetStackType:
        return mnemonic + " Base[" + slot(0) + "] " + slot(1);
      case DisasmForm::PushType: {
        const std::uint32_t type = in.slots[0].number;
        const std::string name = type < names_.size() ? names_[type] : std::string();
        return mnemonic + " " + U(type) + "(" + name + ")" + counted();
      }
      case DisasmForm::Compare:
        // Slot 0 is the operator, slot 1 receives the result, and slots 2 and 3 are compared.
        return mnemonic + " into " + slot(1) + ": " + slot(2) + " " + std::string(CompareOpText(Byte(in, 0))) + " " +
               slot(3);
      case DisasmForm::Pointer:
        return mnemonic + " " + slot(0) + ": " + slot(1);
      case DisasmForm::SetFlag:
        return mnemonic + (in.slots[1].number != 0 ? " NOT " : " ") + slot(0);
    }
    return mnemonic;
  }

  std::string SlotText(const DecodedSlot& slot) const {
    if (slot.slot == OperandSlot::Value) return OperandText(slot.operand);
    return U(slot.number);
  }

  std::string OperandText(const DecodedOperand& operand) const {
    switch (operand.kind) {
      case OperandVariable: return VarName(operand.var);
      case OperandConstant: return "[" + ConstantValueText(operand) + "]";
      // Here the index is a plain element number; in the next case it is itself a variable number
      // and goes through VarName.
      case OperandElement: return VarName(operand.var) + ".[" + U(operand.index) + "]";
      case OperandElementByVariable: return VarName(operand.var) + "." + VarName(operand.index);
      default: return std::string();
    }
  }

  std::string ConstantValueText(const DecodedOperand& operand) const {
    // Without a value the caller prints "[]". The type number is not checked again below, so
    // hasValue must imply that it lies inside the table.
    if (!operand.hasValue) return std::string();
    const BaseType base = tables_.types[operand.type].base;
    const std::string_view value = operand.value;
    switch (TypeFormatOf(base).shown) {
      case ConstantText::None: return std::string();
      case ConstantText::Unsigned: return U(static_cast<std::uint32_t>(LittleEndian(value)));
      case ConstantText::Signed: return S(static_cast<std::int32_t>(SignExtended(value)));
      case ConstantText::Int64: return std::to_string(SignExtended(value));
      case ConstantText::Float: return FloatConstantText(base, value);
      case ConstantText::Quoted: return QuotedText(value);
      case ConstantText::WideQuoted: return QuotedText(WideToNarrow(value));
      case ConstantText::CharCode: return "#" + S(static_cast<std::int32_t>(LittleEndian(value)));
      case ConstantText::ProcNo: return "PROC: " + U(static_cast<std::uint32_t>(LittleEndian(value)));
    }
    return std::string();
  }

  const ContainerTables& tables_;
  const DisassemblyLimits& limits_;
  std::vector<std::string> names_;
  std::string out_;
  bool failed_ = false;
};

}  // namespace

std::string QuotedText(std::string_view text) {
  if (text.empty()) return "''";
  std::string out;
  bool quoted = false;
  for (char c : text) {
    // Unsigned, so that bytes from 128 up count as printable and stay inside the quotes instead of
    // comparing as negative.
    const unsigned char code = static_cast<unsigned char>(c);
    if (code < 32) {
      // The open quote is closed only if there is one, so CR LF at the start gives #13#10 without
      // empty quotes around it.
      if (quoted) out += '\'';
      quoted = false;
      out += "#" + std::to_string(code);
      continue;
    }
    if (!quoted) out += '\'';
    quoted = true;
    out += c;
    if (c == '\'') out += '\'';
  }
  if (quoted) out += '\'';
  return out;
}

std::string EscapedDecl(std::string_view decl) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : decl) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code == '\\') {
      out += "\\\\";
    } else if (code >= 32 && code <= 128) {
      out += c;
    } else {
      out += '\\';
      // High half first: the byte 1F gives \1F. The unsigned code keeps the index within 0 to 15.
      out += kHex[code >> 4];
      out += kHex[code & 15];
    }
  }
  return out;
}

bool DisassembleTables(const ContainerTables& tables, std::string& text, const DisassemblyLimits& limits) {
  text.clear();
  // Run assigns text only on success; the handler covers what the work throws on the way, such as
  // a failed allocation or a substr past the end of a short constant.
  try {
    return Disassembler(tables, limits).Run(text);
  } catch (...) {
    text.clear();
    return false;
  }
}

bool Disassemble(std::string_view data, std::string& text, const DisassemblyLimits& limits) {
  text.clear();
  try {
    ContainerTables tables;
    if (!ReadContainer(data, tables)) return false;
    return DisassembleTables(tables, text, limits);
  } catch (...) {
    text.clear();
    return false;
  }
}

}  // namespace brn
