/*
 * Turns the bytes of a compiled script into tables, and single instructions into operands.
 * ReadContainer runs one Loader, which reads the header and then moves a single Cursor forward
 * through types, procedures and variables; code blocks are fetched by absolute offset instead. The
 * order matters: a type's payload may refer only to earlier types, while variables and procedure
 * attributes are checked against the finished type table. The first failure fills the status, and
 * false then travels up through the callers. DecodeInstruction stands apart: it takes a type table
 * to size constants and a mode for the rules.
 */
#include "engine/util/container_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace brn {

bool ContainerReadHooks::BindExternal(std::uint32_t, ProcEntry&) { return true; }
bool ContainerReadHooks::BindAttribute(const Attribute&, TKVException&) { return true; }

namespace {

// Reads little-endian fields from a byte string; every read checks what is left first.
class Cursor {
 public:
  Cursor(std::string_view bytes, std::uint64_t position) : bytes_(bytes), position_(position) {}

  std::uint64_t Position() const noexcept { return position_; }
  // A position behind the end counts as nothing left. Without that case a cursor started at 28 in
  // 10 bytes would compute 10 - 28, which wraps to a huge unsigned number, and later checks would
  // pass.
  std::uint64_t Left() const noexcept { return position_ <= bytes_.size() ? bytes_.size() - position_ : 0; }

  bool U8(std::uint8_t& value) noexcept {
    if (Left() < 1) return false;
    value = static_cast<std::uint8_t>(bytes_[position_++]);
    return true;
  }
  bool U32(std::uint32_t& value) noexcept {
    if (Left() < 4) return false;
    std::memcpy(&value, bytes_.data() + position_, 4);  // little-endian in the container
    if constexpr (std::endian::native == std::endian::big)
      value = value >> 24 | (value >> 8 & 0xFF00u) | (value << 8 & 0xFF0000u) | value << 24;
    position_ += 4;
    return true;
  }
  bool View(std::uint64_t count, std::string_view& out) noexcept {
    // Comparing with what is left avoids adding `count` to the position, a sum that a huge count
    // could wrap. A refused read leaves the position and `out` as they were.
    if (Left() < count) return false;
    out = bytes_.substr(position_, count);
    position_ += count;
    return true;
  }
  bool Bytes(std::uint64_t count, std::string& out) {
    std::string_view view;
    if (!View(count, view)) return false;
    out.assign(view);
    return true;
  }

 private:
  std::string_view bytes_;
  std::uint64_t position_;
};

// Reserving for a count read from the bytes: never more than the bytes left could hold.
template <typename T>
void ReserveFor(std::vector<T>& list, std::uint32_t count, std::uint64_t left, std::uint64_t bytesPerEntry) {
  // `bytesPerEntry` is the smallest size an entry can have. With 1000 bytes left and 4 bytes per
  // entry, a stated count of 4 billion reserves 250 places.
  list.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, left / bytesPerEntry)));
}

class Loader {
 public:
  // The cursor starts behind the header, because ReadContainerHeader parses that part with a
  // cursor of its own. `hooks_` may point at the member `accept_`, so a copied Loader would go on
  // using the hooks of the original.
  Loader(std::string_view bytes, ContainerTables& tables, ContainerReadHooks* hooks)
      : bytes_(bytes), in_(bytes, kHeaderSize), tables_(tables), hooks_(hooks ? hooks : &accept_) {}

  ReadStatus Run() {
    ContainerHeader header;
    status_ = ReadContainerHeader(bytes_, header);
    if (!status_) return std::move(status_);
    version_ = header.formatVersion;
    tables_.formatVersion = header.formatVersion;
    tables_.mainProcNo = header.mainProcNo;
    tables_.reserved = header.reserved;
    if (ReadTypes(header.typeCount) && ReadProcs(header.procCount) && ReadVars(header.varCount)) {
      if (header.mainProcNo != kNoMainProc && header.mainProcNo >= header.procCount) Fail(erNoMainProc);
    }
    return std::move(status_);
  }

