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

// The instructions with a Jump slot, by XOp: their targetIdx is the jump's.
constexpr std::array<bool, 256> BuildJumps() {
  std::array<bool, 256> jumps{};
#define BRN_OPCODE(code, Name, mnemonic, use, pops, pushes, flow, form, s1, s2, s3, s4)         \
  jumps[static_cast<std::size_t>(XOp::Name)] = OperandSlot::s1 == OperandSlot::Jump ||           \
                                               OperandSlot::s2 == OperandSlot::Jump ||           \
                                               OperandSlot::s3 == OperandSlot::Jump ||           \
                                               OperandSlot::s4 == OperandSlot::Jump;
#include "engine/util/opcodes.def"
  return jumps;
}
inline constexpr std::array<bool, 256> kJumps = BuildJumps();

// From this many instructions on, a procedure keeps the vector it was decoded into.
constexpr std::size_t kOwnVectorInstrs = 2048;

// Takes the positions of `instrs` out of the scratch's table of instruction indexes (`order`).
void ForgetPositions(const std::vector<Instr>& instrs, std::vector<std::uint32_t>& order) {
  std::uint32_t* const indexAt = order.data();
  for (std::size_t i = 1, n = instrs.size(), size = order.size(); i < n; ++i)
    if (instrs[i].span.pos < size) indexAt[instrs[i].span.pos] = 0;  // not the OutOfRange at the end
}

// One procedure's translation while its instructions are decoded.
class Decoder {
 public:
  Decoder(const std::string& code, const std::vector<std::unique_ptr<TPSTypeRec>>& types,
          const std::vector<TypeEntry>& typeEntries, TPSStack& globals, ProcCode& out, TranslateScratch& scratch)
      : begin_(code.data()),
        end_(code.data() + code.size()),
        length_(static_cast<std::uint32_t>(code.size())),
        types_(types),
        typeEntries_(typeEntries),
        globals_(globals),
        out_(out),
        scratch_(scratch) {}

  // Reads the instruction at `pos` straight into `instr` (a blank one), with the decoder's rules
  // (DecodeInstruction in Run mode): the same failures, found in the same order. Jump and handler
  // targets inside the code that have no instruction yet go on the work list.
  DecodeResult Decode(std::uint32_t pos, Instr& instr) {
    return kDecoders[static_cast<std::uint8_t>(begin_[pos])](*this, pos, instr);
  }

  std::size_t ConstantBytes() const noexcept { return constantBytes_; }
  void SetConstantBytes(std::size_t bytes) noexcept { constantBytes_ = bytes; }

 private:
  using DecodeFn = DecodeResult (*)(Decoder&, std::uint32_t, Instr&);

  static DecodeResult Invalid(Decoder&, std::uint32_t, Instr&) { return DecodeResult::InvalidOpcode; }

  // The decoder of one opcode: its slots in their order.
  template <XOp Op, OperandSlot S1, OperandSlot S2, OperandSlot S3, OperandSlot S4>
  static DecodeResult DecodeAs(Decoder& d, std::uint32_t pos, Instr& instr) {
    const char* at = d.begin_ + pos + 1;
    instr.op = instr.run = Op;
    std::uint32_t branch[kMaxSlots];
    std::size_t value = 0, branches = 0;
    DecodeResult result = DecodeResult::Ok;
    if (!d.Slot<S1>(at, instr, value, branch, branches, result) ||
        !d.Slot<S2>(at, instr, value, branch, branches, result) ||
        !d.Slot<S3>(at, instr, value, branch, branches, result) ||
        !d.Slot<S4>(at, instr, value, branch, branches, result))
      return result;
    instr.span.next = static_cast<std::uint32_t>(at - d.begin_);
    if constexpr (Op == XOp::opPushType) {
      if (instr.type && instr.type->StorageSize - 1u < 16u) instr.run = XOp::PushTypeSmall;
    }
    if constexpr (S1 == OperandSlot::Jump || S2 == OperandSlot::Jump || S3 == OperandSlot::Jump ||
                  S4 == OperandSlot::Jump || S1 == OperandSlot::Handler || S2 == OperandSlot::Handler ||
                  S3 == OperandSlot::Handler || S4 == OperandSlot::Handler) {
      std::array<std::int32_t, 4>* handlers = nullptr;
      std::size_t b = 0, handler = 0;
      for (OperandSlot slot : {S1, S2, S3, S4}) {
        if (slot == OperandSlot::Jump) {
          const std::int64_t target = std::int64_t{instr.span.next} + static_cast<std::int32_t>(branch[b++]);
          d.Queue(target);
          // Until the instructions have their indexes: the target, or -1 for one outside the
          // code (whose index is 0 either way).
          instr.targetIdx = target >= 0 && target < d.length_ ? static_cast<std::int32_t>(target) : -1;
        } else if (slot == OperandSlot::Handler) {
          const std::uint32_t number = branch[b++];
          const std::int64_t target = std::int64_t{instr.span.next} + number;
          if (!handlers) {
            instr.number = static_cast<std::uint32_t>(d.out_.handlers.size());
            handlers = &d.out_.handlers.emplace_back();
            handlers->fill(-1);
          }
          (*handlers)[handler++] =
              number == kNoHandler ? -1 : static_cast<std::int32_t>(std::min<std::int64_t>(target, INT32_MAX));
          if (number != kNoHandler) d.Queue(target);
        }
      }
    }
    return DecodeResult::Ok;
  }

