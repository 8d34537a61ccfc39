#pragma once
// TPSImport_Classes, the plugin that gives scripts the root classes (TObject, TPersistent,
// TComponent) and, with EnableClasses, the string lists, bits, parser and collections; with
// EnableStreams also the stream classes and the stream members of the string lists. It declares
// them while the compiler reads the SYSTEM unit (CompileImport1) and binds them in the class
// importer before a compiled script is loaded (ExecImport1).
#include "host/uPSPlugin.h"

namespace brn {

class TPSPascalCompiler;

class TPSImport_Classes : public TPSPlugin {
 public:
  explicit TPSImport_Classes(std::string name = "PSImport_Classes1") : TPSPlugin(std::move(name)) {}

  bool EnableStreams = true;
  bool EnableClasses = true;

  void CompileImport1(TPSScript& sender) override;
  void ExecImport1(TPSScript& sender, TPSRuntimeClassImporter& x) override;
};

// The two halves of the plugin, for hosts that drive them without a facade.
void DeclareClassesLibrary(TPSPascalCompiler& c, bool enableStreams, bool enableClasses);
void BindClassesLibrary(TPSRuntimeClassImporter& x, bool enableStreams, bool enableClasses);

}  // namespace brn
