#pragma once
// TKVException: the executor's error codes, also declared to scripts, and their texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace brn {

enum TKVException : std::uint8_t {
#define BRN_EXEC_ERROR(code, Name, text, param) Name = code,
#include "engine/util/exec_errors.def"
};

// The name of a code as scripts see it ("erCannotImport"); empty for a byte that is no code.
std::string_view ErrorName(TKVException code) noexcept;

// The text of an error with its parameter, e.g. "Cannot Import FOO"; "Unknown error" for a byte
// that is no code.
std::string ErrorToText(TKVException code, std::string_view param);

}  // namespace brn