  static constexpr std::array<DecodeFn, 256> BuildDecoders() {
    std::array<DecodeFn, 256> decoders{};
    decoders.fill(&Invalid);
#define BRN_OPCODE(code, Name, mnemonic, use, pops, pushes, flow, form, s1, s2, s3, s4)                   \
  if (OpcodeUse::use != OpcodeUse::DecodeOnly)                                                            \
    decoders[code] = &DecodeAs<XOp::Name, OperandSlot::s1, OperandSlot::s2, OperandSlot::s3, OperandSlot::s4>;
#include "engine/util/opcodes.def"
    return decoders;
  }
  static const std::array<DecodeFn, 256> kDecoders;

  bool U8(const char*& at, std::uint8_t& value) const {
    if (at == end_) return false;
    value = static_cast<std::uint8_t>(*at++);
    return true;
  }
  bool U32(const char*& at, std::uint32_t& value) const {
    if (end_ - at < 4) return false;
    value = LoadLe32(at);
    at += 4;
    return true;
  }

  void Queue(std::int64_t target) {
    if (target >= 0 && target < length_ && scratch_.order[static_cast<std::size_t>(target)] == 0)
      scratch_.work.push_back(target);
  }

  // Reads one slot; false with `result` set when it fails.
  template <OperandSlot S>
  bool Slot(const char*& at, Instr& instr, std::size_t& value, std::uint32_t* branch, std::size_t& branches,
            DecodeResult& result) {
    if constexpr (S == OperandSlot::None) {
      return true;
    } else if constexpr (S == OperandSlot::Value) {
      XOperand& o = value == 0 ? instr.a : value == 1 ? instr.b : instr.c;
      ++value;
      result = Operand(at, o);
      return result == DecodeResult::Ok;
    } else if constexpr (S == OperandSlot::CalcOp || S == OperandSlot::CompareOp || S == OperandSlot::Negate ||
                         S == OperandSlot::BlockEnd) {
      if (U8(at, instr.sub)) return true;
    } else if constexpr (S == OperandSlot::TypeNo) {
      if (U32(at, instr.number)) {
        if (instr.number < types_.size()) instr.type = types_[instr.number].get();
        return true;
      }
    } else if constexpr (S == OperandSlot::ProcNo || S == OperandSlot::Word) {
      if (U32(at, instr.number)) return true;
    } else {
      static_assert(S == OperandSlot::Jump || S == OperandSlot::Handler);
      if (U32(at, branch[branches++])) return true;
    }
    result = DecodeResult::Truncated;
    return false;
  }

