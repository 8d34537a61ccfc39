// The compiler's output stage: the symbol tables of a finished compilation as a container.
#include "engine/compiler/uPSCompiler.h"
#include "engine/util/container_writer.h"

namespace brn {
namespace {

// The index of a type in the output's type table. Links are resolved first, so an alias gives the
// number of the type it stands for. The type must have been used before, or its number means
// nothing here.
std::uint32_t Number(TPSType* t) { return static_cast<std::uint32_t>(Resolve(t)->outputNumber); }

// The base type a compile-time type is stored as.
BaseType StoredBaseType(const TPSType& t) {
  // The stored form of an enumeration is chosen by its highest value, not by btEnum itself.
  switch (t.BaseType()) {
    case btEnum: return EnumStorageType(static_cast<const TPSEnumType&>(t).highValue);
    case btType:
    case btNotificationVariant: return btU32;
    default: return static_cast<BaseType>(t.BaseType());
  }
}

}  // namespace

bool TPSPascalCompiler::WriteOutput() {
  ContainerTables tables;
  tables.mainProcNo = 0;  // the main block "!MAIN" is always procedure 0

  // Everything the tables refer to is used first, so that the type numbers are final.
  std::vector<std::string> exportDecls(ProcCount());
  // Index i stays the procedure number; an external procedure leaves its string empty.
  for (std::size_t i = 0; i < ProcCount(); ++i)
    if (auto* p = ProcAt(i)->AsInternal()) exportDecls[i] = ProcDeclText(p->decl);
  for (std::size_t i = 0; i < VarCount(); ++i) UseType(VarAt(i)->type);

  // Slot n holds the type with output number n. The numbers must run from 0 to usedTypes_ - 1
  // without gaps, because the loop below dereferences each slot: with 3 used types they are 0, 1
  // and 2.
  std::vector<TPSType*> used(static_cast<std::size_t>(usedTypes_), nullptr);
  for (std::size_t i = 0; i < TypeCount(); ++i)
    if (TypeAt(i)->used) used[static_cast<std::size_t>(TypeAt(i)->outputNumber)] = TypeAt(i);
  std::int64_t lastPointer = -1;
  tables.types.reserve(used.size());
  for (TPSType* t : used) {
    TypeEntry e;
    e.base = StoredBaseType(*t);
    e.exported = t->exportName;
    if (e.exported) e.exportName = t->Name();
    switch (t->BaseType()) {
      case btRecord:
        for (const auto& f : static_cast<TPSRecordType*>(t)->fields) e.fieldTypes.push_back(Number(f.type));
        break;
      case btArray: e.elementType = Number(static_cast<TPSArrayType*>(t)->elementType); break;
      case btStaticArray: {
        auto* a = static_cast<TPSStaticArrayType*>(t);
        e.elementType = Number(a->elementType);
        e.elementCount = a->length;
        e.startOffset = a->startOffset;
        break;
      }
      case btSet: e.bitSize = static_cast<TPSSetType*>(t)->BitSize(); break;
      case btProcPtr: e.paramDecl = static_cast<TPSProceduralType*>(t)->decl.NativeDecl(); break;
      // The entry is not pushed yet, so size() is its own index. A later pointer type replaces an
      // earlier one.
      case btPointer: lastPointer = static_cast<std::int64_t>(tables.types.size()); break;
      case btClass: e.className = t->Name(); break;
      case btInterface:
        // A type without interface data keeps the entry's initial guid.
        if (auto* i = dynamic_cast<TPSInterfaceType*>(t); i && i->intf) e.guid = i->intf->guid;
        break;
      default: break;
    }
    tables.types.push_back(std::move(e));
  }

  // The code of each routine moves into the tables: nothing reads it after the output is written.
  tables.procs.reserve(ProcCount());
  tables.vars.reserve(VarCount());
  for (std::size_t i = 0; i < ProcCount(); ++i) {
    ProcEntry e;
    if (auto* p = ProcAt(i)->AsInternal()) {
      e.codeBlock = std::move(p->code);
      e.hasExport = true;
      e.exportName = p->name.name;
      e.exportDecl = std::move(exportDecls[i]);
    } else {
      const TPSRegProc* r = static_cast<TPSExternalProcedure*>(ProcAt(i))->regProc;
      e.external = true;
      e.hasDecl = true;
      // The declaration is stored in either case, the name only when the registration asks for it.
      if (r->exportName) e.name = r->name.name;
      e.decl = r->nativeDecl;
    }
    tables.procs.push_back(std::move(e));
  }

  for (std::size_t i = 0; i < VarCount(); ++i) {
    const TPSVar* v = VarAt(i);
    VarEntry e;
    // A variable stored as a pointer takes the entry of the last pointer type. If the table has
    // none, lastPointer is still -1 and the variable's own type is written.
    e.type = v->storeAsPointer && lastPointer >= 0 ? static_cast<std::uint32_t>(lastPointer) : Number(v->type);
    e.exported = !v->exportName.empty();
    e.exportName = v->exportName;
    tables.vars.push_back(std::move(e));
  }
  output_ = WriteContainer(tables);
  DebugFinish();
  return true;
}

}  // namespace brn
