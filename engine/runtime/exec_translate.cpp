// Translation of a code block into the executor's pre-decoded form.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "engine/runtime/exec_code.h"
#include "engine/util/container_reader.h"

namespace brn {
namespace {

// What a constant takes in the block: as a stack item would.
std::size_t ConstantSize(const TPSTypeRec* type) {
  return sizeof(TPSVariable) + ((static_cast<std::size_t>(type->StorageSize) + 15) & ~std::size_t{15});
}

XVar MakeVar(std::uint32_t v, TPSStack& globals) {
  XVar var;
  if (v < kFirstStackVar) {
    var.where = v < globals.Count() ? XWhere::Global : XWhere::BadGlobal;
    var.item = globals.GetItem(v);
  } else {
    var.where = XWhere::Stack;
    var.rel = v - kStackBaseBias;
  }
  return var;
}

// The executor's instruction for each opcode byte (bytes that are no opcode never get here).
constexpr std::array<XOp, 256> BuildXOps() {
  std::array<XOp, 256> ops{};
#define BRN_OPCODE(code, Name, ...) ops[code] = XOp::Name;
#include "engine/util/opcodes.def"
  return ops;
}
inline constexpr std::array<XOp, 256> kXOpOf = BuildXOps();

// The instructions with a Jump slot, by XOp: their targetIdx is the jump's.
constexpr std::array<bool, 256> BuildJumps() {
  std::array<bool, 256> jumps{};
  for (const OpcodeInfo& info : kOpcodeTable)
    for (std::size_t s = 0; s < info.slotCount; ++s)
      if (info.known && info.slots[s] == OperandSlot::Jump) jumps[static_cast<std::size_t>(kXOpOf[info.code])] = true;
  return jumps;
}
inline constexpr std::array<bool, 256> kJumps = BuildJumps();

}  // namespace

void StoreEncodedValue(void* data, const TPSTypeRec* type, ValueEncoding encoding, std::string_view bytes) {
  switch (encoding) {
    case ValueEncoding::Fixed1:
    case ValueEncoding::Fixed2:
    case ValueEncoding::Fixed4:
    case ValueEncoding::Fixed8:
    case ValueEncoding::Fixed10:
    case ValueEncoding::SetBytes:
      std::memcpy(data, bytes.data(), std::min<std::size_t>(bytes.size(), type->StorageSize));
      break;
    case ValueEncoding::Text8: As<ScriptString>(data) = ScriptString(bytes); break;
    case ValueEncoding::Text16: {
      std::u16string units(bytes.size() / 2, u'\0');
      for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                         (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
      As<WideString>(data) = WideString(units);
      break;
    }
    case ValueEncoding::ProcNo: {
      std::uint32_t n = 0;
      std::memcpy(&n, bytes.data(), std::min<std::size_t>(bytes.size(), 4));
      As<ProcPtrValue>(data).ProcNo = n;
      break;
    }
    case ValueEncoding::None: break;
  }
}

ProcCode::~ProcCode() {
  if (!constants) return;
  auto* at = reinterpret_cast<unsigned char*>(constants);
  for (std::size_t offset = 0; offset < constantBytes;) {
    auto* c = reinterpret_cast<TPSVariable*>(at + offset);
    if (c->FType->Managed) FinalizeValue(c->Data(), c->FType);
    offset += ConstantSize(c->FType);
  }
  ::operator delete(constants, std::align_val_t(16));
}

void TranslateProc(const std::string& code, const std::vector<std::unique_ptr<TPSTypeRec>>& types,
                   const std::vector<TypeEntry>& typeEntries, TPSStack& globals, ProcCode& out,
                   TranslateScratch& scratch) {
  const auto length = static_cast<std::uint32_t>(code.size());
  const char* const begin = code.data();
  const char* const end = begin + length;
  std::vector<std::uint64_t>& decodedAt = scratch.decoded;
  decodedAt.assign(length / 64 + 1, 0);
  auto isDecoded = [&](std::uint32_t p) { return (decodedAt[p / 64] >> (p % 64) & 1u) != 0; };
  static const Instr kBlank{};
  std::vector<Instr>& instrs = scratch.instrs;
  instrs.clear();
  Instr& outOfRange = instrs.emplace_back();
  outOfRange.op = XOp::OutOfRange;
  outOfRange.pos = outOfRange.next = length;

  std::size_t constantBytes = 0;
  scratch.constants.clear();
  std::vector<std::int64_t>& work = scratch.work;
  work.assign(1, 0);
  auto queue = [&](std::int64_t target) {
    if (target >= 0 && target < length && !isDecoded(static_cast<std::uint32_t>(target))) work.push_back(target);
  };
  // Whether the instructions so far came in the order of their positions.
  bool inOrder = true;
  std::uint32_t lastPos = 0;

  // Reads the instruction at `pos` straight into `instr`, with the decoder's rules
  // (DecodeInstruction in Run mode): the same failures in the same order of checks.
  auto decode = [&](std::uint32_t pos, Instr& instr) -> DecodeResult {
    const char* at = begin + pos;
    auto u8 = [&](std::uint8_t& value) {
      if (at == end) return false;
      value = static_cast<std::uint8_t>(*at++);
      return true;
    };
    auto u32 = [&](std::uint32_t& value) {
      if (end - at < 4) return false;
      std::memcpy(&value, at, 4);  // little-endian in the container
      if constexpr (std::endian::native == std::endian::big)
        value = value >> 24 | (value >> 8 & 0xFF00u) | (value << 8 & 0xFF0000u) | value << 24;
      at += 4;
      return true;
    };
    const std::uint8_t opcode = static_cast<std::uint8_t>(*at++);
    const OpcodeInfo& info = kOpcodeTable[opcode];
    if (!info.known || info.use == OpcodeUse::DecodeOnly) return DecodeResult::InvalidOpcode;
    instr.op = kXOpOf[opcode];
    XOperand* operands[3] = {&instr.a, &instr.b, &instr.c};
    std::size_t value = 0;
    // Jump and Handler slots in their order, resolved once the instruction's end is known.
    std::uint32_t branch[kMaxSlots];
    std::size_t branches = 0;
    for (std::size_t s = 0; s < info.slotCount; ++s) {
      switch (info.slots[s]) {
        case OperandSlot::Value: {
          XOperand& o = *operands[value++];
          std::uint8_t kind = 0;
          if (!u8(kind)) return DecodeResult::Truncated;
          o.kind = kind;
          switch (kind) {
            case OperandConstant: {
              std::uint32_t type = 0;
              if (!u32(type)) return DecodeResult::Truncated;
              if (type >= typeEntries.size()) return DecodeResult::InvalidConstantType;
              const TypeEntry& entry = typeEntries[type];
              const ValueEncoding encoding = TypeFormatOf(entry.base).constant;
              std::uint64_t size = 0;
              switch (encoding) {
                case ValueEncoding::None: return DecodeResult::InvalidConstantType;
                case ValueEncoding::Text8:
                case ValueEncoding::Text16: {
                  std::uint32_t count = 0;
                  if (!u32(count)) return DecodeResult::Truncated;
                  size = encoding == ValueEncoding::Text8 ? count : std::uint64_t{count} * 2;
                  break;
                }
                default: size = FixedValueSize(encoding, entry); break;
              }
              if (static_cast<std::uint64_t>(end - at) < size) return DecodeResult::Truncated;
              // Made once the block for all of them is there.
              const TPSTypeRec* rec = types[type].get();
              o.index = static_cast<std::uint32_t>(constantBytes);
              constantBytes += ConstantSize(rec);
              scratch.constants.push_back({type, std::string_view(at, static_cast<std::size_t>(size))});
              at += size;
              // A constant "Pointer" is never followed: the general resolution keeps that rule.
              if (rec->baseType() != btPointer) o.fetch = XFetch::Constant;
              break;
            }
            case OperandVariable: {
              std::uint32_t v = 0;
              if (!u32(v)) return DecodeResult::Truncated;
              const XVar var = MakeVar(v, globals);
              o.where = var.where;
              o.rel = var.rel;
              o.ref = var.item;
              // A global reached directly is never a "Pointer": its type, and so the typed forms
              // chosen for it, never change. "Pointer" globals take the general resolution.
              if (var.where == XWhere::Global) {
                if (var.item->FType->baseType() != btPointer) {
                  o.fetch = XFetch::Global;
                  o.item = var.item;
                }
              } else if (var.where == XWhere::Stack) {
                o.fetch = XFetch::Stack;
              }
              break;
            }
            case OperandElement:
            case OperandElementByVariable: {
              std::uint32_t v = 0, index = 0;
              if (!u32(v) || !u32(index)) return DecodeResult::Truncated;
              const XVar var = MakeVar(v, globals);
              o.where = var.where;
              o.rel = var.rel;
              o.ref = var.item;
              if (kind == OperandElement) {
                o.index = index;
              } else {
                const XVar indexVar = MakeVar(index, globals);
                o.indexWhere = indexVar.where;
                if (indexVar.where == XWhere::Stack) o.index = indexVar.rel;
                else o.indexItem = indexVar.item;
              }
              break;
            }
            default: return DecodeResult::InvalidOperandKind;
          }
          break;
        }
        case OperandSlot::CalcOp:
        case OperandSlot::CompareOp:
        case OperandSlot::Negate:
        case OperandSlot::BlockEnd:
          if (!u8(instr.sub)) return DecodeResult::Truncated;
          break;
        case OperandSlot::TypeNo:
          if (!u32(instr.number)) return DecodeResult::Truncated;
          if (instr.number < types.size()) instr.type = types[instr.number].get();
          break;
        case OperandSlot::ProcNo:
        case OperandSlot::Word:
          if (!u32(instr.number)) return DecodeResult::Truncated;
          break;
        case OperandSlot::Jump:
        case OperandSlot::Handler:
          if (!u32(branch[branches++])) return DecodeResult::Truncated;
          break;
        case OperandSlot::None: break;
      }
    }
    instr.next = static_cast<std::uint32_t>(at - begin);
    std::array<std::int32_t, 4>* handlers = nullptr;
    std::size_t handler = 0;
    for (std::size_t s = 0, b = 0; b < branches; ++s) {
      const OperandSlot slot = info.slots[s];
      if (slot == OperandSlot::Jump) {
        const std::int64_t target = std::int64_t{instr.next} + static_cast<std::int32_t>(branch[b++]);
        queue(target);
        // Until the instructions have their indexes: the target, or -1 for one outside the code
        // (whose index is 0 either way).
        instr.targetIdx = target >= 0 && target < length ? static_cast<std::int32_t>(target) : -1;
      } else if (slot == OperandSlot::Handler) {
        const std::uint32_t number = branch[b++];
        const std::int64_t target = std::int64_t{instr.next} + number;
        if (!handlers) {
          instr.number = static_cast<std::uint32_t>(out.handlers.size());
          handlers = &out.handlers.emplace_back();
          handlers->fill(-1);
        }
        (*handlers)[handler++] = number == kNoHandler ? -1 : static_cast<std::int32_t>(std::min<std::int64_t>(target, INT32_MAX));
        if (number != kNoHandler) queue(target);
      }
    }
    return DecodeResult::Ok;
  };

  while (!work.empty()) {
    auto pos = static_cast<std::uint32_t>(work.back());
    work.pop_back();
    while (pos < length && !isDecoded(pos)) {
      if (pos <= lastPos && instrs.size() > 1) inOrder = false;
      lastPos = pos;
      // A copy of a blank instruction costs less than running the member initialisers.
      Instr& instr = instrs.emplace_back(kBlank);
      instr.pos = pos;
      const std::size_t constantsBefore = scratch.constants.size(), bytesBefore = constantBytes;
      const DecodeResult result = decode(pos, instr);
      decodedAt[pos / 64] |= std::uint64_t{1} << (pos % 64);
      if (result != DecodeResult::Ok) {
        // Nothing of a failed instruction stays: it raises the decoder's error when reached.
        scratch.constants.resize(constantsBefore);
        constantBytes = bytesBefore;
        instr = Instr();
        instr.pos = pos;
        instr.op = XOp::Fail;
        instr.fail = DecodeError(result);
        instr.next = length;  // never fallen through
        break;
      }
      pos = instr.next;
    }
  }
  // Instructions in the order of their positions: the chain from position 0 decodes most of them
  // in that order already.
  if (!inOrder) {
    std::vector<std::uint32_t>& order = scratch.order;
    order.resize(instrs.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin() + 1, order.end(), [&](std::uint32_t x, std::uint32_t y) { return instrs[x].pos < instrs[y].pos; });
    scratch.sorted.clear();
    for (std::uint32_t i : order) scratch.sorted.push_back(instrs[i]);
    instrs.swap(scratch.sorted);
  }
  // The index of the instruction at each position where one starts; the other entries are stale
  // and never read (isDecoded tells which are this procedure's).
  std::vector<std::uint32_t>& indexAt = scratch.order;
  if (indexAt.size() < length) indexAt.resize(length);
  for (std::uint32_t i = 1; i < instrs.size(); ++i) indexAt[instrs[i].pos] = i;
  auto indexOf = [&](std::int64_t p) -> std::int32_t {
    if (p < 0 || p >= length || !isDecoded(static_cast<std::uint32_t>(p))) return 0;
    return static_cast<std::int32_t>(indexAt[static_cast<std::size_t>(p)]);
  };
  unsigned char* block = nullptr;
  if (constantBytes > 0) {
    // 16 bytes to spare behind the last one, as each constant used to have.
    block = static_cast<unsigned char*>(::operator new(constantBytes + 16, std::align_val_t(16)));
    std::memset(block, 0, constantBytes + 16);
    out.constants = reinterpret_cast<TPSVariable*>(block);
    std::size_t offset = 0;
    for (const TranslateScratch::Constant& c : scratch.constants) {
      auto* item = reinterpret_cast<TPSVariable*>(block + offset);
      const TPSTypeRec* type = types[c.type].get();
      item->FType = type;
      item->Reserved = 0;
      StoreEncodedValue(item->Data(), type, TypeFormatOf(typeEntries[c.type].base).constant, c.bytes);
      offset += ConstantSize(type);
      out.constantBytes = offset;  // what the destructor finalises, should a store throw
    }
  }
  instrs[0].run = instrs[0].op;
  const std::size_t count = instrs.size();
  for (std::size_t i = 1; i < count; ++i) {
    Instr& instr = instrs[i];
    instr.run = instr.op;
    if (instr.op == XOp::opPushType && instr.type && instr.type->StorageSize - 1u < 16u) instr.run = XOp::PushTypeSmall;
    if (instr.op == XOp::Fail) instr.nextIdx = 0;
    else if (i + 1 < count && instrs[i + 1].pos == instr.next) instr.nextIdx = static_cast<std::int32_t>(i + 1);
    else instr.nextIdx = indexOf(instr.next);
    if (kJumps[static_cast<std::size_t>(instr.op)]) instr.targetIdx = indexOf(instr.targetIdx);
    if (block)
      for (XOperand* o : {&instr.a, &instr.b, &instr.c}) {
        if (o->kind != OperandConstant) continue;
        o->ref = reinterpret_cast<TPSVariable*>(block + o->index);
        o->index = 0;
        if (o->fetch == XFetch::Constant) o->item = o->ref;
      }
  }
  MarkFusions(instrs);
  out.entry = indexOf(0);
  out.instrs.assign(instrs.begin(), instrs.end());
}

std::int32_t IndexAt(const ProcCode& code, std::int64_t position) noexcept {
  const std::vector<Instr>& instrs = code.instrs;
  if (position < 0 || position >= instrs[0].pos) return 0;
  const auto at = std::lower_bound(instrs.begin() + 1, instrs.end(), position,
                                   [](const Instr& x, std::int64_t p) { return x.pos < p; });
  return at != instrs.end() && at->pos == position ? static_cast<std::int32_t>(at - instrs.begin()) : 0;
}

}  // namespace brn
