#pragma once
// TPSPascalCompiler: turns script source into a compiled script, with messages. The symbol tables
// live for one compilation; the messages and the output stay until the next one.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/compiler/class_types.h"
#include "engine/compiler/compile_types.h"
#include "engine/compiler/messages.h"
#include "engine/compiler/values.h"
#include "engine/util/tokenizer.h"

namespace brn {

class TPSPascalCompiler {
 public:
  // Hooks; each is optional.
  using TPSOnUses = std::function<bool(TPSPascalCompiler& sender, const std::string& name)>;
  using TPSOnExportCheck =
      std::function<bool(TPSPascalCompiler& sender, TPSInternalProcedure* proc, const std::string& decl)>;
  // Answers the native function for a routine declared "external", declared through the
  // registration operations, or none.
  using TPSOnExternalProc = std::function<TPSRegProc*(TPSPascalCompiler& sender, TPSParametersDecl& decl,
                                                      const std::string& name, const std::string& external)>;
  using TPSOnNotify = std::function<bool(TPSPascalCompiler& sender)>;
  using TPSOnCleanup = std::function<void(TPSPascalCompiler& sender)>;
  // kind 0 global, 1 parameter, 2 local; procedure number -1 for globals.
  using TPSOnUseVariable = std::function<void(TPSPascalCompiler& sender, std::uint8_t kind, std::int32_t number,
                                              std::int32_t procNo, std::int32_t position)>;
  using TPSOnRoutine = std::function<void(TPSPascalCompiler& sender, const std::string& name, std::int32_t position,
                                          std::int32_t col, std::int32_t row)>;
  // Moves a statement's position (offset, row, column in the compiled text) to the file the text
  // came from, before the position goes into the debug data; fileName starts empty.
  using TPSOnLineMap = std::function<void(TPSPascalCompiler& sender, std::string& fileName, std::uint32_t& position,
                                          std::uint32_t& row, std::uint32_t& col)>;

  TPSPascalCompiler();
  ~TPSPascalCompiler();
  TPSPascalCompiler(const TPSPascalCompiler&) = delete;
  TPSPascalCompiler& operator=(const TPSPascalCompiler&) = delete;

  // Compiles a whole source text; true on success.
  bool Compile(std::string_view source);
  // The compiled script of the last compilation; false when it failed or has none.
  bool GetOutput(std::string& data) const;
  bool GetDebugOutput(std::string& data) const;
  // The same without a copy: views that stay valid until the next compilation or ClearResults.
  bool GetOutput(std::string_view& data) const;
  bool GetDebugOutput(std::string_view& data) const;
  // Empties the messages and both outputs, as the start of a compilation does; for a host whose
  // compilation fails before the compiler runs.
  void ClearResults();

  // Messages of the last compilation, in the order they were made.
  std::size_t MsgCount() const { return messages_.size(); }
  TPSPascalCompilerMessage* Msg(std::size_t index) const {
    return index < messages_.size() ? messages_[index].get() : nullptr;
  }
  TPSPascalCompilerMessage* MakeError(std::string_view module, std::uint8_t code, std::string_view param);
  TPSPascalCompilerMessage* MakeWarning(std::string_view module, std::uint8_t code, std::string_view param);
  TPSPascalCompilerMessage* MakeHint(std::string_view module, std::uint8_t code, std::string_view param);

  // Options.
  bool AllowNoBegin = false;
  bool AllowUnit = false;
  bool AllowNoEnd = false;
  bool BooleanShortCircuit = false;
  bool UTF8Decode = false;
  bool AllowDuplicateRegister = true;

  // Hooks and the host's user data.
  TPSOnUses OnUses;
  TPSOnExportCheck OnExportCheck;
  TPSOnExternalProc OnExternalProc;
  TPSOnNotify OnBeforeOutput;
  TPSOnCleanup OnBeforeCleanup;
  TPSOnUseVariable OnUseVariable;
  TPSOnRoutine OnFunctionStart, OnFunctionEnd;
  TPSOnLineMap LineMapHook;
  void* ID = nullptr;

