#pragma once
// The exception classes of the native object model. Each carries the message a script sees when a
// native method fails: the call bridge turns any of them into a script exception with that text.
#include <string>

#include "platform/rtl/exception.h"

namespace brn {

#define BRN_EXCEPTION_CLASS(Name, Base)            \
  class Name : public Base {                       \
   public:                                         \
    explicit Name(const std::string& message) : Base(message) {} \
  }

BRN_EXCEPTION_CLASS(EConvertError, Exception);      // Assign between unrelated classes
BRN_EXCEPTION_CLASS(EListError, Exception);         // list indexes, sorted-list rules
BRN_EXCEPTION_CLASS(EStringListError, EListError);  // duplicates in a string list
BRN_EXCEPTION_CLASS(EBitsError, Exception);         // bit indexes
BRN_EXCEPTION_CLASS(EComponentError, Exception);    // component names
BRN_EXCEPTION_CLASS(EStreamError, Exception);       // streams in general
BRN_EXCEPTION_CLASS(EFCreateError, EStreamError);   // a file that cannot be created
BRN_EXCEPTION_CLASS(EFOpenError, EStreamError);     // a file that cannot be opened
BRN_EXCEPTION_CLASS(EReadError, EStreamError);      // fewer bytes than asked for
BRN_EXCEPTION_CLASS(EWriteError, EStreamError);     // a write that did not complete
BRN_EXCEPTION_CLASS(EResNotFound, EStreamError);    // program resources (none on this platform)
BRN_EXCEPTION_CLASS(EParserError, Exception);       // the component-text tokenizer

#undef BRN_EXCEPTION_CLASS

}  // namespace brn
