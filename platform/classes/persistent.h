#pragma once
// TPersistent: an object whose state can be copied from another object with Assign.
#include "platform/classes/object_handles.h"

namespace brn {

class TPersistent : public TObject {
 public:
  static const TClass& StaticClass();
  const TClass& ClassType() const override { return StaticClass(); }

  // Copies the state of source into this object. A class that knows no way to take the source's
  // state asks the source (AssignTo); when neither knows, raises EConvertError
  // "Cannot assign a <source class> to a <this class>" (source nil: "nil").
  virtual void Assign(TPersistent* source);

 protected:
  virtual void AssignTo(TPersistent& dest);
};

}  // namespace brn