  // Registration, only while a compilation runs (in practice from OnUses); failures raise
  // EPSCompilerException.
  TPSType* AddType(std::string_view name, std::uint8_t baseType);
  TPSType* AddTypeS(std::string_view name, std::string_view decl);
  TPSType* AddTypeCopy(std::string_view name, TPSType* type);
  TPSType* AddTypeCopyN(std::string_view name, std::string_view typeName);
  TPSRegProc* AddFunction(std::string_view decl);
  TPSRegProc* AddDelphiFunction(std::string_view decl);
  TPSConstant* AddConstant(std::string_view name, TPSType* type);
  TPSConstant* AddConstantN(std::string_view name, std::string_view typeName);
  TPSVar* AddVariable(std::string_view name, TPSType* type);
  // By type name: the variable is also marked used.
  TPSVar* AddVariableN(std::string_view name, std::string_view typeName);

  // Native classes. AddClass makes the class and its type when the name is new; for an existing
  // class a parent replaces the old one and no parent keeps it (members are added later). With
  // duplicates refused, re-adding a class that has a parent raises "Duplicate identifier".
  TPSCompileTimeClass* AddClass(TPSCompileTimeClass* parent, std::string_view name);
  // The parent by name; an unknown parent name adds the class without parent.
  TPSCompileTimeClass* AddClassN(std::string_view parentName, std::string_view name);
  TPSCompileTimeClass* FindClass(std::string_view name) const;
  // Interfaces: a new name adds the interface type; an existing one gets the GUID and parent.
  TPSCompileTimeInterface* AddInterface(TPSCompileTimeInterface* parent, const std::array<std::uint8_t, 16>& guid, std::string_view name);
  // Raises "Unknown interface: %s" when absent.
  TPSCompileTimeInterface* FindInterface(std::string_view name) const;

  // Lookups; names in any case.
  TPSType* FindType(std::string_view name) const;
  // A procedure number, appending an external procedure for a native function on first use; -1.
  std::int32_t FindProc(std::string_view name);
  TPSConstant* FindConstant(std::string_view name) const;
  std::int32_t FindGlobalVar(std::string_view name) const;
  enum NameCategory : std::uint8_t { ncType = 1, ncProc = 2, ncVar = 4, ncConst = 8, ncAll = 15 };
  bool IsDuplicate(std::string_view name, std::uint8_t categories) const;
  // The oldest plain type of a base type, made when there is none; always used afterwards.
  TPSType* FindBaseType(std::uint8_t baseType);
  // Marks a type and its components used and numbers it for the output. Most calls find the type
  // marked already; that test is inline, the marking is not.
  void UseType(TPSType* type) {
    if (type && type->used && type->BaseType() != btAlias) return;
    MarkTypeUsed(type);
  }
  void MarkTypeUsed(TPSType* type);
  bool IsCompatibleType(TPSType* dest, TPSType* src, bool loose) const;
  bool IsBoolean(const TPSType* type) const;
  // True when, after resolving aliases, the two are not the same object and the second exists.
  static bool TypesDiffer(TPSType* a, TPSType* b);
  TPSType* BooleanType() const { return booleanType_; }

  // The symbol tables of the running compilation (empty between compilations).
  std::size_t TypeCount() const { return tables_ ? tables_->types.size() : 0; }
  TPSType* TypeAt(std::size_t i) const { return tables_->types[i].get(); }
  std::size_t ProcCount() const { return tables_ ? tables_->procs.size() : 0; }
  TPSProcedure* ProcAt(std::size_t i) const { return tables_->procs[i].get(); }
  std::size_t VarCount() const { return tables_ ? tables_->vars.size() : 0; }
  TPSVar* VarAt(std::size_t i) const { return tables_->vars[i].get(); }
  std::size_t ConstCount() const { return tables_ ? tables_->constants.size() : 0; }
  TPSConstant* ConstAt(std::size_t i) const { return tables_->constants[i].get(); }

