#pragma once
// The container writer: plain tables to the bytes of a compiled script.
#include <string>

#include "engine/util/compiled_format.h"

namespace brn {

// The container for `tables`: the header (counts from the table sizes), the type entries (bit 7
// when `exported`; an attribute list each from format version 21 on), the procedure entries, the
// variable entries, then the code blocks of the internal procedures in table order, an empty one
// as a lone RET.
//
// The tables must be encodable, which the compiler guarantees: Stored base types only, external
// names of at most 255 bytes, field and element numbers of earlier types. The writer checks none
// of this; the reader does.
std::string WriteContainer(const ContainerTables& tables);

}  // namespace brn
