// Translation of a code block into the executor's pre-decoded form.
#include <algorithm>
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
  std::vector<std::uint64_t>& decodedAt = scratch.decoded;
  decodedAt.assign(length / 64 + 1, 0);
  auto isDecoded = [&](std::uint32_t p) { return (decodedAt[p / 64] >> (p % 64) & 1u) != 0; };
  std::vector<Instr>& instrs = scratch.instrs;
  instrs.clear();
  Instr outOfRange;
  outOfRange.op = XOp::OutOfRange;
  outOfRange.pos = outOfRange.next = length;
  instrs.push_back(outOfRange);

  std::size_t constantBytes = 0;
  scratch.constants.clear();
  std::vector<std::int64_t>& work = scratch.work;
  work.assign(1, 0);
  std::vector<std::int64_t>& jumpTargets = scratch.jumpTargets;  // per instruction, -1 when it does not jump
  jumpTargets.assign(1, -1);
  auto queue = [&](std::int64_t target) {
    if (target >= 0 && target < length && !isDecoded(static_cast<std::uint32_t>(target))) work.push_back(target);
  };
  while (!work.empty()) {
    auto pos = static_cast<std::uint32_t>(work.back());
    work.pop_back();
    Instruction decoded;
    while (pos < length && !isDecoded(pos)) {
      Instr& instr = instrs.emplace_back();
      instr.pos = pos;
      std::int64_t jump = -1;
      const DecodeResult result = DecodeInstruction(code, pos, typeEntries, DecodeMode::Run, decoded);
      if (result != DecodeResult::Ok) {
        instr.op = XOp::Fail;
        instr.fail = DecodeError(result);
        instr.next = length;  // never fallen through
      } else {
        instr.op = static_cast<XOp>(0);
        switch (decoded.op()) {
#define BRN_OPCODE(code, Name, ...) \
  case Name:                        \
    instr.op = XOp::Name;           \
    break;
#include "engine/util/opcodes.def"
        }
        instr.next = decoded.next;
        XOperand* operands[3] = {&instr.a, &instr.b, &instr.c};
        std::size_t value = 0, handler = 0;
        std::array<std::int32_t, 4>* handlers = nullptr;
        for (std::size_t s = 0; s < decoded.info->slotCount; ++s) {
          const DecodedSlot& slot = decoded.slots[s];
          switch (slot.slot) {
            case OperandSlot::Value: {
              XOperand& o = *operands[value++];
              const DecodedOperand& d = slot.operand;
              o.kind = d.kind;
              if (d.kind == OperandConstant) {
                // Made once the block for all of them is there.
                const TPSTypeRec* type = types[d.type].get();
                o.index = static_cast<std::uint32_t>(constantBytes);
                constantBytes += ConstantSize(type);
                scratch.constants.push_back({d.type, d.value});
                // A constant "Pointer" is never followed: the general resolution keeps that rule.
                if (type->baseType() != btPointer) o.fetch = XFetch::Constant;
              } else {
                const XVar var = MakeVar(d.var, globals);
                o.where = var.where;
                o.rel = var.rel;
                o.ref = var.item;
                if (d.kind == OperandElement) o.index = d.index;
                if (d.kind == OperandElementByVariable) {
                  const XVar indexVar = MakeVar(d.index, globals);
                  o.indexWhere = indexVar.where;
                  if (indexVar.where == XWhere::Stack) o.index = indexVar.rel;
                  else o.indexItem = indexVar.item;
                }
                // A global reached directly is never a "Pointer": its type, and so the typed forms
                // chosen for it, never change. "Pointer" globals take the general resolution.
                if (d.kind == OperandVariable && var.where == XWhere::Global && var.item->FType->baseType() != btPointer) {
                  o.fetch = XFetch::Global;
                  o.item = var.item;
                } else if (d.kind == OperandVariable && var.where == XWhere::Stack) {
                  o.fetch = XFetch::Stack;
                }
              }
              break;
            }
            case OperandSlot::CalcOp:
            case OperandSlot::CompareOp:
            case OperandSlot::Negate:
            case OperandSlot::BlockEnd: instr.sub = static_cast<std::uint8_t>(slot.number); break;
            case OperandSlot::TypeNo:
              instr.number = slot.number;
              if (slot.number < types.size()) instr.type = types[slot.number].get();
              break;
            case OperandSlot::ProcNo:
            case OperandSlot::Word: instr.number = slot.number; break;
            case OperandSlot::Jump:
              jump = decoded.Target(s);
              queue(jump);
              break;
            case OperandSlot::Handler:
              if (!handlers) {
                instr.number = static_cast<std::uint32_t>(out.handlers.size());
                handlers = &out.handlers.emplace_back();
                handlers->fill(-1);
              }
              (*handlers)[handler++] =
                  slot.number == kNoHandler ? -1 : static_cast<std::int32_t>(std::min<std::int64_t>(decoded.Target(s), INT32_MAX));
              if (slot.number != kNoHandler) queue(decoded.Target(s));
              break;
            case OperandSlot::None: break;
          }
        }
      }
      decodedAt[pos / 64] |= std::uint64_t{1} << (pos % 64);
      jumpTargets.push_back(jump);
      if (instr.op == XOp::Fail) break;
      pos = instr.next;
    }
  }
  // Instructions in the order of their positions: the chain from position 0 decodes most of them
  // in that order already.
  auto byPosition = [](const Instr& x, const Instr& y) { return x.pos < y.pos; };
  if (!std::is_sorted(instrs.begin() + 1, instrs.end(), byPosition)) {
    std::vector<std::uint32_t>& order = scratch.order;
    order.resize(instrs.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin() + 1, order.end(), [&](std::uint32_t x, std::uint32_t y) { return instrs[x].pos < instrs[y].pos; });
    scratch.sorted.clear();
    scratch.sortedTargets.clear();
    for (std::uint32_t i : order) {
      scratch.sorted.push_back(instrs[i]);
      scratch.sortedTargets.push_back(jumpTargets[i]);
    }
    instrs.swap(scratch.sorted);
    jumpTargets.swap(scratch.sortedTargets);
  }
  auto indexOf = [&](std::int64_t p) -> std::int32_t {
    if (p < 0 || p >= length) return 0;
    const auto at = std::lower_bound(instrs.begin() + 1, instrs.end(), p,
                                     [](const Instr& x, std::int64_t q) { return x.pos < q; });
    return at != instrs.end() && at->pos == p ? static_cast<std::int32_t>(at - instrs.begin()) : 0;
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
  for (std::size_t i = 1; i < instrs.size(); ++i) {
    Instr& instr = instrs[i];
    instr.run = instr.op;
    if (instr.op == XOp::opPushType && instr.type && instr.type->StorageSize - 1u < 16u) instr.run = XOp::PushTypeSmall;
    if (instr.op == XOp::Fail) instr.nextIdx = 0;
    else if (i + 1 < instrs.size() && instrs[i + 1].pos == instr.next) instr.nextIdx = static_cast<std::int32_t>(i + 1);
    else instr.nextIdx = indexOf(instr.next);
    if (jumpTargets[i] >= 0) instr.targetIdx = indexOf(jumpTargets[i]);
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
  instrs.back().run = XOp::OutOfRange;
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
