/*
 * Compares, measures and encodes the compile-time model, and lets the host fill in constants.
 * Names are matched by hash first and then by their upper-case text. Parameter lists are compared
 * by type identity and turned into the byte form that import texts carry. The constant setters
 * need a value whose type is already set, since its base type picks the payload field that is
 * written.
 */
#include "engine/compiler/compile_types.h"

#include <cmath>

#include "engine/compiler/messages.h"
#include "engine/util/tokenizer.h"

namespace brn {

const TPSRecordFieldTypeDef* TPSRecordType::FindField(std::string_view upperName) const {
  const std::uint32_t hash = brn::NameHash(upperName);
  for (const auto& f : fields)
    if (f.name.nameHash == hash && f.name.name == upperName) return &f;
  return nullptr;
}

// An enumeration with highValue 2 needs 3 bits and so 1 byte; a set without an element type counts
// as 256 bits.
std::uint32_t TPSSetType::BitSize() const {
  if (setType && setType->BaseType() == btEnum) return static_cast<const TPSEnumType*>(setType)->highValue + 1;
  return 256;
}

bool TPSParametersDecl::Same(const TPSParametersDecl& other) const {
  if (params.size() != other.params.size() || result != other.result) return false;
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i].mode != other.params[i].mode || params[i].type != other.params[i].type) return false;
  return true;
}

// Out and in-out parameters both count as by reference: a function with one value and one var
// parameter gives the bytes 1, 0, 1.
std::string TPSParametersDecl::NativeDecl() const {
  std::string decl(1, result ? '\1' : '\0');
  for (const auto& p : params) decl += p.mode == TPSParameterDecl::pmIn ? '\0' : '\1';
  return decl;
}

namespace {

[[noreturn]] void Raise(std::string_view text) { throw EPSCompilerException(std::string(text)); }

}  // namespace

// Values are cut to the width of the type without a range check: 300 in a U8 constant becomes 44.
// Currency is stored times 10000, so 3 becomes 30000.
void TPSConstant::SetInt(std::int64_t v) {
  if (!value || !value->type) Raise(compiler_exception_text::kConstantValueNotAssigned);
  TPSConstValue& c = *value;
  switch (c.type->BaseType()) {
    case btU8: c.i = static_cast<std::uint8_t>(v); break;
    case btS8: c.i = static_cast<std::int8_t>(v); break;
    case btU16: c.i = static_cast<std::uint16_t>(v); break;
    case btS16: c.i = static_cast<std::int16_t>(v); break;
    case btU32: case btEnum: c.i = static_cast<std::uint32_t>(v); break;
    case btS32: c.i = static_cast<std::int32_t>(v); break;
    case btS64: c.i = v; break;
    case btSingle: c.f = static_cast<float>(v); break;
    case btDouble: c.f = static_cast<double>(v); break;
    case btExtended: c.f = static_cast<long double>(v); break;
    case btCurrency: c.i = static_cast<std::int64_t>(std::llround(static_cast<long double>(v) * 10000)); break;
    default: Raise(compiler_exception_text::kConstantValueMismatch);
  }
}

void TPSConstant::SetString(std::string_view v) {
  if (!value || !value->type) Raise(compiler_exception_text::kConstantValueNotAssigned);
  TPSConstValue& c = *value;
  switch (c.type->BaseType()) {
    case btString: c.s = std::string(v); break;
    // Takes the first byte; the unsigned cast keeps codes above 127 positive. An empty text gives
    // code 0.
    case btChar: c.i = v.empty() ? 0 : static_cast<unsigned char>(v[0]); break;
    case btWideString:
    case btUnicodeString: c.ws = DecodeUtf8(v); break;
    case btWideChar: {
      const std::u16string wide = DecodeUtf8(v);
      c.i = wide.empty() ? 0 : wide[0];
      break;
    }
    default: Raise(compiler_exception_text::kConstantValueMismatch);
  }
}

}  // namespace brn