 private:
  // Returns false so that a method can record the error and stop in one statement, `return
  // Fail(...)`. Callers pass that false on without a further Fail, which keeps the code of the
  // first failure.
  bool Fail(TKVException code, std::string param = {}) {
    status_.ok = false;
    status_.code = code;
    status_.param = std::move(param);
    return false;
  }

  // ---- Types ----

  bool ReadTypes(std::uint32_t count) {
    ReserveFor(tables_.types, count, in_.Left(), 1);
    for (std::uint32_t i = 0; i < count; ++i)
      if (!ReadType(i)) return false;
    return true;
  }

  // Reads in stored order: code byte, payload, export name, attributes. `size` starts from the
  // format table and is replaced only by the payloads that determine it: records, static arrays
  // and sets.
  bool ReadType(std::uint32_t index) {
    std::uint8_t code = 0;
    if (!in_.U8(code)) return Fail(erUnexpectedEof);
    const std::uint8_t base = code & kBaseTypeMask;
    const TypeFormat& format = TypeFormatOf(base);
    if (format.entry != TypeEntryUse::Stored) return Fail(erInvalidType);
    TypeEntry type;
    type.base = static_cast<BaseType>(base);
    type.exported = (code & kTypeExported) != 0;
    std::uint64_t size = format.size;
    if (!ReadPayload(index, format.payload, type, size)) return false;
    // The entry joins the table before its export name, so its own attributes can name it.
    tables_.types.push_back(std::move(type));
    TypeEntry& entry = tables_.types.back();
    if (entry.exported) {
      std::uint32_t length = 0;
      if (!in_.U32(length)) return Fail(erUnexpectedEof);
      if (length > kMaxExportNameLength) return Fail(erInvalidType);
      if (!in_.Bytes(length, entry.exportName)) return Fail(erUnexpectedEof);
    }
    // Testing each type before the next one is read bounds the realSize values that ReadPayload
    // later adds up and multiplies.
    if (size > kMaxTypeSize) return Fail(erOutOfMemory);
    entry.realSize = static_cast<std::uint32_t>(size);
    // `index + 1` counts this type as loaded, so its attribute values may use it. Below
    // kTypeAttributesVersion no attribute list is read here, not even a count of 0.
    if (version_ >= kTypeAttributesVersion) return ReadAttributes(index + 1, tables_.types.back().attributes);
    return true;
  }

