#pragma once
// The executor's tables of assignment, arithmetic, comparison and the in-place operations, for
// every kind pair. Each answers ErNoError or the error to raise; conversion readers may throw
// Exception("Type Mismatch") and variant operations VariantError, which the dispatch loop maps.
#include <cstdint>

#include "engine/runtime/values.h"
#include "engine/util/exec_errors.h"
#include "engine/util/opcodes.h"

namespace brn {

class TPSExec;

struct OpContext {
  StorageBudget* budget = nullptr;
  const TPSTypeRec* variantType = nullptr;
};

TKVException AssignValue(const OpContext& ctx, void* dest, const TPSTypeRec* destType, const void* source,
                         const TPSTypeRec* sourceType);
TKVException CalcValue(const OpContext& ctx, std::uint8_t op, void* dest, const TPSTypeRec* destType,
                       const void* source, const TPSTypeRec* sourceType);
// Sets `result`; codes above 5 (membership, class test) included.
TKVException CompareValues(const OpContext& ctx, std::uint8_t op, const void* left, const TPSTypeRec* leftType,
                           const void* right, const TPSTypeRec* rightType, bool& result);
// Writes a Boolean into an ordinal or variant destination.
TKVException StoreBoolean(void* dest, const TPSTypeRec* destType, bool value);

TKVException BoolNotValue(void* data, const TPSTypeRec* type);
TKVException MinusValue(void* data, const TPSTypeRec* type);
TKVException IntNotValue(void* data, const TPSTypeRec* type);
TKVException IncDecValue(void* data, const TPSTypeRec* type, std::int64_t delta);
// The value of an ordinal of 8 to 32 bits as the condition of a jump or SETFLAG; false for other
// kinds.
bool OrdinalTruth(const void* data, const TPSTypeRec* type, bool& truth) noexcept;

}  // namespace brn
