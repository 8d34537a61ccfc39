#pragma once
// The value tree of one expression: what the parser builds and the emitter writes as operands and
// instructions. Every value remembers where it was read, for messages.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/compiler/compile_types.h"
#include "platform/rtl/block_pool.h"

namespace brn {

class TPSValue;
using TPSValuePtr = std::unique_ptr<TPSValue>;

enum class TPSValueKind : std::uint8_t {
  GlobalVar, LocalVar, ParamVar, AllocatedStackVar,
  Data, Nil, ProcPtr, ProcNo, ProcVal, Array, UnOp, BinOp,
};

class TPSValue {
 public:
  explicit TPSValue(TPSValueKind kind) : kind(kind) {}
  virtual ~TPSValue() = default;
  TPSValue(const TPSValue&) = delete;
  TPSValue& operator=(const TPSValue&) = delete;
  // Values come from the pool of small blocks (platform/rtl/block_pool.h); the size is the whole
  // object's.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  const TPSValueKind kind;
  std::int32_t pos = 0, row = 0, col = 0;
};

// A selector after a variable: a constant field number or index, or an index given by a value.
struct TPSSubItem {
  bool constant = true;
  std::uint32_t number = 0;  // constant selectors
  TPSValuePtr index;         // computed selectors
  TPSType* type = nullptr;   // the type reached by the selection
};

// Global, local and parameter variables and hidden temporaries, with their selectors.
class TPSValueVar : public TPSValue {
 public:
  TPSValueVar(TPSValueKind kind, std::uint32_t number, TPSType* type) : TPSValue(kind), number(number), varType(type) {}
  std::uint32_t number;   // table index, local index or parameter number
  TPSType* varType;       // the variable's own type
  std::vector<TPSSubItem> subs;
  TPSType* Type() const { return subs.empty() ? varType : subs.back().type; }
  bool IsPlain() const { return subs.empty(); }
};

class TPSValueData : public TPSValue {
 public:
  // An empty constant, for a literal to be read into in place.
  TPSValueData() : TPSValue(TPSValueKind::Data) {}
  explicit TPSValueData(const TPSConstValue& value) : TPSValue(TPSValueKind::Data), data(value) {}
  explicit TPSValueData(TPSConstValue&& value) : TPSValue(TPSValueKind::Data), data(std::move(value)) {}
  TPSConstValue data;
};

class TPSValueNil : public TPSValue {
 public:
  TPSValueNil() : TPSValue(TPSValueKind::Nil) {}
};

// "@" and a script routine.
class TPSValueProcPtr : public TPSValue {
 public:
  explicit TPSValueProcPtr(std::uint32_t procNo) : TPSValue(TPSValueKind::ProcPtr), procNo(procNo) {}
  std::uint32_t procNo;
};

struct TPSParameter {
  TPSValuePtr value;
  TPSType* expectedType = nullptr;  // after untyped and AnyString parameters took the argument's
  std::uint8_t mode = TPSParameterDecl::pmIn;
};

// A call of a procedure by number, or through a procedure pointer.
class TPSValueCall : public TPSValue {
 public:
  explicit TPSValueCall(TPSValueKind kind) : TPSValue(kind) {}
  std::vector<TPSParameter> params;
  TPSType* resultType = nullptr;
  std::uint32_t procNo = 0;  // ProcNo
  TPSValuePtr procPtr;       // ProcVal: the procedure-pointer value
};

// "[" e {"," e} "]": a set or an array constructor.
class TPSValueArray : public TPSValue {
 public:
  TPSValueArray() : TPSValue(TPSValueKind::Array) {}
  std::vector<TPSValuePtr> items;
};

enum TPSUnOperator : std::uint8_t { uoNot = 0, uoNeg = 1, uoCast = 2 };

class TPSUnValueOp : public TPSValue {
 public:
  TPSUnValueOp(std::uint8_t op, TPSValuePtr operand, TPSType* type)
      : TPSValue(TPSValueKind::UnOp), op(op), operand(std::move(operand)), type(type) {}
  std::uint8_t op;
  TPSValuePtr operand;
  TPSType* type;
};

class TPSBinValueOp : public TPSValue {
 public:
  TPSBinValueOp(std::uint8_t op, TPSValuePtr left, TPSValuePtr right, TPSType* type)
      : TPSValue(TPSValueKind::BinOp), op(op), left(std::move(left)), right(std::move(right)), type(type) {}
  std::uint8_t op;
  TPSValuePtr left, right;
  TPSType* type;
};

// Values are made and dropped by the hundred thousand, a few of them alive at a time: their blocks
// come from the pool of small blocks.
inline void* TPSValue::operator new(std::size_t size) { return block_pool::Take(size); }

inline void TPSValue::operator delete(void* p, std::size_t size) noexcept { block_pool::Give(p, size); }

inline bool IsVariable(const TPSValue& v) {
  return v.kind == TPSValueKind::GlobalVar || v.kind == TPSValueKind::LocalVar || v.kind == TPSValueKind::ParamVar ||
         v.kind == TPSValueKind::AllocatedStackVar;
}

}  // namespace brn
