#pragma once
// The disassembler: a compiled script as the text of the editor's "Decompilation Output" window.
// Three sections, each line ended by CR LF:
//
//   [TYPES]
//   Type [0]: U8
//   Type [1]: String Export: TEXT
//   [VARS]
//   Var [0]: 1 String TEXT
//   [PROCS]
//   Proc [0]: External Decl: \01\00 WRITELN
//   Proc [1] Export: !MAIN -1
//    [0] PUSH GlobalVar[0] // 1
//    ...
//
// Every external procedure counts as bound, so any script can be shown without the host's native
// functions. The container is read by the same reader as the executor's load; a container the
// reader refuses gives no text.
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/util/compiled_format.h"

namespace brn {

// Bounds on what a hostile container can make the text cost. Past either bound the disassembly
// fails like a container that cannot be read. Record type names nest, so a few bytes of type
// table can describe a name of any length.
struct DisassemblyLimits {
  std::size_t maxTypeNameLength = std::size_t{1} << 20;
  std::size_t maxTextLength = std::size_t{256} << 20;
};

// Reads `data` and writes its disassembly into `text`. Answers false, with `text` empty, when the
// container cannot be read or the text would pass a limit.
bool Disassemble(std::string_view data, std::string& text, const DisassemblyLimits& limits = {});

// The disassembly of tables that are already read.
bool DisassembleTables(const ContainerTables& tables, std::string& text, const DisassemblyLimits& limits = {});

// Text in Pascal literal style: runs of characters from code 32 up between single quotes (a quote
// doubled), each character below 32 as "#" and its decimal code outside the quotes; "''" when
// empty. "a", line feed, "b" gives 'a'#10'b'.
std::string QuotedText(std::string_view text);

// A declaration byte by byte: "\\" for a backslash, the character itself from 32 to 128, otherwise
// "\" and two upper-case hexadecimal digits. The bytes 1, 0, 1 give \01\00\01.
std::string EscapedDecl(std::string_view decl);

}  // namespace brn
