#pragma once
// Test natives that golden scripts of one area need beyond Print and PrintInt, registered by the
// name of the script's folder ("classes": the test classes of the class importer).
#include <string>

namespace brn {
class TfrmRuntime;
}

namespace brn_golden {

void RegisterAreaNatives(const std::string& area, brn::TfrmRuntime& host);

// "library_classes": function TestTempFolder: String, a new empty folder (ending in "/") that is
// removed with everything in it when the driver ends.
void RegisterLibraryClassesNatives(brn::TfrmRuntime& host);

}  // namespace brn_golden