  // Reads the payload of type `index` and computes its storage size (every size involved is at
  // most kMaxTypeSize, so the 64-bit sums and products cannot overflow).
  bool ReadPayload(std::uint32_t index, TypePayload payload, TypeEntry& type, std::uint64_t& size) {
    switch (payload) {
      case TypePayload::None:
        return true;
      case TypePayload::Fields: {
        std::uint32_t count = 0;
        if (!in_.U32(count) || count == 0) return Fail(erUnexpectedEof);
        ReserveFor(type.fieldTypes, count, in_.Left(), 4);
        size = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
          std::uint32_t field = 0;
          if (!in_.U32(field)) return Fail(erUnexpectedEof);
          // The table holds exactly `index` types now, so the test rules out the type itself and
          // later ones. That makes a cyclic record impossible and means the field's realSize is
          // already known for the sum below.
          if (field >= index) return Fail(ErOutOfRange);
          type.fieldTypes.push_back(field);
          size += tables_.types[field].realSize;
        }
        return true;
      }
      case TypePayload::Element:
        if (!in_.U32(type.elementType)) return Fail(erUnexpectedEof);
        if (type.elementType >= index) return Fail(ErTypeMismatch);
        return true;
      case TypePayload::Decl:
        return ReadShortText(type.paramDecl);
      case TypePayload::StaticArray: {
        std::uint32_t low = 0;
        if (!in_.U32(type.elementType)) return Fail(erUnexpectedEof);
        if (type.elementType >= index) return Fail(ErTypeMismatch);
        if (!in_.U32(type.elementCount)) return Fail(erUnexpectedEof);
        if (type.elementCount > kMaxStaticArrayCount) return Fail(erUnexpectedEof);
        if (!in_.U32(low)) return Fail(erUnexpectedEof);
        type.startOffset = static_cast<std::int32_t>(low);
        // Widened before multiplying: 65536 elements of 65536 bytes make 2^32, which in 32 bits
        // would be 0 and slip under the size limit in ReadType.
        size = std::uint64_t{tables_.types[type.elementType].realSize} * type.elementCount;
        return true;
      }
      case TypePayload::Bits:
        if (!in_.U32(type.bitSize)) return Fail(erUnexpectedEof);
        if (type.bitSize > kMaxSetBits) return Fail(ErTypeMismatch);
        // Rounds up to whole bytes: 9 bits take 2 bytes, 256 bits take 32.
        size = (type.bitSize + 7) / 8;
        return true;
      case TypePayload::ClassName:
        return ReadShortText(type.className);
      case TypePayload::Guid: {
        std::string_view guid;
        if (!in_.View(type.guid.size(), guid)) return Fail(erUnexpectedEof);
        std::copy(guid.begin(), guid.end(), type.guid.begin());
        return true;
      }
    }
    return Fail(erInvalidType);
  }

  // A u32 length below 256 and that many bytes.
  bool ReadShortText(std::string& text) {
    std::uint32_t length = 0;
    if (!in_.U32(length) || length > kMaxShortTextLength) return Fail(erUnexpectedEof);
    if (!in_.Bytes(length, text)) return Fail(erUnexpectedEof);
    return true;
  }

  // ---- Attribute lists ----

  // `typesLoaded`: value types must be below it.
  bool ReadAttributes(std::uint32_t typesLoaded, std::vector<Attribute>& attributes) {
    std::uint32_t count = 0;
    if (!in_.U32(count)) return Fail(ErOutOfRange);
    ReserveFor(attributes, count, in_.Left(), 8);
    for (std::uint32_t i = 0; i < count; ++i) {
      Attribute attribute;
      std::uint32_t length = 0, values = 0;
      if (!in_.U32(length) || !in_.Bytes(length, attribute.name) || !in_.U32(values)) return Fail(ErOutOfRange);
      ReserveFor(attribute.values, values, in_.Left(), 4);
      for (std::uint32_t v = 0; v < values; ++v) {
        AttributeValue value;
        if (!ReadAttributeValue(typesLoaded, value)) return false;
        attribute.values.push_back(std::move(value));
      }
      TKVException code = ErNoError;
      // The hook sees the attribute with its values before it enters the list. A false answer is
      // enough to stop the load: Fail clears `ok` even if the code is still ErNoError.
      if (!hooks_->BindAttribute(attribute, code)) return Fail(code);
      attributes.push_back(std::move(attribute));
    }
    return true;
  }

  // The layout of a value comes from its type, so the type number is checked before the table is
  // indexed. Texts carry a length word that is not kept in `value.data`; the other encodings have
  // a size fixed by the type, such as 2 bytes for a set of 9 bits.
  bool ReadAttributeValue(std::uint32_t typesLoaded, AttributeValue& value) {
    if (!in_.U32(value.type) || value.type >= typesLoaded) return Fail(ErOutOfRange);
    const TypeEntry& type = tables_.types[value.type];
    const ValueEncoding encoding = TypeFormatOf(type.base).attribute;
    std::uint32_t length = 0;
    switch (encoding) {
      case ValueEncoding::None:
        return Fail(erInvalidType);
      case ValueEncoding::Text8:
        if (!in_.U32(length) || !in_.Bytes(length, value.data)) return Fail(ErOutOfRange);
        return true;
      case ValueEncoding::Text16:
        // The length counts 2-byte units, so 5 means 10 bytes. Doubling in 64 bits keeps
        // 0x80000000 from wrapping to 0.
        if (!in_.U32(length) || !in_.Bytes(std::uint64_t{length} * 2, value.data)) return Fail(ErOutOfRange);
        return true;
      default:
        if (!in_.Bytes(FixedValueSize(encoding, type), value.data)) return Fail(ErOutOfRange);
        return true;
    }
  }

  // ---- Procedures ----

  bool ReadProcs(std::uint32_t count) {
    ReserveFor(tables_.procs, count, in_.Left(), 2);
    for (std::uint32_t i = 0; i < count; ++i)
      if (!ReadProc(i)) return false;
    return true;
  }

  // The external flag chooses between two layouts, and an attribute list follows either one if its
  // flag is set. The entry joins the table last, so while hooks run for it the table holds only
  // the procedures before it.
  bool ReadProc(std::uint32_t index) {
    std::uint8_t flags = 0;
    if (!in_.U8(flags)) return Fail(erUnexpectedEof);
    ProcEntry proc;
    proc.external = (flags & kProcExternal) != 0;
    if (proc.external ? !ReadExternal(index, flags, proc) : !ReadInternal(flags, proc)) return false;
    if (flags & kProcHasAttributes) {
      // Kept apart from the list, because a procedure may carry a list without entries; WriteProc
      // then stores the empty list again.
      proc.hasAttributes = true;
      if (!ReadAttributes(static_cast<std::uint32_t>(tables_.types.size()), proc.attributes)) return false;
    }
    tables_.procs.push_back(std::move(proc));
    return true;
  }

  bool ReadExternal(std::uint32_t index, std::uint8_t flags, ProcEntry& proc) {
    std::uint8_t length = 0;
    if (!in_.U8(length) || !in_.Bytes(length, proc.name)) return Fail(erUnexpectedEof);
    proc.hasDecl = (flags & kProcHasDecl) != 0;
    if (proc.hasDecl) {
      std::uint32_t declLength = 0;
      if (!in_.U32(declLength) || !in_.Bytes(declLength, proc.decl)) return Fail(erUnexpectedEof);
    }
    if (!hooks_->BindExternal(index, proc)) return Fail(erCannotImport, proc.name.empty() ? proc.decl : proc.name);
    return true;
  }

  // The code block lies at an offset counted from the container's first byte, so copying it does
  // not move the cursor, which goes on to the export texts. The end of the block is computed in 64
  // bits: offset 16 with length 0xFFFFFFF8 would otherwise wrap to 8 and seem to fit.
  bool ReadInternal(std::uint8_t flags, ProcEntry& proc) {
    std::uint32_t offset = 0, length = 0;
    if (!in_.U32(offset) || !in_.U32(length)) return Fail(erUnexpectedEof);
    // The offset is a signed field; the block must lie wholly inside the container.
    if (static_cast<std::int32_t>(offset) < 0 || offset >= bytes_.size() || length == 0 ||
        std::uint64_t{offset} + length > bytes_.size())
      return Fail(erUnexpectedEof);
    // Blocks need not be disjoint, so many small entries may name the same bytes and their copies
    // can add up to far more than the container. The running total is tested before each copy to
    // bound that memory.
    codeBytes_ += length;
    if (codeBytes_ > kMaxLoadedCodeBytes) return Fail(erOutOfMemory);
    proc.codeBlock.assign(bytes_.substr(offset, length));
    proc.hasExport = (flags & kProcHasExport) != 0;
    if (proc.hasExport) {
      if (!ReadExportText(proc.exportName) || !ReadExportText(proc.exportDecl)) return Fail(erUnexpectedEof);
    }
    return true;
  }

  // Reports failure only by its result and leaves the status alone; the caller has to call Fail.
  bool ReadExportText(std::string& text) {
    std::uint32_t length = 0;
    return in_.U32(length) && length <= kMaxExportNameLength && in_.Bytes(length, text);
  }

  // ---- Variables ----

  bool ReadVars(std::uint32_t count) {
    ReserveFor(tables_.vars, count, in_.Left(), 5);
    for (std::uint32_t i = 0; i < count; ++i) {
      VarEntry var;
      std::uint8_t flags = 0;
      if (!in_.U32(var.type)) return Fail(erUnexpectedEof);
      if (var.type >= tables_.types.size()) return Fail(erInvalidType);
      if (!in_.U8(flags)) return Fail(erUnexpectedEof);
      var.exported = (flags & kVarExported) != 0;
      if (var.exported) {
        std::uint32_t length = 0;
        if (!in_.U32(length) || !in_.Bytes(length, var.exportName)) return Fail(erUnexpectedEof);
      }
      tables_.vars.push_back(std::move(var));
    }
    return true;
  }

 private:
  std::string_view bytes_;
  Cursor in_;
  ContainerTables& tables_;
  ContainerReadHooks accept_;
  ContainerReadHooks* hooks_;
  ReadStatus status_;
  std::uint32_t version_ = 0;
  std::uint64_t codeBytes_ = 0;
};

