#pragma once
// The compile-time model: types, variables, constants, parameter lists and procedures, as the
// compiler keeps them in its symbol tables during one compilation.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/base_types.h"
#include "engine/util/name_hash.h"

namespace brn {

class TPSType;

// Attributes attached to types and routines; no attribute type is ever registered here, so the
// list stays empty, but the objects carry one like the format expects.
struct TPSAttributes {};

// A name as the symbol tables keep it: upper-cased, with its hash, and the spelling as written.
struct TPSName {
  TPSName() = default;
  explicit TPSName(std::string_view written)
      : writtenName(written), name(UpperName(written)), nameHash(NameHash(written)) {}
  std::string writtenName;
  std::string name;
  std::uint32_t nameHash = 0;
};

class TPSType {
 public:
  explicit TPSType(std::uint8_t baseType) : baseType_(baseType) {}
  virtual ~TPSType() = default;
  TPSType(const TPSType&) = delete;
  TPSType& operator=(const TPSType&) = delete;

  // A plain type serves every base type that needs no extra fields.
  virtual bool IsPlain() const { return true; }

  std::uint8_t BaseType() const { return baseType_; }
  void SetBaseType(std::uint8_t bt) { baseType_ = bt; }
  const std::string& Name() const { return name_.name; }
  const std::string& WrittenName() const { return name_.writtenName; }
  std::uint32_t NameHash() const { return name_.nameHash; }
  void SetName(std::string_view written) { name_ = TPSName(written); }

  std::int32_t declPos = -1, declRow = 0, declCol = 0;
  bool used = false;
  bool exportName = false;
  std::int32_t outputNumber = -1;
  TPSAttributes attributes;

 private:
  TPSName name_;
  std::uint8_t baseType_;
};

struct TPSRecordFieldTypeDef {
  TPSName name;
  TPSType* type = nullptr;
};

class TPSRecordType : public TPSType {
 public:
  TPSRecordType() : TPSType(btRecord) {}
  bool IsPlain() const override { return false; }
  const TPSRecordFieldTypeDef* FindField(std::string_view upperName) const;
  std::vector<TPSRecordFieldTypeDef> fields;
};

class TPSArrayType : public TPSType {
 public:
  explicit TPSArrayType(std::uint8_t bt = btArray) : TPSType(bt) {}
  bool IsPlain() const override { return false; }
  TPSType* elementType = nullptr;
};

class TPSStaticArrayType : public TPSArrayType {
 public:
  TPSStaticArrayType() : TPSArrayType(btStaticArray) {}
  std::int32_t startOffset = 0;
  std::uint32_t length = 0;
};

class TPSSetType : public TPSType {
 public:
  TPSSetType() : TPSType(btSet) {}
  bool IsPlain() const override { return false; }
  // 256 for sets of U8 and Char, the highest value plus 1 for an enumeration.
  std::uint32_t BitSize() const;
  std::uint32_t ByteSize() const { return (BitSize() + 7) / 8; }
  TPSType* setType = nullptr;
};

class TPSEnumType : public TPSType {
 public:
  TPSEnumType() : TPSType(btEnum) {}
  bool IsPlain() const override { return false; }
  std::uint32_t highValue = 0;
};

struct TPSParameterDecl {
  enum Mode : std::uint8_t { pmIn = 0, pmOut = 1, pmInOut = 2 };
  TPSName name;
  std::uint8_t mode = pmIn;
  TPSType* type = nullptr;  // none: an untyped parameter that takes the argument's type
  std::int32_t declPos = -1, declRow = 0, declCol = 0;
};

struct TPSParametersDecl {
  TPSType* result = nullptr;
  std::vector<TPSParameterDecl> params;
  // Same count, same result type and, position by position, the same mode and type.
  bool Same(const TPSParametersDecl& other) const;
  // The native declaration: 1 or 0 for a result, then 1 (by reference) or 0 per parameter.
  std::string NativeDecl() const;
};

class TPSProceduralType : public TPSType {
 public:
  TPSProceduralType() : TPSType(btProcPtr) {}
  bool IsPlain() const override { return false; }
  TPSParametersDecl decl;
};

class TPSTypeLink : public TPSType {
 public:
  TPSTypeLink() : TPSType(btAlias) {}
  bool IsPlain() const override { return false; }
  TPSType* linkType = nullptr;  // resolved, never itself an alias
};

// The type an alias stands for; any other type itself.
inline TPSType* Resolve(TPSType* t) {
  return t && t->BaseType() == btAlias ? static_cast<TPSTypeLink*>(t)->linkType : t;
}
// The base type behind aliases; 0 for no type.
inline std::uint8_t BaseOf(TPSType* t) { return t ? Resolve(t)->BaseType() : 0; }

class TPSVariantType : public TPSType {
 public:
  explicit TPSVariantType(std::uint8_t bt = btVariant) : TPSType(bt) {}
  bool IsPlain() const override { return false; }
};

// Operators of expressions, in the order the parser assigns them.
enum TPSBinOperatorType : std::uint8_t {
  otAdd, otSub, otMul, otDiv, otMod, otShl, otShr, otAnd, otOr, otXor, otAs, otIntDiv,
  otGreaterEqual, otLessEqual, otGreater, otLess, otEqual, otNotEqual, otIs, otIn,
};

// A constant value: its type and the payload that belongs to the type's base type, and where in
// the source it was read.
struct TPSConstValue {
  TPSType* type = nullptr;
  std::int32_t pos = 0, row = 0, col = 0;
  std::int64_t i = 0;        // integer kinds, enumerations, Char and WideChar codes, Currency x 10000
  long double f = 0;         // Single, Double, Extended
  std::string s;             // String, PChar
  std::u16string ws;         // WideString, UnicodeString
  std::vector<std::uint8_t> set;  // Set bytes
};

struct TPSConstant {
  TPSName name;
  std::int32_t declPos = -1, declRow = 0, declCol = 0;
  std::unique_ptr<TPSConstValue> value;