  // The declaration text of a script routine as exported and as given to the export check.
  std::string ProcDeclText(const TPSParametersDecl& decl);

  // Deepest nesting of types and expressions the compiler follows; deeper input is an error.
  static constexpr int kMaxNesting = 500;

 private:
  // Room the code buffer starts with: most routines need less.
  static constexpr std::size_t kRoutineCodeReserve = 1024;
  // Places reserved for temporaries after a routine's locals when its block starts.
  static constexpr std::size_t kRoutineTempReserve = 8;

  // Newest-first name index of one table: upper name -> indexes in creation order. Names are
  // hashed and compared without regard to case, so a name is found in the case it was written,
  // without an upper-cased copy; a key keeps its hash, which the table reads again and again.
  struct NameKey {
    explicit NameKey(std::string_view upperName) : name(upperName), hash(brn::NameHash(upperName)) {}
    std::string name;
    std::uint32_t hash;
  };
  // A name looked up with its NameHash already known (the tokenizer's, for the current token).
  struct HashedName {
    std::string_view name;
    std::uint32_t hash;
  };
  static HashedName Hashed(std::string_view name) { return {name, brn::NameHash(name)}; }
  // A fixed upper-case name of the compiler's own, hashed when the compiler itself is built.
  static consteval HashedName Fixed(std::string_view name) { return {name, brn::NameHash(name)}; }
  struct NameKeyHash {
    using is_transparent = void;
    std::size_t operator()(const NameKey& key) const noexcept { return key.hash; }
    std::size_t operator()(const HashedName& name) const noexcept { return name.hash; }
  };
  struct NameKeyEqual {
    using is_transparent = void;
    // Most names come upper-cased from the tokenizer, so the plain comparison settles them.
    static bool Same(std::string_view key, std::string_view name) noexcept {
      return key.size() == name.size() && (key == name || SameName(key, name));
    }
    bool operator()(const NameKey& a, const NameKey& b) const noexcept { return Same(a.name, b.name); }
    bool operator()(const NameKey& a, const HashedName& b) const noexcept { return Same(a.name, b.name); }
    bool operator()(const HashedName& a, const NameKey& b) const noexcept { return Same(b.name, a.name); }
  };
  using NameIndex = std::unordered_map<NameKey, std::vector<std::uint32_t>, NameKeyHash, NameKeyEqual>;
  struct Tables {
    std::vector<std::unique_ptr<TPSType>> types;
    NameIndex typeIndex;
    std::vector<std::unique_ptr<TPSRegProc>> regProcs;
    NameIndex regProcIndex;
    std::vector<std::unique_ptr<TPSProcedure>> procs;
    NameIndex procIndex;
    std::vector<std::unique_ptr<TPSVar>> vars;
    NameIndex varIndex;
    std::vector<std::unique_ptr<TPSConstant>> constants;
    NameIndex constIndex;
    // The oldest plain type of each base type, once looked for.
    std::array<TPSType*, 256> baseTypes{};
    // The oldest dynamic array type of each element type whose name does not start with "!".
    std::unordered_map<const TPSType*, TPSArrayType*> arrayOf;
    std::vector<std::unique_ptr<TPSCompileTimeClass>> classes;
    std::vector<std::unique_ptr<TPSRegProc>> classImports;  // "class:+" and "class:-"
    std::vector<std::unique_ptr<TPSCompileTimeInterface>> interfaces;
  };
  friend class TPSCompileTimeInterface;
  // IUnknown, IInterface, IDispatch and IDispatchInvoke, after the built-in functions.
  void DefineBuiltinInterfaces();
  friend class TPSCompileTimeClass;
  static std::int64_t Newest(const NameIndex& index, const HashedName& name);
  // The same for a name hashed already (the tokenizer's): key.name may be written in any case.
  bool IsDuplicate(const HashedName& key, std::uint8_t categories) const;
  // The lookups of the public section, for a name whose hash is known.
  TPSType* FindType(const HashedName& name) const;
  std::int32_t FindProc(const HashedName& name);
  TPSConstant* FindConstant(const HashedName& name) const;
  std::int32_t FindGlobalVar(const HashedName& name) const;
  // The current token's name with its hash.
  HashedName TokenName() const { return {Parser().TokenText(), Parser().TokenNameHash()}; }

