#pragma once
// The catalogue's string-list functions: splitting a text into a list, listing files into one,
// and removing duplicates, appending and reversing. Lists arrive as object handles of the script's
// TStringList objects.
#include <cstdint>

namespace brn {

class NativeCall;
class TStrings;

// The string list held by parameter i. False after raising the script's error for a parameter that
// holds no object (erNullPointerException, unless nilAllowed: then true with list null), a freed
// object or an object that is no string list (ErTypeMismatch).
bool StringListParam(NativeCall& call, std::uint32_t i, TStrings*& list, bool nilAllowed = false);

// Catalogue routines.
bool Native_lstParse(NativeCall& call);
bool Native_fileList(NativeCall& call);
bool Native_listDelDuplicates(NativeCall& call);
bool Native_listAppend(NativeCall& call);
bool Native_listReverse(NativeCall& call);

}  // namespace brn
