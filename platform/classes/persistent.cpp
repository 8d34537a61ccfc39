/*
 * Copies state by asking twice: the target's Assign passes the request to the source's AssignTo,
 * which raises unless a derived class overrides it.
 */
#include "platform/classes/persistent.h"

#include "platform/classes/class_errors.h"

namespace brn {

const TClass& TPersistent::StaticClass() {
  static const TClass cls("TPersistent", &TObject::StaticClass(), [] { return new TPersistent; });
  return cls;
}

void TPersistent::Assign(TPersistent* source) {
  if (source) {
    source->AssignTo(*this);
    return;
  }
  throw EConvertError("Cannot assign a nil to a " + ClassName());
}

// Here this object is the source, so its class comes first in the message.
void TPersistent::AssignTo(TPersistent& dest) {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
}

}  // namespace brn
