#pragma once
// The compiled script container: its constants, how each base type is stored in it, and the plain
// tables a container holds. The compiler fills these tables and the container writer turns them
// into bytes; the container reader turns bytes back into them for the executor and the
// disassembler.
//
// Layout: a 28-byte header (magic "KVOR", format version, type, procedure and variable counts, main
// procedure number, a reserved word), then the type entries, the procedure entries, the variable
// entries, and the code blocks of the internal procedures, which procedure entries locate by
// absolute offset and length. Every multi-byte integer is little-endian.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/util/base_types.h"

namespace brn {

inline constexpr std::uint32_t kContainerMagic = 0x524F564Bu;  // the bytes "KVOR"
inline constexpr std::uint32_t kFormatVersion = 23;           // what the writer writes
inline constexpr std::uint32_t kMinFormatVersion = 12;        // oldest version the reader takes
inline constexpr std::uint32_t kMaxFormatVersion = 23;
// From this version on, every type entry ends with an attribute list.
inline constexpr std::uint32_t kTypeAttributesVersion = 21;
inline constexpr std::uint32_t kHeaderSize = 28;
inline constexpr std::uint32_t kNoMainProc = 0xFFFFFFFFu;

// Type entries: bit 7 of the code byte announces an export name.
inline constexpr std::uint8_t kTypeExported = 0x80;
inline constexpr std::uint8_t kBaseTypeMask = 0x7F;
// Procedure entry flags.
inline constexpr std::uint8_t kProcExternal = 1;
inline constexpr std::uint8_t kProcHasDecl = 2;    // external: a declaration follows the name
inline constexpr std::uint8_t kProcHasExport = 2;  // internal: export name and declaration follow
inline constexpr std::uint8_t kProcHasAttributes = 4;
// Variable entry flags.
inline constexpr std::uint8_t kVarExported = 1;

// Limits of the encoding, each forced by a field width or by the loader's checks.
inline constexpr std::uint32_t kMaxExternalNameLength = 255;       // u8 length
inline constexpr std::uint32_t kMaxShortTextLength = 255;          // ProcPtr declaration, class name
inline constexpr std::uint32_t kMaxExportNameLength = 0x40000000u;  // export names and declarations
inline constexpr std::uint32_t kMaxStaticArrayCount = 0x1FFFFFFFu;
inline constexpr std::uint32_t kMaxSetBits = 256;
// The largest storage size of one value of a type; a bigger type fails the load with erOutOfMemory.
inline constexpr std::uint64_t kMaxTypeSize = 256u * 1024 * 1024;
// The code blocks one load copies may add up to this many bytes, more fails the load with
// erOutOfMemory. Compiled scripts never come near it: only procedure entries that share their
// code bytes can make the copies outgrow the container.
inline constexpr std::uint64_t kMaxLoadedCodeBytes = 256u * 1024 * 1024;

// Variable numbers in operands: below kFirstStackVar a global variable; otherwise the stack item
// (frame base + v - kStackBaseBias), so kStackBaseBias + 1 is the first local variable and
// kStackBaseBias - 1 the last item pushed before the call.
inline constexpr std::uint32_t kFirstStackVar = 0x40000000u;
inline constexpr std::uint32_t kStackBaseBias = 0x60000000u;

// ---- How base types are stored ----

enum class TypeEntryUse : std::uint8_t { Stored, Rejected, CompileTime };

// What follows the code byte of a type entry.
enum class TypePayload : std::uint8_t {
  None,
  Fields,       // u32 n (at least 1), n u32 field type numbers (earlier types)
  Element,      // u32 element type number (an earlier type)
  Decl,         // u32 length (below 256), NativeDecl bytes
  StaticArray,  // u32 element type (earlier), u32 count (below 0x20000000), s32 low bound
  Bits,         // u32 number of bits (at most 256)
  ClassName,    // u32 length (below 256), class name
  Guid,         // 16 bytes
};

// How a value of a type is encoded in code and in attribute lists.
enum class ValueEncoding : std::uint8_t {
  None,      // not allowed
  Fixed1,
  Fixed2,
  Fixed4,
  Fixed8,
  Fixed10,
  Text8,     // u32 length, then the bytes
  Text16,    // u32 length in code units, then 2 bytes per code unit
  ProcNo,    // u32 procedure number
  SetBytes,  // the set's byte size, from its type
};

// How the disassembler prints a constant.
enum class ConstantText : std::uint8_t {
  None, Unsigned, Signed, Int64, Float, Quoted, WideQuoted, CharCode, ProcNo
};

struct TypeFormat {
  TypeEntryUse entry = TypeEntryUse::Rejected;
  std::uint32_t size = 0;
  TypePayload payload = TypePayload::None;
  ValueEncoding constant = ValueEncoding::None;
  ValueEncoding attribute = ValueEncoding::None;
  ConstantText shown = ConstantText::None;
};

// The row of a base type code; codes without a row answer Rejected and None everywhere.
const TypeFormat& TypeFormatOf(std::uint8_t code) noexcept;

// The storage type of an enumeration whose highest value is `highestValue`: "U8" up to 255, "U16"
// up to 65535, "U32" above. The compiler maps enumeration types and enumeration-typed attribute
// values by this rule before it fills the tables; "Type" (130) and code 27 become "U32", and a
// class that was only named ("ExtClass", 131) becomes its declared class type.
constexpr BaseType EnumStorageType(std::uint64_t highestValue) noexcept {
  return highestValue <= 0xFF ? btU8 : highestValue <= 0xFFFF ? btU16 : btU32;
}

// ---- The plain tables ----

// One attribute value: the number of its type and its bytes. For Text8 and Text16 encodings
// `data` holds the characters (2 bytes per code unit, little-endian) without the length word;
// otherwise the encoded bytes themselves.
struct AttributeValue {
  std::uint32_t type = 0;
  std::string data;
  friend bool operator==(const AttributeValue&, const AttributeValue&) = default;
};

struct Attribute {
  std::string name;
  std::vector<AttributeValue> values;
  friend bool operator==(const Attribute&, const Attribute&) = default;
};

struct TypeEntry {
  BaseType base = btU8;                 // a Stored base type
  bool exported = false;                // bit 7: an export name follows (it may be empty)
  std::string exportName;
  std::vector<std::uint32_t> fieldTypes;  // Record
  std::uint32_t elementType = 0;          // Array, StaticArray
  std::uint32_t elementCount = 0;         // StaticArray
  std::int32_t startOffset = 0;           // StaticArray: the low bound, kept but never applied
  std::uint32_t bitSize = 0;              // Set
  std::string paramDecl;                  // ProcPtr: the procedure type's NativeDecl
  std::string className;                  // Class
  std::array<std::uint8_t, 16> guid{};    // Interface: 32-bit, 16-bit, 16-bit, 8 bytes, little-endian
  std::vector<Attribute> attributes;      // written from format version 21 on
  // Storage size of one value, filled by the reader (the writer ignores it).
  std::uint32_t realSize = 0;
  friend bool operator==(const TypeEntry&, const TypeEntry&) = default;
};

// A procedure: external (bound to a native routine by the executor) or internal (bytecode).
//
// A NativeDecl is one byte 1 when the routine returns a value, else 0, then one byte per parameter:
// 1 by reference ("var", "out"), 0 by value. An external procedure with an empty name is a special
// import: its declaration starts with a kind word and a colon ("class:", "intf:", "dll:").
//
// An ExportDecl is text: the result type number in decimal or "-1", then per parameter a blank,
// "@" (by value) or "!" (by reference) and the parameter's type number, e.g. "6 @10 !6".
struct ProcEntry {
  bool external = false;
  // External procedures.
  std::string name;  // upper case, at most 255 bytes, may be empty
  bool hasDecl = false;
  std::string decl;
  // Internal procedures.
  std::string codeBlock;  // the writer writes an empty one as a lone RET
  bool hasExport = false;
  std::string exportName;  // upper case
  std::string exportDecl;
  // Both.
  bool hasAttributes = false;  // flag bit 2; also set by the writer when `attributes` is not empty
  std::vector<Attribute> attributes;
  friend bool operator==(const ProcEntry&, const ProcEntry&) = default;
};

// A parameter of an ExportDecl.
struct ExportParam {
  bool byRef;
  std::uint32_t type;
};

// Reads an ExportDecl into its result type (-1 for none) and its parameters; false when it is not
// one.
bool ParseExportDecl(std::string_view decl, std::int64_t& result, std::vector<ExportParam>& params);

struct VarEntry {
  std::uint32_t type = 0;
  bool exported = false;
  std::string exportName;  // upper case
  friend bool operator==(const VarEntry&, const VarEntry&) = default;
};

// The header as stored.
struct ContainerHeader {
  std::uint32_t magic = kContainerMagic;
  std::uint32_t formatVersion = kFormatVersion;
  std::uint32_t typeCount = 0;
  std::uint32_t procCount = 0;
  std::uint32_t varCount = 0;
  std::uint32_t mainProcNo = kNoMainProc;
  std::uint32_t reserved = 0;
};

// A whole container. Types, procedures and variables are numbered from 0 in table order; the
// header's counts are the sizes of the three tables.
struct ContainerTables {
  std::uint32_t formatVersion = kFormatVersion;
  std::uint32_t mainProcNo = kNoMainProc;
  std::uint32_t reserved = 0;
  std::vector<TypeEntry> types;
  std::vector<ProcEntry> procs;
  std::vector<VarEntry> vars;
  friend bool operator==(const ContainerTables&, const ContainerTables&) = default;
};

}  // namespace brn