  [[gnu::always_inline]] DecodeResult Operand(const char*& at, XOperand& o) {
    std::uint8_t kind = 0;
    if (!U8(at, kind)) return DecodeResult::Truncated;
    o.kind = kind;
    switch (kind) {
      case OperandVariable: {
        std::uint32_t v = 0;
        if (!U32(at, v)) return DecodeResult::Truncated;
        const XVar var = MakeVar(v, globals_);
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
        return DecodeResult::Ok;
      }
      case OperandConstant: {
        std::uint32_t type = 0;
        if (!U32(at, type)) return DecodeResult::Truncated;
        if (type >= typeEntries_.size()) return DecodeResult::InvalidConstantType;
        const TypeEntry& entry = typeEntries_[type];
        const ValueEncoding encoding = TypeFormatOf(entry.base).constant;
        std::uint64_t size = 0;
        switch (encoding) {
          case ValueEncoding::None: return DecodeResult::InvalidConstantType;
          case ValueEncoding::Text8:
          case ValueEncoding::Text16: {
            std::uint32_t count = 0;
            if (!U32(at, count)) return DecodeResult::Truncated;
            size = encoding == ValueEncoding::Text8 ? count : std::uint64_t{count} * 2;
            break;
          }
          default: size = FixedValueSize(encoding, entry); break;
        }
        if (static_cast<std::uint64_t>(end_ - at) < size) return DecodeResult::Truncated;
        // Made once the block for all of them is there.
        const TPSTypeRec* rec = types_[type].get();
        o.index = static_cast<std::uint32_t>(constantBytes_);
        constantBytes_ += ConstantSize(rec);
        scratch_.constants.push_back({type, std::string_view(at, static_cast<std::size_t>(size))});
        at += size;
        // A constant "Pointer" is never followed: the general resolution keeps that rule.
        if (rec->baseType() != btPointer) o.fetch = XFetch::Constant;
        return DecodeResult::Ok;
      }
      case OperandElement:
      case OperandElementByVariable: {
        std::uint32_t v = 0, index = 0;
        if (!U32(at, v) || !U32(at, index)) return DecodeResult::Truncated;
        const XVar var = MakeVar(v, globals_);
        o.where = var.where;
        o.rel = var.rel;
        o.ref = var.item;
        if (kind == OperandElement) {
          o.index = index;
        } else {
          const XVar indexVar = MakeVar(index, globals_);
          o.indexWhere = indexVar.where;
          if (indexVar.where == XWhere::Stack) o.index = indexVar.rel;
          else o.indexItem = indexVar.item;
        }
        return DecodeResult::Ok;
      }
      default: return DecodeResult::InvalidOperandKind;
    }
  }

  const char* const begin_;
  const char* const end_;
  const std::uint32_t length_;
  const std::vector<std::unique_ptr<TPSTypeRec>>& types_;
  const std::vector<TypeEntry>& typeEntries_;
  TPSStack& globals_;
  ProcCode& out_;
  TranslateScratch& scratch_;
  std::size_t constantBytes_ = 0;
};