  // Setters the host uses after registering a constant; they raise EPSCompilerException.
  void SetInt(std::int64_t v);
  void SetUInt(std::uint32_t v) { SetInt(v); }
  void SetString(std::string_view v);
};

struct TPSVar {
  TPSName name;
  TPSType* type = nullptr;
  bool used = false;
  std::string exportName;  // empty when not exported
  std::int32_t declRow = 0, declPos = -1, declCol = 0;
  bool storeAsPointer = false;
};

struct TPSProcVar {
  TPSName name;
  TPSType* type = nullptr;
  bool used = false;
  std::int32_t declPos = -1, declRow = 0, declCol = 0;
};

// A native function declared by the host or the built-ins.
struct TPSRegProc {
  TPSName name;
  TPSParametersDecl decl;
  bool exportName = false;
  std::string nativeDecl;
};

class TPSInternalProcedure;

class TPSProcedure {
 public:
  virtual ~TPSProcedure() = default;
  // The name the procedure is found by: its own, or its native function's.
  virtual const std::string& Name() const = 0;
  // The script routine this is, or null for a native function; a virtual call costs less than a
  // dynamic_cast where calls are compiled.
  virtual TPSInternalProcedure* AsInternal() noexcept { return nullptr; }
  TPSAttributes attributes;
};

struct TPSLabel {
  std::int32_t position = -1;  // code position, -1 until set
  std::string name;
};

struct TPSPendingGoto {
  std::int32_t position = 0;
  std::uint32_t labelIndex = 0;
};

class TPSInternalProcedure : public TPSProcedure {
 public:
  const std::string& Name() const override { return name.name; }
  TPSInternalProcedure* AsInternal() noexcept override { return this; }
  bool forwarded = false;
  std::string code;
  TPSName name;
  TPSParametersDecl decl;
  std::vector<TPSProcVar> locals;
  std::uint32_t outputOffset = 0;
  bool resultUsed = false;
  std::vector<TPSLabel> labels;
  std::vector<TPSPendingGoto> gotos;
  std::int32_t declRow = 0, declPos = -1, declCol = 0;
};

class TPSExternalProcedure : public TPSProcedure {
 public:
  explicit TPSExternalProcedure(TPSRegProc* proc) : regProc(proc) {}
  const std::string& Name() const override { return regProc->name.name; }
  TPSRegProc* regProc;
};

}  // namespace brn