// ---- Instructions ----

// Reads an instruction's fields between two pointers: the translation of a whole script decodes
// every instruction, so the checks are kept to one comparison per field.
class CodeCursor {
 public:
  CodeCursor(const char* at, const char* end) : at_(at), end_(end) {}
  const char* At() const noexcept { return at_; }
  bool U8(std::uint8_t& value) noexcept {
    if (at_ == end_) return false;
    value = static_cast<std::uint8_t>(*at_++);
    return true;
  }
  bool U32(std::uint32_t& value) noexcept {
    if (end_ - at_ < 4) return false;
    value = LoadLe32(at_);
    at_ += 4;
    return true;
  }
  bool View(std::uint64_t count, std::string_view& out) noexcept {
    if (static_cast<std::uint64_t>(end_ - at_) < count) return false;
    out = std::string_view(at_, static_cast<std::size_t>(count));
    at_ += count;
    return true;
  }

 private:
  const char* at_;
  const char* const end_;
};

// Reads the type number, then as many value bytes as that type asks for. Show mode can stop behind
// the type number with Ok and `hasValue` false; the cursor then stands at the first byte not
// decoded.
DecodeResult DecodeConstant(CodeCursor& in, const std::vector<TypeEntry>& types, DecodeMode mode,
                            DecodedOperand& operand) {
  if (!in.U32(operand.type)) return DecodeResult::Truncated;
  if (operand.type >= types.size()) return mode == DecodeMode::Run ? DecodeResult::InvalidConstantType : DecodeResult::Ok;
  const TypeEntry& type = types[operand.type];
  const TypeFormat& format = TypeFormatOf(type.base);
  if (mode == DecodeMode::Show && format.shown == ConstantText::None) return DecodeResult::Ok;
  std::uint32_t length = 0;
  bool read = false;
  switch (format.constant) {
    case ValueEncoding::None:
      return DecodeResult::InvalidConstantType;
    case ValueEncoding::Text8:
      read = in.U32(length) && in.View(length, operand.value);
      break;
    case ValueEncoding::Text16:
      read = in.U32(length) && in.View(std::uint64_t{length} * 2, operand.value);
      break;
    default:
      read = in.View(FixedValueSize(format.constant, type), operand.value);
      break;
  }
  if (!read) return DecodeResult::Truncated;
  // Tells an empty text, whose view has no characters either, from a constant whose value was not
  // decoded.
  operand.hasValue = true;
  return DecodeResult::Ok;
}

