/*
 * Turns container tables back into the byte layout that ReadContainer accepts. One ByteWriter
 * collects header, types, procedures and variables in that order, and the code blocks follow at
 * the end. Because a procedure entry precedes its block, WriteProc leaves zeros for offset and
 * length and returns their position, and WriteContainer patches them once the block is placed.
 * Apart from an assertion on external names the tables are not checked, so numbers, sizes and
 * version have to be consistent beforehand.
 */
#include "engine/util/container_writer.h"

#include <cassert>

#include "engine/util/opcodes.h"

namespace brn {
namespace {

class ByteWriter {
 public:
  void Reserve(std::size_t size) { out_.reserve(size); }
  void U8(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void U32(std::uint32_t value) {
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 24)};
    out_.append(bytes, sizeof bytes);
  }
  void Bytes(std::string_view bytes) { out_.append(bytes); }
  // A u32 length followed by the bytes.
  void Text(std::string_view bytes) {
    U32(static_cast<std::uint32_t>(bytes.size()));
    Bytes(bytes);
  }
  // Overwrites four bytes that must already exist, so `at` + 4 may not exceed Size(). A position
  // is used, not a pointer, because the string may move as it grows.
  void PatchU32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<char>(value >> (8 * i));
  }
  std::size_t Size() const { return out_.size(); }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

void WriteAttributes(ByteWriter& out, const std::vector<Attribute>& attributes,
                     const std::vector<TypeEntry>& types) {
  out.U32(static_cast<std::uint32_t>(attributes.size()));
  for (const Attribute& attribute : attributes) {
    out.Text(attribute.name);
    out.U32(static_cast<std::uint32_t>(attribute.values.size()));
    for (const AttributeValue& value : attribute.values) {
      out.U32(value.type);
      const ValueEncoding encoding =
          value.type < types.size() ? TypeFormatOf(types[value.type].base).attribute : ValueEncoding::None;
      if (encoding == ValueEncoding::Text8) {
        out.Text(value.data);
      } else if (encoding == ValueEncoding::Text16) {
        // The length word counts 2-byte units: 10 bytes of data are stored as 5.
        out.U32(static_cast<std::uint32_t>(value.data.size() / 2));
        out.Bytes(value.data);
      } else {
        // No length is stored here, so the data must have exactly the size that ReadAttributeValue
        // derives from the type; otherwise the fields behind it would be read from the wrong
        // place.
        out.Bytes(value.data);
      }
    }
  }
}

void WriteType(ByteWriter& out, const TypeEntry& type, const ContainerTables& tables) {
  out.U8(static_cast<std::uint8_t>((type.base & kBaseTypeMask) | (type.exported ? kTypeExported : 0)));
  switch (TypeFormatOf(type.base).payload) {
    case TypePayload::None:
      break;
    case TypePayload::Fields:
      out.U32(static_cast<std::uint32_t>(type.fieldTypes.size()));
      for (std::uint32_t field : type.fieldTypes) out.U32(field);
      break;
    case TypePayload::Element:
      out.U32(type.elementType);
      break;
    case TypePayload::Decl:
      out.Text(type.paramDecl);
      break;
    case TypePayload::StaticArray:
      out.U32(type.elementType);
      out.U32(type.elementCount);
      out.U32(static_cast<std::uint32_t>(type.startOffset));
      break;
    case TypePayload::Bits:
      out.U32(type.bitSize);
      break;
    case TypePayload::ClassName:
      out.Text(type.className);
      break;
    case TypePayload::Guid:
      out.Bytes(std::string_view(reinterpret_cast<const char*>(type.guid.data()), type.guid.size()));
      break;
  }
  if (type.exported) out.Text(type.exportName);
  // From this version on the list is written even when empty, as a count of 0, because ReadType
  // expects the count word.
  if (tables.formatVersion >= kTypeAttributesVersion) WriteAttributes(out, type.attributes, tables.types);
}

// Writes one procedure entry; answers the position of the code offset placeholder of an internal
// procedure.
std::size_t WriteProc(ByteWriter& out, const ProcEntry& proc, const ContainerTables& tables) {
  // Either sign is enough: a filled list is written even if the flag was not set, and a set flag
  // preserves an empty list.
  const bool attributes = proc.hasAttributes || !proc.attributes.empty();
  const std::uint8_t attributeFlag = attributes ? kProcHasAttributes : 0;
  std::size_t placeholder = 0;
  if (proc.external) {
    // The length goes into a single byte. A name of 300 characters would be stored with length 44,
    // and the remaining 256 would be read as the next fields.
    assert(proc.name.size() <= kMaxExternalNameLength);
    out.U8(kProcExternal | (proc.hasDecl ? kProcHasDecl : 0) | attributeFlag);
    out.U8(static_cast<std::uint8_t>(proc.name.size()));
    out.Bytes(proc.name);
    if (proc.hasDecl) out.Text(proc.decl);
  } else {
    out.U8((proc.hasExport ? kProcHasExport : 0) | attributeFlag);
    // Marks two adjacent words, the offset and behind it the length. External procedures have
    // neither and return 0, which WriteContainer does not use.
    placeholder = out.Size();
    out.U32(0);
    out.U32(0);
    if (proc.hasExport) {
      out.Text(proc.exportName);
      out.Text(proc.exportDecl);
    }
  }
  if (attributes) WriteAttributes(out, proc.attributes, tables.types);
  return placeholder;
}

// A size the container seldom passes: the code blocks, the texts of the procedure entries and a
// few numbers per entry. It only saves the string's regrowth; a larger container still grows.
std::size_t ExpectedSize(const ContainerTables& tables) {
  std::size_t size = 64 + 16 * (tables.types.size() + tables.vars.size());
  for (const ProcEntry& proc : tables.procs)
    size += 32 + proc.codeBlock.size() + proc.name.size() + proc.decl.size() + proc.exportName.size() +
            proc.exportDecl.size();
  return size;
}

}  // namespace

