#pragma once
// The compile-time model of native classes: TPSCompileTimeClass with its methods, constructors and
// properties, and the class type that names it. Scripts cannot declare classes; the host registers
// them, and every member access compiles to a call of a "class:" import procedure made on first
// use (one per member and direction, cached in the item).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/compiler/compile_types.h"

namespace brn {

class TPSPascalCompiler;
class TPSCompileTimeClass;

// A type of base type "Class": its class.
class TPSClassType : public TPSType {
 public:
  TPSClassType() : TPSType(btClass) {}
  bool IsPlain() const override { return false; }
  TPSCompileTimeClass* cls = nullptr;
};

// The compile-time model of an interface (the executor has its own TPSInterface: a reference).
class TPSCompileTimeInterface;

// A type of base type "Interface": its interface.
class TPSInterfaceType : public TPSType {
 public:
  TPSInterfaceType() : TPSType(btInterface) {}
  bool IsPlain() const override { return false; }
  TPSCompileTimeInterface* intf = nullptr;
};

struct TPSInterfaceMethod {
  TPSName name;  // empty for a placeholder slot
  std::uint8_t callingConvention = 0;
  TPSParametersDecl decl;
  TPSCompileTimeInterface* owner = nullptr;
  std::int32_t procNo = -1;
  std::unique_ptr<TPSRegProc> import;
};

// An interface: its GUID and method slots; slots of the ancestors come first.
class TPSCompileTimeInterface {
 public:
  TPSCompileTimeInterface(TPSPascalCompiler& compiler, TPSInterfaceType* type, TPSCompileTimeInterface* parent)
      : compiler(&compiler), interfaceType(type), parent(parent), name(type->WrittenName()) {}
  TPSPascalCompiler* compiler;
  TPSInterfaceType* interfaceType;
  TPSCompileTimeInterface* parent;
  std::array<std::uint8_t, 16> guid{};
  std::vector<std::unique_ptr<TPSInterfaceMethod>> methods;
  TPSName name;
  std::int32_t castProcNo = -1, nilProcNo = -1;

  // Parses a method declaration (extended grammar) and appends it; false when it does not parse.
  bool RegisterMethod(std::string_view decl, std::uint8_t callingConvention);
  // Appends an unnamed slot that scripts cannot call.
  void RegisterDummyMethod();
  // The slot of a method: its index here plus the methods of all ancestors.
  std::uint32_t SlotOf(const TPSInterfaceMethod& method) const;
  // A method by upper-case name, newest first, then up the parent chain.
  TPSInterfaceMethod* FindMethod(std::string_view upperName) const;
  bool IsA(const TPSCompileTimeInterface* ancestor) const;
};

class TPSClassItem {
 public:
  enum Kind : std::uint8_t { ciMethod, ciConstructor, ciProperty };
  // Property access modes.
  enum Access : std::uint8_t { iptRW = 0, iptR = 1, iptW = 2 };
  TPSClassItem(TPSCompileTimeClass* owner, Kind kind, std::string_view written)
      : owner(owner), kind(kind), name(written) {}

  TPSCompileTimeClass* owner;
  Kind kind;
  TPSName name;
  // Methods: the declaration; properties: the property type as result, the index parameters.
  TPSParametersDecl decl;
  std::uint8_t access = iptRW;
  // Import procedures, -1 until first needed (methods use procNo).
  std::int32_t procNo = -1, readProcNo = -1, writeProcNo = -1;
  // The native function records of the imports (owned here; their names stay empty).
  std::vector<std::unique_ptr<TPSRegProc>> imports;
};

class TPSCompileTimeClass {
 public:
  TPSCompileTimeClass(TPSPascalCompiler& compiler, TPSClassType* type, TPSCompileTimeClass* parent)
      : parent(parent), name(type->WrittenName()), classType(type), compiler(&compiler) {}

  TPSCompileTimeClass* parent;
  TPSName name;
  std::vector<std::unique_ptr<TPSClassItem>> items;
  std::int32_t defaultProperty = -1;  // index in items
  bool abstract = false;
  std::int32_t castProcNo = -1, nilProcNo = -1;
  TPSClassType* classType;
  TPSPascalCompiler* compiler;

  // Parses a method or constructor declaration (extended grammar); false when it does not parse.
  bool RegisterMethod(std::string_view decl);
  // typeList: the property type, then one type per index parameter, separated by single blanks.
  // A property naming an unknown type is not added (answers false).
  bool RegisterProperty(std::string_view name, std::string_view typeList, std::uint8_t access);
  // Raises EPSCompilerException: "Unknown Property", "Not a property", "Not an array property".
  void SetDefaultPropertyName(std::string_view name);

  // A member by upper-case name, newest first, then up the parent chain; null when none.
  TPSClassItem* FindItem(std::string_view upperName) const;
  // The default property here or in an ancestor; null when none.
  TPSClassItem* DefaultProperty() const;
  // True when this class is `ancestor` or derives from it.
  bool IsA(const TPSCompileTimeClass* ancestor) const;
};

}  // namespace brn