inline DecodeResult DecodeOperand(CodeCursor& in, const std::vector<TypeEntry>& types, DecodeMode mode,
                                  DecodedOperand& operand) {
  if (!in.U8(operand.kind)) return DecodeResult::Truncated;
  switch (operand.kind) {
    case OperandVariable:
      return in.U32(operand.var) ? DecodeResult::Ok : DecodeResult::Truncated;
    case OperandConstant:
      return DecodeConstant(in, types, mode, operand);
    case OperandElement:
    case OperandElementByVariable:
      return in.U32(operand.var) && in.U32(operand.index) ? DecodeResult::Ok : DecodeResult::Truncated;
    default:
      return mode == DecodeMode::Run ? DecodeResult::InvalidOperandKind : DecodeResult::Ok;
  }
}

}  // namespace

// Reads the seven words in stored order and stops at the first one missing. Short data, a wrong
// magic and an unsupported version are not told apart, and after a failure `header` may be partly
// filled.
ReadStatus ReadContainerHeader(std::string_view bytes, ContainerHeader& header) {
  Cursor in(bytes, 0);
  ReadStatus status;
  if (!in.U32(header.magic) || !in.U32(header.formatVersion) || !in.U32(header.typeCount) ||
      !in.U32(header.procCount) || !in.U32(header.varCount) || !in.U32(header.mainProcNo) ||
      !in.U32(header.reserved) || header.magic != kContainerMagic ||
      header.formatVersion < kMinFormatVersion || header.formatVersion > kMaxFormatVersion) {
    status.ok = false;
    status.code = erInvalidHeader;
  }
  return status;
}