std::string WriteContainer(const ContainerTables& tables) {
  ByteWriter out;
  out.Reserve(ExpectedSize(tables));
  out.U32(kContainerMagic);
  out.U32(tables.formatVersion);
  out.U32(static_cast<std::uint32_t>(tables.types.size()));
  out.U32(static_cast<std::uint32_t>(tables.procs.size()));
  out.U32(static_cast<std::uint32_t>(tables.vars.size()));
  out.U32(tables.mainProcNo);
  out.U32(tables.reserved);

  for (const TypeEntry& type : tables.types) WriteType(out, type, tables);

  std::vector<std::size_t> placeholders(tables.procs.size());
  for (std::size_t i = 0; i < tables.procs.size(); ++i) placeholders[i] = WriteProc(out, tables.procs[i], tables);

  for (const VarEntry& var : tables.vars) {
    out.U32(var.type);
    out.U8(var.exported ? kVarExported : 0);
    if (var.exported) out.Text(var.exportName);
  }

  for (std::size_t i = 0; i < tables.procs.size(); ++i) {
    const ProcEntry& proc = tables.procs[i];
    if (proc.external) continue;
    const std::size_t offset = out.Size();
    // ReadInternal refuses a block of length 0, so a procedure without code gets a single opRet
    // byte and the length 1.
    if (proc.codeBlock.empty()) {
      out.U8(opRet);
    } else {
      out.Bytes(proc.codeBlock);
    }
    // The offset counts from the start of the container, and the length is what has been appended
    // since it was taken.
    out.PatchU32(placeholders[i], static_cast<std::uint32_t>(offset));
    out.PatchU32(placeholders[i] + 4, static_cast<std::uint32_t>(out.Size() - offset));
  }
  return out.Take();
}

}  // namespace brn
