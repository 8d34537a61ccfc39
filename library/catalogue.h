#pragma once
// The script library's catalogue: the 74 native functions scripts may call, with the declaration
// text the compiler reads for each, in registration order, and the nine integer constants.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brn {

class NativeCall;
class TPSScript;
class ScriptCompilerPort;

using CatalogueRoutine = bool (*)(NativeCall& call);

struct CatalogueEntry {
  const char* name;
  const char* declaration;     // passed to the compiler verbatim
  CatalogueRoutine routine;    // null while the function is not part of this build
};

struct CatalogueConstant {
  const char* name;
  std::int32_t value;
};

std::span<const CatalogueEntry> Catalogue();
std::span<const CatalogueConstant> CatalogueConstants();

// What a declaration text says about the call: a result or not, and how many parameters.
struct DeclarationShape {
  bool hasResult = false;
  std::uint32_t paramCount = 0;
};
DeclarationShape ShapeOf(std::string_view declaration);

// Registers every entry that has a routine, in table order, while the script compiles. TColor is
// declared as an Integer first when no plugin declared it. An entry whose declaration names a type
// that is not declared (its plugin is not there) is left out; nothing else is reported. Answers
// the names registered.
std::vector<std::string> RegisterCatalogue(TPSScript& script);
// Adds the constants, in table order.
void RegisterCatalogueConstants(ScriptCompilerPort& compiler);

}  // namespace brn