ReadStatus ReadContainer(std::string_view bytes, ContainerTables& tables, ContainerReadHooks* hooks) {
  // Clearing comes first, so `bytes` must not be a view into text owned by `tables`.
  tables = ContainerTables();
  ReadStatus status;
  try {
    status = Loader(bytes, tables, hooks).Run();
  } catch (const std::bad_alloc&) {
    status.ok = false;
    status.code = erOutOfMemory;
    status.param.clear();
  }
  if (!status) tables = ContainerTables();
  return status;
}

TKVException DecodeError(DecodeResult result) noexcept {
  switch (result) {
    case DecodeResult::Ok: return ErNoError;
    case DecodeResult::InvalidOpcode: return erInvalidOpcode;
    case DecodeResult::Truncated: return erUnexpectedEof;
    case DecodeResult::InvalidOperandKind: return erInvalidOpcodeParameter;
    case DecodeResult::InvalidConstantType: return erInvalidType;
  }
  return ErInternalError;
}

// Needs a fully decoded instruction, since `next` is the base. With `next` 100 and the number
// 0xFFFFFFF6, a Jump leads to 100 - 10 = 90, and a Handler to 4294967386.
std::int64_t Instruction::Target(std::size_t slot) const noexcept {
  const DecodedSlot& s = slots[slot];
  if (s.slot == OperandSlot::Jump) return std::int64_t{next} + static_cast<std::int32_t>(s.number);
  return std::int64_t{next} + s.number;
}

// Looks up the opcode, then fills the slots its table entry lists, in code order, with one cursor.
// A missing or refused opcode returns before `out` is touched; a failure in an operand leaves
// `position` and `info` set and `next` at 0.
DecodeResult DecodeInstruction(std::string_view code, std::uint32_t position, const std::vector<TypeEntry>& types,
                               DecodeMode mode, Instruction& out) {
  // Positions are 32-bit: a longer code string is seen only up to its first 4 GiB.
  const std::size_t size = std::min<std::size_t>(code.size(), 0xFFFFFFFFu);
  // Guarantees at least one byte, which is why the result of reading the opcode below needs no
  // test.
  if (position >= size) return DecodeResult::Truncated;
  const char* const begin = code.data();
  CodeCursor in(begin + position, begin + size);
  std::uint8_t opcode = 0;
  in.U8(opcode);
  const OpcodeInfo* info = FindOpcode(opcode);
  const OpcodeUse refused = mode == DecodeMode::Run ? OpcodeUse::DecodeOnly : OpcodeUse::RunOnly;
  if (info == nullptr || info->use == refused) return DecodeResult::InvalidOpcode;
  // Only the opcode's slots are reset: nobody reads the others.
  out.position = position;
  out.next = 0;
  out.info = info;
  const std::size_t count = info->slotCount;
  for (std::size_t i = 0; i < count; ++i) {
    DecodedSlot& slot = out.slots[i];
    slot = DecodedSlot();
    slot.slot = info->slots[i];
    bool read;
    if (slot.slot == OperandSlot::Value) {
      const DecodeResult result = DecodeOperand(in, types, mode, slot.operand);
      read = result == DecodeResult::Ok;
      if (!read) {
        // If `out` is reused, the slots behind the failed one still hold an earlier instruction;
        // clearing them keeps those values from passing as part of this one.
        for (std::size_t j = i + 1; j < count; ++j) out.slots[j] = DecodedSlot();
        return result;
      }
    } else if (SlotSize(slot.slot) == 1) {
      std::uint8_t byte = 0;
      read = in.U8(byte);
      slot.number = byte;
    } else {
      read = in.U32(slot.number);
    }
    if (!read) {
      for (std::size_t j = i + 1; j < count; ++j) out.slots[j] = DecodedSlot();
      return DecodeResult::Truncated;
    }
  }
  out.next = static_cast<std::uint32_t>(in.At() - begin);
  return DecodeResult::Ok;
}

}  // namespace brn