  // Table entries; each keeps the name index in step.
  // Types are named before they are added, so that the index knows them.
  template <class T>
  T* AddTypeObject(std::unique_ptr<T> type);
  // Makes a dynamic array type findable by its element type (once the element type is set).
  void IndexArrayType(TPSArrayType* type);
  TPSRegProc* AddRegProc(std::unique_ptr<TPSRegProc> proc);
  void RenameRegProc(TPSRegProc* proc, std::string_view upperName);
  std::uint32_t AddProcedure(std::unique_ptr<TPSProcedure> proc);
  TPSVar* AddVar(std::unique_ptr<TPSVar> var);
  TPSConstant* AddConst(std::unique_ptr<TPSConstant> constant);
  // A type object of the class that belongs to the base type.
  static std::unique_ptr<TPSType> NewTypeFor(std::uint8_t baseType);
  TPSType* FindBaseTypeNoUse(std::uint8_t baseType) {
    if (TPSType* known = tables_->baseTypes[baseType]) return known;
    return FirstBaseType(baseType);
  }
  TPSType* FirstBaseType(std::uint8_t baseType);
  TPSConstValue NewConstValue(TPSType* type);
  void RequireTables() const;

  // The steps of a compilation.
  void ResetForCompile(std::string_view source);
  void DefineBuiltins();
  bool CallOnUses(const std::string& unitName);
  bool ProcessTopLevel();
  bool FinishCompilation();
  bool WriteOutput();
  void Cleanup();

  // Messages at the current token.
  void Error(std::uint8_t code, std::string_view param = {});
  bool Fail(std::uint8_t code, std::string_view param = {}) {
    Error(code, param);
    return false;
  }
  void SetMessagePos(TPSPascalCompilerMessage& m) const;

  // Declarations.
  bool ProcessUses();
  bool ProcessConsts();
  bool ProcessTypes();
  bool ProcessVars(TPSInternalProcedure* proc);
  bool ProcessLabels(TPSInternalProcedure* proc);
  bool ProcessRoutine(bool interfacePart);
  bool ReadParameters(TPSParametersDecl& decl, const std::string& routineName, TPSInternalProcedure* forward,
                      std::int32_t firstNumber);
  bool ProcessRoutineBody(TPSInternalProcedure* proc, std::uint32_t procNo);
  // Compiles the body of a routine or the main block, from its "begin".
  bool CompileBlock(TPSInternalProcedure* proc, std::uint32_t procNo, bool mainBlock);
  bool CheckLabels(TPSInternalProcedure* proc);
  void HintUnusedLocals(TPSInternalProcedure* proc);

  // The type grammar; name is the type being declared, or empty.
  TPSType* ReadType(std::string_view name);
  TPSType* ReadTypeInner(std::string_view name);
  TPSType* ReadEnumType(std::string_view name);
  TPSType* ReadRecordType(std::string_view name);
  TPSType* ReadArrayType(std::string_view name);
  TPSType* ReadSetType(std::string_view name);
  TPSType* ReadProceduralType(std::string_view name);
  // Interface types declared by scripts (interfaces.cpp).
  TPSType* ReadInterfaceType(std::string_view name);
  bool ReadInterfaceMethod(TPSCompileTimeInterface& intf);
  TPSType* DynamicArrayOf(TPSType* element, std::string_view name);

