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
  // Values come from a pool of freed blocks (below and value_pool.cpp); the size is the whole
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

// The pool of expression values. A compilation makes and drops values by the hundred thousand, a
// few of them alive at a time, so freed blocks are kept on a list per 16-byte size class and per
// thread, and handed out again. Taking and giving back a block are inline: the lists are trivial
// thread-local data, reached without an initialisation check. Sanitizer builds use the heap
// directly, so that a value used after its release is still caught.
namespace value_pool {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooled = false;
#else
inline constexpr bool kPooled = true;
#endif
inline constexpr std::size_t kGrain = 16;
inline constexpr std::size_t kClasses = 16;  // blocks of up to 256 bytes are kept

struct FreeBlock {
  FreeBlock* next;
};
inline thread_local FreeBlock* freeLists[kClasses] = {};
inline thread_local bool closed = false;  // the thread has ended and its lists are emptied

constexpr std::size_t ClassOf(std::size_t size) { return (size + kGrain - 1) / kGrain - 1; }

// A block from the heap, of its class's whole size; the first one also arranges that the lists
// are emptied when the thread ends.
void* TakeNew(std::size_t size);

}  // namespace value_pool

inline void* TPSValue::operator new(std::size_t size) {
  using namespace value_pool;
  const std::size_t c = ClassOf(size);
  if (kPooled && c < kClasses && freeLists[c]) return std::exchange(freeLists[c], freeLists[c]->next);
  return TakeNew(size);
}

inline void TPSValue::operator delete(void* p, std::size_t size) noexcept {
  using namespace value_pool;
  const std::size_t c = ClassOf(size);
  if (!kPooled || c >= kClasses || closed) {
    ::operator delete(p);
    return;
  }
  freeLists[c] = new (p) FreeBlock{freeLists[c]};
}

inline bool IsVariable(const TPSValue& v) {
  return v.kind == TPSValueKind::GlobalVar || v.kind == TPSValueKind::LocalVar || v.kind == TPSValueKind::ParamVar ||
         v.kind == TPSValueKind::AllocatedStackVar;
}

}  // namespace brn
