#pragma once
// TPSImport_DateUtils, the date and time plugin: declares the type TDateTime (a named Double, days
// since 1899-12-30) and the date and time functions while the SYSTEM unit is declared, and binds
// each function to the run-time library's routine of the same name when the executor is prepared.
#include <string>

#include "host/uPSPlugin.h"

namespace brn {

class TPSImport_DateUtils : public TPSPlugin {
 public:
  explicit TPSImport_DateUtils(std::string name = "PSImport_DateUtils1") : TPSPlugin(std::move(name)) {}

  void CompOnUses(TPSScript& sender) override;
  void ExecOnUses(TPSScript& sender) override;
};

}  // namespace brn