  // Declaration texts of the host: the simple and the extended grammar.
  std::unique_ptr<TPSRegProc> ParseRegProcDecl(std::string_view decl, bool extended);
  bool ReadRegHeading(TPSRegProc& proc, bool extended);
  bool ReadPlainRegHeading(std::string_view decl, TPSRegProc& proc);
  bool ReadRegParamType(TPSParameterDecl& param, bool extended);
  // Runs parse over a host's declaration text; false when the text did not parse.
  template <class Parse>
  bool ParseHostText(std::string_view text, Parse&& parse);
  TPSType* OpenArrayTypeFor(TPSType* element);

  // Constant expressions.
  bool ReadConstant(TPSConstValue& out);
  bool ReadConstLiteral(TPSConstValue& out);
  bool FoldStatus(LiteralStatus status);

  // Constant folding, with the same rules the executor computes by; errors are messages.
  bool FoldBinary(std::uint8_t op, TPSConstValue& left, const TPSConstValue& right);
  bool FoldNegate(TPSConstValue& value);
  bool FoldNot(TPSConstValue& value);
  bool FoldCast(TPSType* dest, TPSConstValue& value);
  void WarnConstantBoolean(std::uint8_t op, const TPSConstValue& left, const TPSConstValue& right);
  void Warn(const TPSConstValue& at, std::uint8_t code, std::string_view param);

  // ---- Code generation ----------------------------------------------------------------------

  // A "with" target: a Pointer temporary standing for a record or a class value.
  struct WithTarget {
    TPSType* type;
    std::uint32_t local;
  };
  // One nested statement block.
  struct TPSBlockInfo {
    TPSBlockInfo* parent = nullptr;
    std::uint8_t kind = 0;
    std::vector<WithTarget> with;
  };
  // What a jump out of the innermost loop must undo, innermost first when read backwards: stack
  // items (with targets, case temporaries) or an exception frame.
  struct UnwindItem {
    bool frame;
    std::uint32_t pops;
  };
  struct LoopContext {
    std::vector<std::int32_t> breaks, continues;
    std::vector<UnwindItem> unwind;
  };

  // Statements.
  bool CompileStatements(std::uint8_t kind, TPSBlockInfo* parent);
  bool CompileStatement();
  bool CompileAssignOrCall();
  bool CompileIf();
  bool CompileWhile();
  bool CompileRepeat();
  bool CompileFor();
  bool CompileCase();
  bool CompileWith();
  bool CompileTry();
  bool CompileGoto();
  bool CompileLoopJump(bool isBreak);
  bool CompileLoopBody(LoopContext& loop);
  // The labels and gotos of a routine before a statement, to check the statement's jumps.
  struct JumpScope {
    std::vector<std::int32_t> setBefore;
    std::size_t gotos = 0;
  };
  JumpScope OpenJumpScope() const;
  bool CheckJumps(const JumpScope& scope);
  void PatchGotos();
  void WriteDebugLine();

