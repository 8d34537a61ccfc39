#pragma once
// A small assembler for hand-made code blocks: operands, instructions and labels over the opcode
// table, so that executor tests can build containers without the compiler.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/util/compiled_format.h"
#include "engine/util/container_writer.h"
#include "engine/util/opcodes.h"

namespace brn::testing {

// An encoded value operand.
struct Opnd {
  std::string bytes;
};

inline std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

inline Opnd Global(std::uint32_t v) { return {std::string(1, '\0') + Le32(v)}; }
// Stack-relative: Local(1) is the first item pushed after the call, Param(1) the last one before.
inline Opnd Local(std::int32_t n) { return {std::string(1, '\0') + Le32(kStackBaseBias + static_cast<std::uint32_t>(n))}; }
inline Opnd Param(std::int32_t n) { return Local(-n); }
inline Opnd Elem(const Opnd& var, std::uint32_t index) { return {std::string(1, '\2') + var.bytes.substr(1) + Le32(index)}; }
inline Opnd ElemBy(const Opnd& var, const Opnd& indexVar) {
  return {std::string(1, '\3') + var.bytes.substr(1) + indexVar.bytes.substr(1)};
}
// A constant of type `type`; `value` holds the value bytes exactly as encoded.
inline Opnd Const(std::uint32_t type, const std::string& value) { return {std::string(1, '\1') + Le32(type) + value}; }
inline Opnd ConstInt(std::uint32_t type, std::int32_t v) { return Const(type, Le32(static_cast<std::uint32_t>(v))); }
inline Opnd ConstText(std::uint32_t type, const std::string& text) {
  return Const(type, Le32(static_cast<std::uint32_t>(text.size())) + text);
}

class Asm {
 public:
  using Label = int;
  Label NewLabel() {
    labels_.push_back(-1);
    return static_cast<Label>(labels_.size() - 1);
  }
  Asm& Bind(Label l) {
    labels_[static_cast<std::size_t>(l)] = static_cast<std::int64_t>(code_.size());
    return *this;
  }
  // A label at any position, the middle of an instruction too.
  Asm& BindAt(Label l, std::uint32_t pos) {
    labels_[static_cast<std::size_t>(l)] = pos;
    return *this;
  }
  std::uint32_t Pos() const { return static_cast<std::uint32_t>(code_.size()); }

  Asm& Op(Opcode op) {
    Start();
    code_ += static_cast<char>(op);
    return *this;
  }
  Asm& Byte(std::uint8_t b) { code_ += static_cast<char>(b); return *this; }
  Asm& Word(std::uint32_t w) { code_ += Le32(w); return *this; }
  Asm& With(const Opnd& o) { code_ += o.bytes; return *this; }
  // A Jump or Handler slot to a label (kNoLabel: 0xFFFFFFFF for an absent handler).
  static constexpr Label kNoLabel = -1;
  Asm& To(Label l) {
    if (l == kNoLabel) return Word(kNoHandler);
    fixups_.push_back({code_.size(), l});
    return Word(0);
  }

  Asm& Assign(const Opnd& d, const Opnd& s) { return Op(opAssign).With(d).With(s); }
  Asm& Calc(CalcOp op, const Opnd& d, const Opnd& s) { return Op(opCalc).Byte(op).With(d).With(s); }
  Asm& Compare(CompareOp op, const Opnd& d, const Opnd& l, const Opnd& r) {
    return Op(opCompare).Byte(op).With(d).With(l).With(r);
  }
  Asm& Push(const Opnd& o) { return Op(opPush).With(o); }
  Asm& PushVar(const Opnd& o) { return Op(opPushVar).With(o); }
  Asm& PushType(std::uint32_t t) { return Op(opPushType).Word(t); }
  Asm& Pop() { return Op(opPop); }
  Asm& Call(std::uint32_t proc) { return Op(opCall).Word(proc); }
  Asm& Ret() { return Op(opRet); }
  Asm& Goto(Label l) { return Op(opGoto).To(l); }
  Asm& CondGoto(Label l, const Opnd& o) { return Op(opCondGoto).To(l).With(o); }
  Asm& CondNotGoto(Label l, const Opnd& o) { return Op(opCondNotGoto).To(l).With(o); }
  Asm& SetFlag(const Opnd& o, bool negate) { return Op(opSetFlag).With(o).Byte(negate ? 1 : 0); }
  Asm& FlagGoto(Label l) { return Op(opFlagGoto).To(l); }
  Asm& Inc(const Opnd& o) { return Op(opInc).With(o); }
  Asm& Dec(const Opnd& o) { return Op(opDec).With(o); }
  Asm& Try(Label fin, Label exc, Label fin2, Label end) {
    return Op(opPushException).To(fin).To(exc).To(fin2).To(end);
  }
  Asm& EndBlock(ExceptionBlockEnd e) { return Op(opPopException).Byte(e); }

  // The code with every label offset resolved: relative to the end of its instruction.
  std::string Code() {
    Start();
    std::string out = code_;
    for (const Fixup& f : fixups_) {
      const auto target = labels_[static_cast<std::size_t>(f.label)];
      const std::int64_t offset = target - static_cast<std::int64_t>(f.end);
      const std::string w = Le32(static_cast<std::uint32_t>(offset));
      out.replace(f.at, 4, w);
    }
    return out;
  }

 private:
  struct Fixup {
    std::size_t at;
    Label label;
    std::size_t end = 0;
  };
  // Closes the previous instruction: its fixups are relative to where it ends.
  void Start() {
    for (Fixup& f : fixups_)
      if (f.end == 0) f.end = code_.size();
  }
  std::string code_;
  std::vector<std::int64_t> labels_;
  std::vector<Fixup> fixups_;
};

inline TypeEntry Ty(BaseType base) {
  TypeEntry t;
  t.base = base;
  return t;
}

inline ProcEntry Internal(std::string code, std::string name = "") {
  ProcEntry p;
  p.codeBlock = std::move(code);
  p.hasExport = true;
  p.exportName = std::move(name);
  p.exportDecl = "-1";
  return p;
}

inline ProcEntry External(std::string name, std::string decl = "") {
  ProcEntry p;
  p.external = true;
  p.name = std::move(name);
  p.hasDecl = !decl.empty();
  p.decl = std::move(decl);
  return p;
}

inline VarEntry Var(std::uint32_t type, std::string exportName = "") {
  VarEntry v;
  v.type = type;
  v.exported = !exportName.empty();
  v.exportName = std::move(exportName);
  return v;
}

}  // namespace brn::testing
