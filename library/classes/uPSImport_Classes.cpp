/*
 * Passes the plugin's two switches on to the declaring and the binding half of the classes
 * library, so that what the compiler declares and what the importer binds follow the same
 * settings.
 */
#include "library/classes/uPSImport_Classes.h"

#include "host/uPSComponent.h"
#include "library/classes/classes_bind.h"

namespace brn {

void TPSImport_Classes::CompileImport1(TPSScript& sender) {
  if (TPSPascalCompiler* compiler = sender.Comp().Compiler()) DeclareClassesLibrary(*compiler, EnableStreams, EnableClasses);
}

void TPSImport_Classes::ExecImport1(TPSScript& /*sender*/, TPSRuntimeClassImporter& x) {
  BindClassesLibrary(x, EnableStreams, EnableClasses);
}

void BindClassesLibrary(TPSRuntimeClassImporter& x, bool enableStreams, bool enableClasses) {
  classes_binding::BindRootClasses(x);
  // Without enableClasses the stream switch has no effect: only the root classes are bound.
  if (!enableClasses) return;
  if (enableStreams) classes_binding::BindStreams(x);
  classes_binding::BindStrings(x, enableStreams);
  classes_binding::BindBits(x);
  classes_binding::BindParser(x);
  classes_binding::BindCollections(x);
}

}  // namespace brn