  // Expressions.
  TPSValuePtr ReadExpression();
  TPSValuePtr ReadRelation();
  TPSValuePtr ReadAddition();
  TPSValuePtr ReadMultiplication();
  // One level of the grammar; the operand reader and the operator table are template arguments,
  // so that both calls are direct.
  template <TPSValuePtr (TPSPascalCompiler::*Operand)(), std::uint8_t (*OperatorOf)(TokenKind)>
  TPSValuePtr ReadLevel();
  bool ReadHeaderName();
  TPSValuePtr ReadFactor();
  TPSValuePtr ReadFactorInner();
  TPSValuePtr ReadNamedValue();
  TPSValuePtr ReadSetConstructor();
  bool ReadSelectors(TPSValuePtr& value, bool assignmentTarget);
  TPSValuePtr ReadCall(std::uint32_t procNo, std::int32_t pos, std::int32_t row, std::int32_t col);
  // Class members (classes.cpp): "." member or "[" default property after a class value; a
  // constructor call after a class type; casts, "is", "as" and nil for class values.
  bool ReadClassSelector(TPSValuePtr& value, TPSCompileTimeClass* cls);
  bool ReadClassMember(TPSValuePtr& value, TPSCompileTimeClass* cls);
  bool ReadPropertyAccess(TPSValuePtr& value, TPSClassItem* prop, bool bracketed);
  TPSValuePtr ReadConstructorCall(TPSClassType* type);
  TPSValuePtr MakeClassCast(TPSType* target, TPSValuePtr value);
  TPSValuePtr MakeClassOp(std::uint8_t op, TPSValuePtr left, TPSValuePtr right);
  bool WriteClassNil(TPSValuePtr& value, TPSType* type);
  // V "." name [args] [":=" value] on a variant: a call of IDISPATCHINVOKE.
  bool ReadVariantInvoke(TPSValuePtr& value);
  // V "." method [args] on an interface value: a call of its "intf:" import.
  bool ReadInterfaceSelector(TPSValuePtr& value, TPSCompileTimeInterface* intf);
  std::uint32_t ClassImport(TPSClassItem& item, std::int32_t& cached, const std::string& text,
                            TPSParametersDecl decl);
  std::uint32_t ClassSpecialImport(std::int32_t& cached, const char* text);
  bool ReadArguments(std::vector<TPSParameter>& args, const TPSParametersDecl& decl, TPSType*& resultType);
  bool CheckArguments(std::vector<TPSParameter>& args, const TPSParametersDecl& decl, TPSType*& resultType);
  TPSValuePtr MakeBinOp(std::uint8_t op, TPSValuePtr left, TPSValuePtr right);
  TPSType* BinOpType(std::uint8_t op, const TPSValue& left, const TPSValue& right);
  TPSValuePtr MakeCast(TPSType* type, TPSValuePtr value);
  TPSValuePtr MakeStringAccess(TPSValuePtr value, TPSValuePtr index, bool assignmentTarget);
  TPSType* TypeOf(const TPSValue& value);
  void MarkAt(TPSValue& value) const;
  bool RequireConstant(TPSValuePtr value, TPSConstValue& out);

  // Emission. The code of the block being compiled is written into one buffer that every block
  // reuses, appended to without calls; the routine gets a copy of it when its block ends.
  class CodeBuffer {
   public:
    std::size_t size() const noexcept { return size_; }
    const char* data() const noexcept { return data_.get(); }
    char& operator[](std::size_t i) noexcept { return data_[i]; }
    void clear() noexcept { size_ = 0; }
    void append(const char* bytes, std::size_t n) {
      if (capacity_ - size_ < n) Grow(n);
      std::memcpy(data_.get() + size_, bytes, n);
      size_ += n;
    }
    void push_back(char c) {
      if (capacity_ == size_) Grow(1);
      data_[size_++] = c;
    }
    // Room for up to n more bytes at the end: the caller writes there and then calls Added with the
    // count it wrote.
    char* Room(std::size_t n) {
      if (capacity_ - size_ < n) Grow(n);
      return data_.get() + size_;
    }
    void Added(std::size_t n) noexcept { size_ += n; }
    void append(const std::vector<std::uint8_t>& bytes) {
      append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    CodeBuffer& operator+=(std::string_view text) {
      append(text.data(), text.size());
      return *this;
    }

   private:
    [[gnu::noinline, gnu::cold]] void Grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
  };
  CodeBuffer& Code() { return code_; }
  std::int32_t CodePos() const { return static_cast<std::int32_t>(code_.size()); }
  void Emit8(std::uint8_t b) { code_.push_back(static_cast<char>(b)); }
  void Emit32(std::uint32_t v);
  void Emit8And32(std::uint8_t b, std::uint32_t v);
  void Patch32(std::int32_t at, std::uint32_t v);
  // A jump whose offset is patched later; answers the position of its offset field.
  std::int32_t EmitJump(std::uint8_t opcode);
  void PatchJumpHere(std::int32_t offsetAt);
  void EmitJumpTo(std::uint8_t opcode, std::int32_t target);
  std::uint32_t NewTemp(TPSType* type);
  void ReleaseTemp();
  std::uint32_t TempCount() const { return static_cast<std::uint32_t>(proc_->locals.size()); }
  void ReleaseTempsTo(std::uint32_t count);
  TPSValuePtr TempValue(std::uint32_t local) const;
  std::uint32_t VarNumber(const TPSValueVar& v) const;
  bool PrepareOperand(TPSValuePtr& value, TPSType* expected);
  bool WriteOperand(const TPSValue& value);
  bool WriteConstantOperand(const TPSConstValue& value);
  bool WriteAssignment(TPSValuePtr dest, TPSValuePtr src);
  TPSValuePtr CopyOperand(const TPSValueVar& var) const;
  bool WriteCalculation(TPSValue& dest, TPSBinValueOp& calc);
  bool WriteCall(TPSValueCall& call, TPSValue* dest);
  bool WriteInto(TPSValue& dest, TPSValuePtr src);
  bool WriteNilCompare(TPSValuePtr& nilSide, TPSType* other);
  bool SetConstantFromArray(TPSValueArray& array, TPSSetType* setType, TPSConstValue& out);
  bool BuildArrayTemp(TPSValuePtr& value, TPSType* expected);
  bool ReadsVariable(const TPSValue& value, const TPSValueVar& var) const;
  TPSType* OpenArrayOfVariant();