constexpr std::array<Decoder::DecodeFn, 256> Decoder::kDecoders = Decoder::BuildDecoders();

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
  static const Instr kBlank{};
  std::vector<Instr>& instrs = scratch.instrs;
  // Per code position: the index of the instruction that starts there, 0 for none (yet). Only
  // the positions of the instructions the last translation left in `instrs` are set (also when
  // it ended by an exception): those are cleared instead of the whole table.
  // Through a plain pointer, which the stores into instructions do not make the compiler read again.
  if (scratch.order.size() < length) scratch.order.resize(length);
  ForgetPositions(instrs, scratch.order);
  std::uint32_t* const indexAt = scratch.order.data();
  instrs.clear();
  Instr outOfRange;
  outOfRange.op = outOfRange.run = XOp::OutOfRange;
  outOfRange.span = {length, length};
  instrs.push_back(outOfRange);

  scratch.constants.clear();
  std::vector<std::int64_t>& work = scratch.work;
  work.assign(1, 0);
  // The instructions with a jump or a constant, whose target index or constant item is known
  // only once all are decoded.
  std::vector<std::int64_t>& pending = scratch.jumpTargets;
  pending.clear();
  Decoder decoder(code, types, typeEntries, globals, out, scratch);
  // Whether the instructions so far came in the order of their positions.
  bool inOrder = true;
  std::uint32_t lastPos = 0;
  while (!work.empty()) {
    auto pos = static_cast<std::uint32_t>(work.back());
    work.pop_back();
    while (pos < length && indexAt[pos] == 0) {
      if (pos <= lastPos && instrs.size() > 1) inOrder = false;
      lastPos = pos;
      const auto index = static_cast<std::uint32_t>(instrs.size());
      // A copy of a blank instruction costs less than running the member initialisers.
      Instr& instr = instrs.emplace_back(kBlank);
      instr.span.pos = pos;
      const std::size_t constantsBefore = scratch.constants.size(), bytesBefore = decoder.ConstantBytes();
      const DecodeResult result = decoder.Decode(pos, instr);
      indexAt[pos] = index;
      if (result != DecodeResult::Ok) {
        // Nothing of a failed instruction stays: it raises the decoder's error when reached.
        scratch.constants.resize(constantsBefore);
        decoder.SetConstantBytes(bytesBefore);
        instr = Instr();
        instr.span.pos = pos;
        instr.op = instr.run = XOp::Fail;
        instr.fail = DecodeError(result);
        instr.span.next = length;  // never fallen through; nextIdx 0
        break;
      }
      if (kJumps[static_cast<std::size_t>(instr.op)] || scratch.constants.size() != constantsBefore)
        pending.push_back(index);
      // The instruction behind: decoded already, or next in this chain (as index + 1).
      pos = instr.span.next;
      if (pos < length) instr.nextIdx = static_cast<std::int32_t>(indexAt[pos] != 0 ? indexAt[pos] : index + 1);
    }
  }
  instrs[0].run = instrs[0].op;
  // Instructions in the order of their positions: the chain from position 0 decodes most of them
  // in that order already. Positions are unique, so the order is the same whatever the sort; the
  // indexes change, so every instruction is looked at again.
  if (!inOrder) {
    std::sort(instrs.begin() + 1, instrs.end(), [](const Instr& x, const Instr& y) { return x.span.pos < y.span.pos; });
    pending.clear();
    for (std::uint32_t i = 1; i < instrs.size(); ++i) {
      indexAt[instrs[i].span.pos] = i;
      pending.push_back(i);
    }
    for (std::uint32_t i = 1; i < instrs.size(); ++i) {
      Instr& instr = instrs[i];
      instr.nextIdx = instr.op != XOp::Fail && instr.span.next < length ? static_cast<std::int32_t>(indexAt[instr.span.next]) : 0;
    }
  }
  auto indexOf = [&](std::int64_t p) -> std::int32_t {
    return p >= 0 && p < length ? static_cast<std::int32_t>(indexAt[static_cast<std::size_t>(p)]) : 0;
  };
  const std::size_t constantBytes = decoder.ConstantBytes();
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
  for (const std::int64_t i : pending) {
    Instr& instr = instrs[static_cast<std::size_t>(i)];
    if (kJumps[static_cast<std::size_t>(instr.op)]) {
      instr.targetIdx = indexOf(instr.targetIdx);
      if (instr.targetIdx > 0 && instr.targetIdx <= i) out.loopsBack = true;
    }
    if (block)
      for (XOperand* o : {&instr.a, &instr.b, &instr.c}) {
        if (o->kind != OperandConstant) continue;
        o->ref = reinterpret_cast<TPSVariable*>(block + o->index);
        o->index = 0;
        if (o->fetch == XFetch::Constant) o->item = o->ref;
      }
  }
  // A last OutOfRange behind the others: the instruction that runs off the end of the code goes
  // on to the one behind it, as every other does (the loop counts on nextIdx being index + 1).
  const auto end = static_cast<std::int32_t>(instrs.size());
  if (instrs.size() > 1 && instrs.back().op != XOp::Fail && instrs.back().nextIdx == 0) instrs.back().nextIdx = end;
  instrs.push_back(outOfRange);
  MarkFusions(instrs);
  out.entry = indexOf(0);
  out.positions.resize(instrs.size());
  std::uint32_t* const positions = out.positions.data();
  for (std::size_t i = 0, n = instrs.size(); i < n; ++i) positions[i] = instrs[i].span.pos;
  if (instrs.size() < kOwnVectorInstrs) {
    out.instrs.assign(instrs.begin(), instrs.end());
    return;
  }
  // A big procedure keeps the vector it was decoded into: a copy would cost more than the next
  // procedure's growing a new one, and take as much memory again. Its positions leave the table
  // now, as the next translation clears only those of the instructions it finds in the vector.
  ForgetPositions(instrs, scratch.order);
  out.instrs.swap(instrs);
}

std::int32_t IndexAt(const ProcCode& code, std::int64_t position) noexcept {
  const std::vector<std::uint32_t>& positions = code.positions;
  if (position < 0 || position >= positions[0]) return 0;
  const auto at = std::lower_bound(positions.begin() + 1, positions.end(), position);
  return at != positions.end() && *at == position ? static_cast<std::int32_t>(at - positions.begin()) : 0;
}

}  // namespace brn
