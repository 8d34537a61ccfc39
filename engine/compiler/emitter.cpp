// The emitter: values written as operands, temporaries, assignments, calculations and calls.
#include <algorithm>
#include <cstring>

#include "engine/compiler/uPSCompiler.h"
#include "engine/util/compiled_format.h"
#include "engine/util/opcodes.h"

namespace brn {
namespace {

// Fills a jump's offset field until PatchJumpHere overwrites it. Nothing in the emitter tests for
// this number, so its only job is to take up four bytes.
constexpr std::uint32_t kPlaceholder = 0x12345678;

// Index types that may stay in an element operand as they are. Characters, enumerations and 64-bit
// integers are not listed, so PrepareOperand first assigns such an index to a btU32 temporary.
bool IsOrdinalIndex(std::uint8_t bt) {
  return bt == btU8 || bt == btS8 || bt == btU16 || bt == btS16 || bt == btU32 || bt == btS32;
}

// Callers pass only operators from otGreaterEqual upwards. Whatever is not listed falls through to
// cmpIs, so a new comparison operator needs its own case here.
std::uint8_t CompareOpFor(std::uint8_t op) {
  switch (op) {
    case otGreaterEqual: return cmpGreaterEqual;
    case otLessEqual: return cmpLessEqual;
    case otGreater: return cmpGreater;
    case otLess: return cmpLess;
    case otNotEqual: return cmpNotEqual;
    case otEqual: return cmpEqual;
    case otIn: return cmpIn;
    default: return cmpIs;
  }
}

}  // namespace

// ---- Bytes and jumps --------------------------------------------------------------------------

namespace {

// Little-endian bytes of v at out; answers the position after them.
char* Put32(char* out, std::uint32_t v) {
  // Shifting makes the result independent of the host's byte order: 0x01020304 is stored as 04 03
  // 02 01.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
  return out + 4;
}

}  // namespace

void TPSPascalCompiler::CodeBuffer::Grow(std::size_t n) {
  // Doubling keeps repeated appends cheap, size_ + n covers a single append larger than that, and
  // kRoutineCodeReserve spares a new buffer the first few small steps. size_ is left alone, since
  // only the capacity changes here.
  const std::size_t capacity = std::max({capacity_ * 2, size_ + n, kRoutineCodeReserve});
  auto grown = std::make_unique_for_overwrite<char[]>(capacity);
  // An empty buffer may have no storage yet, and memcpy must not be given a null pointer. Growing
  // moves the bytes, so a pointer into the old storage is dead afterwards.
  if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = capacity;
}

void TPSPascalCompiler::Emit32(std::uint32_t v) {
  char bytes[4];
  Put32(bytes, v);
  Code().append(bytes, sizeof bytes);
}

// An opcode or operand kind and a 32-bit number, appended at once.
void TPSPascalCompiler::Emit8And32(std::uint8_t b, std::uint32_t v) {
  char bytes[5] = {static_cast<char>(b)};
  Put32(bytes + 1, v);
  Code().append(bytes, sizeof bytes);
}

// Overwrites four bytes that are already written and leaves the code's length as it is. The byte
// order must stay that of Put32.
void TPSPascalCompiler::Patch32(std::int32_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Code()[static_cast<std::size_t>(at + i)] = static_cast<char>(v >> (8 * i));
}

// Answers the position of the offset field, not of the opcode. PatchJumpHere relies on this: it
// finds the opcode one byte before that position.
std::int32_t TPSPascalCompiler::EmitJump(std::uint8_t opcode) {
  Emit8(opcode);
  const std::int32_t at = CodePos();
  Emit32(kPlaceholder);
  return at;
}

// A jump's offset counts from behind the whole instruction: for the conditional jumps the value
// operand follows the offset, so the end of the instruction is only known once it is written.
void TPSPascalCompiler::PatchJumpHere(std::int32_t offsetAt) {
  // With the offset field at 11, a plain jump ends at 15. A conditional jump on a plain variable
  // ends at 20, and one on an element ends at 24. If the code now ends at 40, the stored offsets
  // are 25, 20 and 16.
  std::int32_t end = offsetAt + 4;
  const auto op = static_cast<std::uint8_t>(Code()[static_cast<std::size_t>(offsetAt - 1)]);
  if (op == opCondGoto || op == opCondNotGoto) {
    // kind byte, u32, and for kinds 2 and 3 another u32; constants never appear here
    const auto kind = static_cast<std::uint8_t>(Code()[static_cast<std::size_t>(end)]);
    end += 5 + (kind >= OperandElement ? 4 : 0);
  }
  Patch32(offsetAt, static_cast<std::uint32_t>(CodePos() - end));
}

// For targets whose position is already known. CodePos() is read after the opcode, so adding 4
// gives the end of the instruction: opcode at 100, end at 105, target 50 stores -55. It suits only
// opcodes with no operand behind the offset, because such an operand would move the end.
void TPSPascalCompiler::EmitJumpTo(std::uint8_t opcode, std::int32_t target) {
  Emit8(opcode);
  Emit32(static_cast<std::uint32_t>(target - (CodePos() + 4)));
}

// ---- Temporaries ------------------------------------------------------------------------------

std::uint32_t TPSPascalCompiler::NewTemp(TPSType* type) {
  // The locals list mirrors the run-time stack: the entry added here and the opPushType below
  // belong together, and the entry's index is the temporary's number. Adding one without the other
  // would shift the number of each later temporary.
  type = Resolve(type);
  UseType(type);
  TPSProcVar& temp = proc_->locals.emplace_back();
  temp.type = type;
  temp.used = true;
  Emit8And32(opPushType, static_cast<std::uint32_t>(type->outputNumber));
  return static_cast<std::uint32_t>(proc_->locals.size() - 1);
}

// Drops the topmost temporary from the running stack and from the list at once. Temporaries can
// therefore only go in the reverse order of their creation.
void TPSPascalCompiler::ReleaseTemp() {
  Emit8(opPop);
  proc_->locals.pop_back();
}

// The usual way to clean up: a method notes TempCount() on entry and comes back to it here. Each
// release emits an opPop, so this must be called at a point in the code that the pushes also lead
// to.
void TPSPascalCompiler::ReleaseTempsTo(std::uint32_t count) {
  while (TempCount() > count) ReleaseTemp();
}

// Answers a fresh value object for an existing temporary. It reads the type from the locals list,
// so the number must belong to a temporary that has not been released.
TPSValuePtr TPSPascalCompiler::TempValue(std::uint32_t local) const {
  return std::make_unique<TPSValueVar>(TPSValueKind::AllocatedStackVar, local, proc_->locals[local].type);
}

// Folds globals, parameters and locals into one number range. Globals keep their number, parameter
// 0 becomes kStackBaseBias - 1 and parameter 1 becomes kStackBaseBias - 2, while local or
// temporary 0 becomes kStackBaseBias + 1. The bias itself is given to neither side.
std::uint32_t TPSPascalCompiler::VarNumber(const TPSValueVar& v) const {
  switch (v.kind) {
    case TPSValueKind::GlobalVar: return v.number;
    case TPSValueKind::ParamVar: return kStackBaseBias - 1 - v.number;
    default: return kStackBaseBias + 1 + v.number;
  }
}

// ---- Operands ---------------------------------------------------------------------------------

bool TPSPascalCompiler::WriteConstantOperand(const TPSConstValue& value) {
  // A constant operand is its kind, its type's output number and then the bare data. No general
  // length follows, so the number of bytes written below must be exactly what the base type
  // implies.
  TPSType* type = Resolve(value.type);
  UseType(type);
  Emit8And32(OperandConstant, static_cast<std::uint32_t>(type->outputNumber));
  auto raw = [&](const void* p, std::size_t n) { Code().append(static_cast<const char*>(p), n); };
  switch (type->BaseType()) {
    case btU8: case btS8: case btChar: Emit8(static_cast<std::uint8_t>(value.i)); break;
    case btU16: case btS16: case btWideChar: {
      const auto v = static_cast<std::uint16_t>(value.i);
      raw(&v, 2);
      break;
    }
    case btU32: case btS32: Emit32(static_cast<std::uint32_t>(value.i)); break;
    case btEnum: {
      // An enumeration takes the smallest size that holds its highest value: one, two or four
      // bytes. Copying only the first bytes of v gives the low part on a little-endian host.
      const BaseType stored = EnumStorageType(static_cast<TPSEnumType*>(type)->highValue);
      const std::uint64_t v = static_cast<std::uint64_t>(value.i);
      raw(&v, stored == btU8 ? 1 : stored == btU16 ? 2 : 4);
      break;
    }
    case btSingle: {
      const float f = static_cast<float>(value.f);
      raw(&f, 4);
      break;
    }
    case btDouble: {
      const double d = static_cast<double>(value.f);
      raw(&d, 8);
      break;
    }
    // Exactly ten bytes of the number are written, whatever padding the host type has behind them.
    case btExtended: raw(&value.f, 10); break;
    case btS64: case btCurrency: raw(&value.i, 8); break;
    case btString: case btPChar:
      Emit32(static_cast<std::uint32_t>(value.s.size()));
      Code() += value.s;
      break;
    case btWideString: case btUnicodeString:
      // The count is in 16-bit units and not in bytes: a text of three units is written as the
      // count 3 followed by six bytes.
      Emit32(static_cast<std::uint32_t>(value.ws.size()));
      for (char16_t u : value.ws) raw(&u, 2);
      break;
    case btProcPtr: Emit32(static_cast<std::uint32_t>(value.i)); break;
    // The bit bytes go out without a count. Their number was fixed by the set type's ByteSize()
    // when SetConstantFromArray filled them.
    case btSet: Code().append(value.set); break;
    default: return Fail(ecTypeMismatch);
  }
  return true;
}

// Expects a value that PrepareOperand has already brought into shape. Only the first selector is
// looked at, so a longer chain must have been replaced by a pointer temporary before.
bool TPSPascalCompiler::WriteOperand(const TPSValue& value) {
  if (value.kind == TPSValueKind::Data) return WriteConstantOperand(static_cast<const TPSValueData&>(value).data);
  if (!IsVariable(value)) return Fail(ecInternalError, "21");
  const auto& var = static_cast<const TPSValueVar&>(value);
  // Kind, variable number and the selector's number, written straight into the code.
  char* const bytes = Code().Room(9);
  char* end = Put32(bytes + 1, VarNumber(var));
  if (var.subs.empty()) {
    bytes[0] = static_cast<char>(OperandVariable);
  } else if (var.subs[0].constant) {
    bytes[0] = static_cast<char>(OperandElement);
    end = Put32(end, var.subs[0].number);
  } else {
    bytes[0] = static_cast<char>(OperandElementByVariable);
    end = Put32(end, VarNumber(static_cast<const TPSValueVar&>(*var.subs[0].index)));
  }
  Code().Added(static_cast<std::size_t>(end - bytes));
  return true;
}

// Makes any value one of the four operand kinds, through temporaries where needed. expected is
// the type the operand will be stored as (for "@" routines, nil and constructors), or none.
bool TPSPascalCompiler::PrepareOperand(TPSValuePtr& value, TPSType* expected) {
  // Success means that WriteOperand can write the value. Temporaries made here stay on the stack
  // because the operand refers to them; the caller releases them to its own mark once the
  // instruction is written.
  switch (value->kind) {
    case TPSValueKind::Data: return true;
    case TPSValueKind::GlobalVar:
    case TPSValueKind::LocalVar:
    case TPSValueKind::ParamVar:
    case TPSValueKind::AllocatedStackVar: {
      auto& var = static_cast<TPSValueVar&>(*value);
      if (var.subs.empty()) return true;
      if (var.subs.size() == 1 && var.subs[0].constant) return true;
      // An element operand has room for just one variable number as its index, so the index must
      // itself be a variable without selectors. Anything else, such as a[i + 1] or a[b[i]], takes
      // the pointer route below.
      if (var.subs.size() == 1 && IsVariable(*var.subs[0].index) &&
          static_cast<TPSValueVar&>(*var.subs[0].index).subs.empty() &&
          IsOrdinalIndex(BaseOf(TypeOf(*var.subs[0].index))))
        return true;
      // Reach the element through a Pointer temporary, one selector at a time.
      TPSType* finalType = var.Type();
      const std::uint32_t ptr = NewTemp(FindBaseType(btPointer));
      const std::uint32_t ptrVar = kStackBaseBias + 1 + ptr;
      Emit8(opSetPointer);
      Emit8(OperandVariable);
      Emit32(ptrVar);
      Emit8(OperandVariable);
      Emit32(VarNumber(var));
      // The pointer first refers to the whole variable and each selector moves it one level
      // inward. For a[i + 1].x it goes from a to a[i + 1], and then to the field x.
      for (auto& sub : var.subs) {
        if (sub.constant) {
          Emit8(opSetPointer);
          Emit8(OperandVariable);
          Emit32(ptrVar);
          Emit8(OperandElement);
          Emit32(ptrVar);
          Emit32(sub.number);
          continue;
        }
        const std::uint32_t idx = NewTemp(FindBaseType(btU32));
        TPSValuePtr idxValue = TempValue(idx);
        if (!WriteInto(*idxValue, std::move(sub.index))) return false;
        Emit8(opSetPointer);
        Emit8(OperandVariable);
        Emit32(ptrVar);
        Emit8(OperandElementByVariable);
        Emit32(ptrVar);
        Emit32(kStackBaseBias + 1 + idx);
        // The index is needed only until the pointer has moved. Releasing it at once keeps the
        // pointer on top of the stack for the next selector.
        ReleaseTemp();
      }
      value = std::make_unique<TPSValueVar>(TPSValueKind::AllocatedStackVar, ptr, finalType);
      return true;
    }
    // Nil has no type of its own and becomes a constant of the expected type: an empty text, or
    // procedure number 0 for a procedural type. Classes and interfaces are left to WriteClassNil.
    case TPSValueKind::Nil: {
      TPSType* type = Resolve(expected);
      const std::uint8_t bt = BaseOf(type);
      TPSConstValue empty;
      if (bt == btString || bt == btPChar) {
        empty.type = type;
      } else if (bt == btProcPtr) {
        empty.type = type;
        empty.i = 0;
      } else if (bt == btClass || bt == btInterface) {
        return WriteClassNil(value, type);
      } else {
        return Fail(ecTypeMismatch);
      }
      value = std::make_unique<TPSValueData>(std::move(empty));
      return true;
    }
    // A routine's address is its procedure number, held as a constant of the expected procedural
    // type. WriteConstantOperand then writes it as 32 bits.
    case TPSValueKind::ProcPtr: {
      TPSType* type = Resolve(expected);
      if (BaseOf(type) != btProcPtr) return Fail(ecTypeMismatch);
      TPSConstValue pointer;
      pointer.type = type;
      pointer.i = static_cast<TPSValueProcPtr&>(*value).procNo;
      value = std::make_unique<TPSValueData>(std::move(pointer));
      return true;
    }
    case TPSValueKind::Array: {
      TPSType* type = Resolve(expected);
      if (BaseOf(type) == btSet) {
        TPSConstValue set;
        if (!SetConstantFromArray(static_cast<TPSValueArray&>(*value), static_cast<TPSSetType*>(type), set))
          return false;
        value = std::make_unique<TPSValueData>(std::move(set));
        return true;
      }
      return BuildArrayTemp(value, type);
    }
    default: {
      TPSType* type = TypeOf(*value);
      if (!type) return Fail(ecTypeMismatch);
      // Calculations and calls end up here. The temporary is made before the value is computed, so
      // whatever the computation pushes lies above it and can be popped while the result stays.
      const std::uint32_t temp = NewTemp(type);
      TPSValuePtr tempValue = TempValue(temp);
      if (!WriteInto(*tempValue, std::move(value))) return false;
      value = std::move(tempValue);
      return true;
    }
  }
}

bool TPSPascalCompiler::SetConstantFromArray(TPSValueArray& array, TPSSetType* setType, TPSConstValue& out) {
  out.type = setType;
  // All bits start clear, so an empty constructor gives the empty set. Naming the same element
  // twice just sets its bit again.
  out.set.assign(setType->ByteSize(), 0);
  TPSType* element = Resolve(setType->setType);
  for (auto& item : array.items) {
    const bool isConstant = item->kind == TPSValueKind::Data;
    TPSType* itemType = isConstant ? Resolve(static_cast<TPSValueData&>(*item).data.type) : nullptr;
    const bool fits = isConstant && (itemType == element ||
                                     (IsIntegerType(element->BaseType()) && IsIntegerType(itemType->BaseType())));
    // An item that is not a constant counts as -1 and fails the range check together with real
    // negative values. The error is placed on the item itself rather than on the whole
    // constructor.
    const std::int64_t v = isConstant ? static_cast<TPSValueData&>(*item).data.i : -1;
    if (!fits || v < 0 || v > 255 || static_cast<std::uint64_t>(v) >= setType->BitSize()) {
      if (!registering_) MakeError("", ecTypeMismatch, "")->SetCustomPos(item->pos, item->row, item->col);
      return false;
    }
    // Eight elements share a byte, lowest bit first: element 10 sets bit 2 of byte 1, which is
    // 0x04.
    out.set[static_cast<std::size_t>(v / 8)] |= static_cast<std::uint8_t>(1u << (v % 8));
  }
  return true;
}

// "array of variant", declared from its text on first need like every open array type.
TPSType* TPSPascalCompiler::OpenArrayOfVariant() { return OpenArrayTypeFor(FindType("VARIANT")); }

// A constructor where no set is expected: a temporary dynamic array filled element by element.
bool TPSPascalCompiler::BuildArrayTemp(TPSValuePtr& value, TPSType* expected) {
  auto& array = static_cast<TPSValueArray&>(*value);
  TPSType* type = Resolve(expected);
  // Without an expected array type the constructor becomes an array of variant, which can take
  // items of mixed types.
  if (BaseOf(type) != btArray) type = OpenArrayOfVariant();
  TPSType* element = Resolve(static_cast<TPSArrayType*>(type)->elementType);
  const std::int32_t setLength = FindProc("SETARRAYLENGTH");
  if (setLength < 0) return Fail(ecUnknownIdentifier, "SetArrayLength");
  const std::uint32_t temp = NewTemp(type);
  // SetArrayLength takes the array and the length. Arguments are pushed last to first, so this
  // temporary is itself the second argument and the opPushVar below adds the first on top of it.
  const std::uint32_t count = NewTemp(FindBaseType(btS32));
  TPSConstValue n;
  n.type = FindBaseType(btS32);
  n.i = static_cast<std::int64_t>(array.items.size());
  Emit8(opAssign);
  WriteOperand(*TempValue(count));
  WriteConstantOperand(n);
  Emit8(opPushVar);
  WriteOperand(*TempValue(temp));
  Emit8(opCall);
  Emit32(static_cast<std::uint32_t>(setLength));
  // Removes the reference pushed by opPushVar. That push made no entry in the locals list, so it
  // is undone with a bare opPop; ReleaseTemp would also drop the entry of the count.
  Emit8(opPop);
  ReleaseTemp();  // the count
  for (std::size_t i = 0; i < array.items.size(); ++i) {
    const std::uint32_t mark = TempCount();
    TPSValuePtr item = std::move(array.items[i]);
    TPSType* itemType = TypeOf(*item);
    // A nested constructor skips this check because PrepareOperand builds it from the element type
    // it is given. Elements of type Pointer skip it as well and are stored with opSetCopyPointer
    // instead of an assignment.
    if (item->kind != TPSValueKind::Array && element->BaseType() != btPointer &&
        (!itemType || !IsCompatibleType(element, itemType, false)))
      return Fail(ecTypeMismatch);
    if (!PrepareOperand(item, element)) return false;
    Emit8(element->BaseType() == btPointer ? opSetCopyPointer : opAssign);
    Emit8(OperandElement);
    Emit32(kStackBaseBias + 1 + temp);
    Emit32(static_cast<std::uint32_t>(i));
    if (!WriteOperand(*item)) return false;
    // Drops what this item needed but keeps the array, which lies below the mark. The stack
    // therefore does not grow with the number of items.
    ReleaseTempsTo(mark);
  }
  value = TempValue(temp);
  return true;
}

// ---- Assignments and calculations -------------------------------------------------------------

// A second reference to a variable that is already an operand (no selectors, one constant
// selector, or one index variable).
TPSValuePtr TPSPascalCompiler::CopyOperand(const TPSValueVar& var) const {
  auto copy = std::make_unique<TPSValueVar>(var.kind, var.number, var.varType);
  for (const auto& s : var.subs) {
    TPSSubItem sub{s.constant, s.number, nullptr, s.type};
    // The cast holds only because an operand's index is a variable. A selector with a calculated
    // index must not be passed in.
    if (!s.constant) sub.index = CopyOperand(static_cast<const TPSValueVar&>(*s.index));
    copy->subs.push_back(std::move(sub));
  }
  copy->pos = var.pos;
  copy->row = var.row;
  copy->col = var.col;
  return copy;
}

// Tells whether computing value would read var, looking through indexes, operands, arguments and
// items. Selectors are ignored on purpose: a[2] counts as reading a[1]. That errs on the careful
// side and costs at most an extra temporary.
bool TPSPascalCompiler::ReadsVariable(const TPSValue& value, const TPSValueVar& var) const {
  switch (value.kind) {
    case TPSValueKind::GlobalVar:
    case TPSValueKind::LocalVar:
    case TPSValueKind::ParamVar:
    case TPSValueKind::AllocatedStackVar: {
      const auto& v = static_cast<const TPSValueVar&>(value);
      if (v.kind == var.kind && v.number == var.number) return true;
      for (const auto& s : v.subs)
        if (!s.constant && ReadsVariable(*s.index, var)) return true;
      return false;
    }
    case TPSValueKind::UnOp: return ReadsVariable(*static_cast<const TPSUnValueOp&>(value).operand, var);
    case TPSValueKind::BinOp: {
      const auto& b = static_cast<const TPSBinValueOp&>(value);
      return ReadsVariable(*b.left, var) || ReadsVariable(*b.right, var);
    }
    case TPSValueKind::ProcNo:
    case TPSValueKind::ProcVal: {
      const auto& c = static_cast<const TPSValueCall&>(value);
      for (const auto& p : c.params)
        if (p.value && ReadsVariable(*p.value, var)) return true;
      return c.procPtr && ReadsVariable(*c.procPtr, var);
    }
    case TPSValueKind::Array:
      for (const auto& i : static_cast<const TPSValueArray&>(value).items)
        if (ReadsVariable(*i, var)) return true;
      return false;
    default: return false;
  }
}

namespace {

// True only when both surely name the same place. Two selectors with a variable index count as
// different even if the index is the same variable, because only constant numbers are compared.
bool SameVariable(const TPSValue& a, const TPSValue& b) {
  if (!IsVariable(a) || !IsVariable(b)) return false;
  const auto& x = static_cast<const TPSValueVar&>(a);
  const auto& y = static_cast<const TPSValueVar&>(b);
  if (x.kind != y.kind || x.number != y.number || x.subs.size() != y.subs.size()) return false;
  for (std::size_t i = 0; i < x.subs.size(); ++i)
    if (!x.subs[i].constant || !y.subs[i].constant || x.subs[i].number != y.subs[i].number) return false;
  return true;
}

}  // namespace

// dest := src, where dest is already an operand and src has been checked against its type.
bool TPSPascalCompiler::WriteInto(TPSValue& dest, TPSValuePtr src) {
  // Assigning a variable to itself needs no code. WriteCalculation counts on this: for x := x + 1,
  // loading the left side into x emits nothing and only the addition is left.
  if (SameVariable(dest, *src)) return true;
  const std::uint32_t mark = TempCount();
  switch (src->kind) {
    case TPSValueKind::ProcNo:
    case TPSValueKind::ProcVal:
      return WriteCall(static_cast<TPSValueCall&>(*src), &dest);
    case TPSValueKind::BinOp: {
      // A calculation that does not read the destination is computed right into it; the
      // destination as the left operand itself is fine, it is where the calculation starts.
      auto& calc = static_cast<TPSBinValueOp&>(*src);
      if (!IsVariable(dest)) return WriteCalculation(dest, calc);
      const auto& var = static_cast<TPSValueVar&>(dest);
      const bool leftIsDest = calc.op < otGreaterEqual && SameVariable(dest, *calc.left);
      // In x := 1 + x, storing 1 in x first would destroy the value the right side still needs.
      // Such a calculation leaves the switch, and PrepareOperand computes it in a temporary before
      // it is assigned.
      if (!ReadsVariable(*calc.right, var) && (leftIsDest || !ReadsVariable(*calc.left, var)))
        return WriteCalculation(dest, calc);
      break;
    }
    case TPSValueKind::UnOp: {
      auto& un = static_cast<TPSUnValueOp&>(*src);
      TPSType* target = Resolve(un.type);
      // A cast to a character type goes through a temporary of that type, so that dest receives a
      // character and not the cast's operand in its former type. Other casts just write their
      // operand into dest.
      if (un.op == uoCast && (target->BaseType() == btChar || target->BaseType() == btWideChar) &&
          TypesDiffer(TypeOf(dest), target)) {
        const std::uint32_t temp = NewTemp(target);
        TPSValuePtr tempValue = TempValue(temp);
        if (!WriteInto(*tempValue, std::move(un.operand))) return false;
        Emit8(opAssign);
        if (!WriteOperand(dest) || !WriteOperand(*tempValue)) return false;
        ReleaseTempsTo(mark);
        return true;
      }
      // Negation and not work in place: x := -y becomes x := y followed by opMinus on x.
      if (!WriteInto(dest, std::move(un.operand))) return false;
      if (un.op == uoNot) {
        // The destination's type decides between logical and bitwise not, which give different
        // results for the same stored number.
        Emit8(IsBoolean(Resolve(TypeOf(dest))) ? opBoolNot : opIntNot);
        return WriteOperand(dest);
      }
      if (un.op == uoNeg) {
        Emit8(opMinus);
        return WriteOperand(dest);
      }
      return true;
    }
    default: break;
  }
  if (!PrepareOperand(src, TypeOf(dest))) return false;
  Emit8(opAssign);
  if (!WriteOperand(dest) || !WriteOperand(*src)) return false;
  ReleaseTempsTo(mark);
  return true;
}

bool TPSPascalCompiler::WriteAssignment(TPSValuePtr dest, TPSValuePtr src) {
  TPSType* destType = TypeOf(*dest);
  TPSType* srcType = TypeOf(*src);
  const std::uint8_t db = BaseOf(destType);
  bool ok;
  // Constructors, nil and routine addresses take their type from the destination, so each is
  // checked by the kinds of destination it can become. A routine must also match the procedural
  // type's declaration. Everything else goes through the ordinary compatibility check.
  switch (src->kind) {
    case TPSValueKind::Array: ok = db == btSet || db == btArray || IsVariantType(db); break;
    case TPSValueKind::Nil: ok = db == btClass || db == btInterface || db == btProcPtr || db == btString || db == btPChar; break;
    case TPSValueKind::ProcPtr:
      ok = db == btProcPtr &&
           static_cast<TPSInternalProcedure*>(ProcAt(static_cast<TPSValueProcPtr&>(*src).procNo))
               ->decl.Same(static_cast<TPSProceduralType*>(Resolve(destType))->decl);
      break;
    default: ok = srcType && IsCompatibleType(destType, srcType, false);
  }
  if (!ok) return Fail(ecTypeMismatch);
  const std::uint32_t mark = TempCount();
  // The destination is prepared first, so that its temporaries lie below the source's.
  if (!PrepareOperand(dest, nullptr)) return false;
  if (!WriteInto(*dest, std::move(src))) return false;
  ReleaseTempsTo(mark);
  return true;
}

bool TPSPascalCompiler::WriteCalculation(TPSValue& dest, TPSBinValueOp& calc) {
  const std::uint32_t mark = TempCount();
  // Comparisons are a single instruction with a separate destination, so both sides are prepared
  // as operands first. Nil borrows its type from the other side, since it has none to offer.
  if (calc.op >= otGreaterEqual) {
    TPSValuePtr left = std::move(calc.left), right = std::move(calc.right);
    TPSType* lt = TypeOf(*left);
    TPSType* rt = TypeOf(*right);
    TPSType* setType = BaseOf(lt) == btSet ? lt : BaseOf(rt) == btSet ? rt : nullptr;
    if (!PrepareOperand(left, left->kind == TPSValueKind::Nil ? rt : setType)) return false;
    if (!PrepareOperand(right, right->kind == TPSValueKind::Nil ? lt : (calc.op == otIn ? nullptr : setType)))
      return false;
    Emit8(opCompare);
    Emit8(CompareOpFor(calc.op));
    if (!WriteOperand(dest) || !WriteOperand(*left) || !WriteOperand(*right)) return false;
    ReleaseTempsTo(mark);
    return true;
  }
  // The calculation runs in its own type and only the result is converted, by the final
  // assignment. The nested call finds equal types and so goes no further than one level.
  if (TypesDiffer(calc.type, TypeOf(dest))) {
    const std::uint32_t temp = NewTemp(calc.type);
    TPSValuePtr tempValue = TempValue(temp);
    if (!WriteCalculation(*tempValue, calc)) return false;
    Emit8(opAssign);
    if (!WriteOperand(dest) || !WriteOperand(*tempValue)) return false;
    ReleaseTempsTo(mark);
    return true;
  }
  TPSType* setType = BaseOf(calc.type) == btSet ? calc.type : nullptr;
  if (calc.left->kind == TPSValueKind::Array && setType) {
    if (!PrepareOperand(calc.left, setType)) return false;
  }
  // From here on dest holds the left side, and opCalc combines it with the right side in place.
  // This is why WriteInto must make sure that the right side does not read dest.
  if (!WriteInto(dest, std::move(calc.left))) return false;
  std::int32_t skip = -1;
  if (BooleanShortCircuit && (calc.op == otAnd || calc.op == otOr) && IsBoolean(Resolve(calc.type))) {
    // When dest already decides the result, the right side is skipped: a false left side ends an
    // "and", a true one ends an "or". The tested operand is written behind the offset, in the
    // layout PatchJumpHere expects.
    skip = EmitJump(calc.op == otAnd ? opCondNotGoto : opCondGoto);
    if (!WriteOperand(dest)) return false;
  }
  TPSValuePtr right = std::move(calc.right);
  if (!PrepareOperand(right, setType)) return false;
  Emit8(opCalc);
  // Except for otIntDiv, the operator's number is written unchanged as the calculation code, so
  // the two numberings must stay in step.
  Emit8(calc.op == otIntDiv ? std::uint8_t{calcDiv} : calc.op);
  if (!WriteOperand(dest) || !WriteOperand(*right)) return false;
  // The pops must come before the jump's target. A skipped right side never pushed its
  // temporaries, so popping them behind the target would take away stack entries that belong to
  // others.
  ReleaseTempsTo(mark);
  if (skip >= 0) PatchJumpHere(skip);
  return true;
}

// ---- Calls ------------------------------------------------------------------------------------

bool TPSPascalCompiler::WriteCall(TPSValueCall& call, TPSValue* dest) {
  const std::uint32_t mark = TempCount();
  TPSValuePtr storage;
  if (call.resultType) {
    // With equal types the routine writes its result straight into dest. Otherwise the result gets
    // a temporary below the arguments, which is converted into dest after they are gone.
    if (dest && IsVariable(*dest) && Resolve(TypeOf(*dest)) == Resolve(call.resultType)) {
      storage = CopyOperand(static_cast<TPSValueVar&>(*dest));
    } else {
      storage = TempValue(NewTemp(call.resultType));
    }
  }
  if (call.kind == TPSValueKind::ProcVal && !PrepareOperand(call.procPtr, nullptr)) return false;
  // The result temporary and anything needed to reach the procedure variable lie below this mark,
  // so they outlive the arguments.
  const std::uint32_t argsMark = TempCount();
  std::vector<std::pair<TPSValuePtr, std::uint32_t>> copyBack;  // argument, open array temporary
  // Arguments are pushed from the last to the first, which leaves the first one on top.
  for (std::size_t i = call.params.size(); i-- > 0;) {
    TPSParameter& p = call.params[i];
    TPSType* expected = Resolve(p.expectedType);
    if (p.mode == TPSParameterDecl::pmIn) {
      // A btPChar parameter is passed in a string temporary, so the text has a holder on the stack
      // for the length of the call.
      TPSType* tempType = BaseOf(expected) == btPChar ? FindBaseType(btString) : expected;
      if (p.value->kind == TPSValueKind::Array && BaseOf(expected) == btArray) {
        // The constructor becomes a dynamic array of the parameter's type, left on the stack.
        if (!BuildArrayTemp(p.value, expected)) return false;
        continue;
      }
      const std::uint32_t temp = NewTemp(tempType);
      TPSValuePtr tempValue = TempValue(temp);
      if (!WriteInto(*tempValue, std::move(p.value))) return false;
      continue;
    }
    const std::uint32_t pointer = NewTemp(FindBaseType(btPointer));
    if (expected->Name().rfind("!OPENARRAY", 0) == 0) {
      // The callee works on a copy, written back to the argument after the call.
      if (IsVariable(*p.value)) {
        bool plain = true;
        for (const auto& sub : static_cast<TPSValueVar&>(*p.value).subs) plain = plain && sub.constant;
        // TempCount() is the number the next NewTemp will give, and so names the array made just
        // below. Only constant selectors qualify, since CopyOperand cannot duplicate an index that
        // is a calculation.
        if (plain) copyBack.emplace_back(CopyOperand(static_cast<TPSValueVar&>(*p.value)), TempCount());
      }
      const std::uint32_t array = NewTemp(expected);
      TPSValuePtr arrayValue = TempValue(array);
      if (!WriteInto(*arrayValue, std::move(p.value))) return false;
      Emit8(opSetPointer);
      WriteOperand(*TempValue(pointer));
      WriteOperand(*arrayValue);
      continue;
    }
    // Temporaries that reach the argument go again before the next argument, so that the
    // arguments lie next to each other on the stack.
    const std::uint32_t inner = TempCount();
    if (!PrepareOperand(p.value, expected)) return false;
    Emit8(opSetPointer);
    WriteOperand(*TempValue(pointer));
    if (!WriteOperand(*p.value)) return false;
    ReleaseTempsTo(inner);
  }
  // The result reference goes on last, above all arguments. It has no entry in the locals list,
  // which is why a bare opPop removes it after the call.
  if (storage) {
    if (!PrepareOperand(storage, nullptr)) return false;
    Emit8(opPushVar);
    if (!WriteOperand(*storage)) return false;
  }
  if (call.kind == TPSValueKind::ProcVal) {
    Emit8(opCallVar);
    if (!WriteOperand(*call.procPtr)) return false;
  } else {
    Emit8(opCall);
    Emit32(call.procNo);
  }
  if (storage) Emit8(opPop);
  // This must happen while the array temporaries still exist, so it comes before the release to
  // argsMark.
  for (auto& [argument, array] : copyBack) {
    const std::uint32_t inner = TempCount();
    if (!PrepareOperand(argument, nullptr)) return false;
    Emit8(opAssign);
    if (!WriteOperand(*argument) || !WriteOperand(*TempValue(array))) return false;
    ReleaseTempsTo(inner);
  }
  ReleaseTempsTo(argsMark);
  // A storage number at or above the mark means that the result sits in a temporary made by this
  // call and still has to reach dest. Without a dest the result is simply dropped by the release
  // below.
  if (storage && dest && storage->kind == TPSValueKind::AllocatedStackVar &&
      static_cast<TPSValueVar&>(*storage).number >= mark && !SameVariable(*storage, *dest)) {
    Emit8(opAssign);
    if (!WriteOperand(*dest) || !WriteOperand(*storage)) return false;
  }
  ReleaseTempsTo(mark);
  return true;
}

}  // namespace brn