  // Debug data (names, routine records and per-statement positions).
  void DebugNamesStart(std::uint8_t kind, std::uint32_t procNo);
  void DebugName(std::string_view name);
  void DebugNamesEnd();
  void DebugRoutine(TPSInternalProcedure* proc, std::uint32_t procNo);
  void DebugFinish();

  // Moving between the script's tokenizer and the temporary ones of declaration texts.
  TPSPascalParser& Parser() const { return *parser_; }
  TokenKind Tok() const { return parser_->TokenKind(); }
  // The parsers are the compiler's own TPSPascalParser objects: no virtual call.
  void Next() { parser_->TPSPascalParser::Advance(); }

  std::vector<std::unique_ptr<TPSPascalCompilerMessage>> messages_;
  std::string output_;
  std::string debugOutput_;
  std::unique_ptr<TPSPascalParser> scriptParser_;
  TPSPascalParser* parser_ = nullptr;
  CodeBuffer code_;
  std::unique_ptr<Tables> tables_;
  TPSType* booleanType_ = nullptr;
  std::int32_t usedTypes_ = 0;
  bool lexicalError_ = false;
  bool isUnit_ = false;
  // Set while a declaration text of the host is parsed: errors then raise instead of adding
  // messages.
  bool registering_ = false;
  bool registrationFailed_ = false;
  // The class whose method declaration is being parsed ("constructor" allowed), or none.
  TPSCompileTimeClass* regClass_ = nullptr;
  int nesting_ = 0;
  // The routine being compiled and where its statements are.
  TPSInternalProcedure* proc_ = nullptr;
  std::uint32_t procNo_ = 0;
  TPSBlockInfo* block_ = nullptr;
  // With targets in the blocks around the current statement: names are looked up among their
  // fields only when there are some.
  std::uint32_t withTargets_ = 0;
  LoopContext* loop_ = nullptr;
};

template <class T>
T* TPSPascalCompiler::AddTypeObject(std::unique_ptr<T> type) {
  T* raw = type.get();
  tables_->types.push_back(std::move(type));
  if (!raw->Name().empty())
    tables_->typeIndex[NameKey(raw->Name())].push_back(static_cast<std::uint32_t>(tables_->types.size() - 1));
  if (raw->BaseType() == btArray) IndexArrayType(static_cast<TPSArrayType*>(static_cast<TPSType*>(raw)));
  return raw;
}

}  // namespace brn
