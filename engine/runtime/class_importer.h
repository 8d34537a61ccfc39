#pragma once
// TPSRuntimeClassImporter binds native classes to the class imports of a loaded script. A facade
// makes a fresh, empty one for every compilation; plugins fill it.
namespace brn {

class TPSRuntimeClassImporter {
 public:
  virtual ~TPSRuntimeClassImporter() = default;
};

}  // namespace brn
