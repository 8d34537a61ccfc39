// Statements: blocks and their endings, every statement form, loops with break and continue,
// labels and goto with their jump checks, and the routine frame.
#include <bit>
#include <cstring>

#include "engine/compiler/uPSCompiler.h"
#include "engine/util/compiled_format.h"
#include "engine/util/opcodes.h"

namespace brn {
namespace {

// The kind decides which words may end a block and who reads the closing word. The two single
// kinds take at most one statement instead of a list.
enum BlockKind : std::uint8_t {
  bkMain = 0, bkRoutine = 1, bkCompound = 2, bkSingle = 3, bkSingleElse = 4, bkRepeat = 5, bkTry = 6, bkHandler = 7,
};

// Stays in an exception field whose part does not occur in the source.
constexpr std::uint32_t kNoPart = 0xFFFFFFFFu;

}  // namespace

// block: begin {statement ";"} end, the main block ended by ".", a routine's body by ";"
bool TPSPascalCompiler::CompileBlock(TPSInternalProcedure* proc, std::uint32_t procNo, bool mainBlock) {
  // The emitting methods work on these members, so they must point at this routine before anything
  // is written.
  proc_ = proc;
  procNo_ = procNo;
  code_.clear();
  // The routine keeps its code however the block ends.
  struct KeepCode {
    TPSInternalProcedure* proc;
    const CodeBuffer& code;
    // The buffer's data may be null when nothing was emitted; assign then gets an empty literal
    // together with the size 0.
    ~KeepCode() { proc->code.assign(code.data() ? code.data() : "", code.size()); }
  } keepCode{proc, code_};
  // Temporaries join the locals while the block compiles; room for a few spares their moves.
  proc->locals.reserve(proc->locals.size() + kRoutineTempReserve);
  DebugRoutine(proc, procNo_);
  // The routine frame: one item per declared local variable.
  for (const auto& local : proc->locals) {
    // The type must be used before its number is written, since using it is what assigns the
    // number.
    UseType(local.type);
    Emit8(opPushType);
    Emit32(static_cast<std::uint32_t>(Resolve(local.type)->outputNumber));
  }
  Next();
  if (!CompileStatements(mainBlock ? bkMain : bkRoutine, nullptr)) return false;
  // Waits for the end of the block because a goto may come before its label, whose position is
  // unknown until then.
  PatchGotos();
  // After a routine compiles, procedure 0, the main block, is current again.
  proc_ = static_cast<TPSInternalProcedure*>(ProcAt(0));
  procNo_ = 0;
  return true;
}

// Compiles statements until the end of a block of the given kind.
bool TPSPascalCompiler::CompileStatements(std::uint8_t kind, TPSBlockInfo* preset) {
  TPSBlockInfo own;
  TPSBlockInfo& block = preset ? *preset : own;
  // CompileWith passes a block that already has its parent, kind and targets; in the other cases a
  // fresh block is linked to the current one here.
  if (!preset) {
    block.parent = block_;
    block.kind = kind;
  }
  TPSBlockInfo* const saved = block_;
  block_ = &block;
  // Puts the enclosing block back on each return path, including the failures, because block_
  // would otherwise point at a local that is gone.
  struct Restore {
    TPSBlockInfo*& slot;
    TPSBlockInfo* value;
    ~Restore() { slot = value; }
  } restore{block_, saved};

  const bool single = kind == bkSingle || kind == bkSingleElse;
  for (;;) {
    const TokenKind t = Tok();
    // A lexical error has already been reported, so this only stops; otherwise the missing end
    // gets a message of its own.
    if (t == tkEndOfText) return lexicalError_ ? false : Fail(ecUnexpectedEndOfFile);
    if (t == kwEnd && (kind == bkRepeat || kind == bkTry)) return Fail(ecIdentifierExpected);
    if ((t == kwExcept || t == kwFinally) && kind != bkTry && kind != bkHandler && !single) return Fail(ecEndExpected);
    const bool ends = t == kwEnd || (t == kwUntil && kind == bkRepeat) ||
                      ((t == kwExcept || t == kwFinally) && (kind == bkTry || kind == bkHandler));
    // A single statement may be empty, as in "if a then else b". The ";", "end" or "else" behind
    // it stays unread: CompileIf looks for its "else" there, and the enclosing block reads the
    // ";".
    if (single) {
      if (t != tkSemicolon && t != kwEnd && t != kwElse && !ends && !CompileStatement()) return false;
      if (Tok() != tkSemicolon && Tok() != kwEnd && Tok() != kwElse) return Fail(ecSemicolonExpected);
      return true;
    }
    if (ends) break;
    if (t == tkSemicolon) {
      Next();
      continue;
    }
    if (!CompileStatement()) return false;
    if (Tok() == tkSemicolon) {
      Next();
      continue;
    }
    // Without a ";" the statement must be the last one of its block, so the next token has to be a
    // word that closes this kind.
    const TokenKind after = Tok();
    const bool endsNow = after == kwEnd || (after == kwUntil && kind == bkRepeat) ||
                         ((after == kwExcept || after == kwFinally) && (kind == bkTry || kind == bkHandler));
    if (!endsNow) {
      if (after == tkEndOfText) return lexicalError_ ? false : Fail(ecUnexpectedEndOfFile);
      if (after == kwEnd && (kind == bkRepeat || kind == bkTry)) return Fail(ecIdentifierExpected);
      return Fail(ecSemicolonExpected);
    }
  }
  // The block's closing word.
  if (kind == bkMain || kind == bkRoutine) {
    // Gives the return instruction its own debug record, placed at the closing "end".
    WriteDebugLine();
    Emit8(opRet);
    Next();
    if (kind == bkMain) return Tok() == tkPeriod || Fail(ecPeriodExpected);  // what follows is not read
    if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
    Next();
    return true;
  }
  // A compound statement reads its own "end". Repeat and try blocks leave the closing word to
  // their callers, which choose the next step by it.
  if (kind == bkCompound) Next();
  return true;
}

bool TPSPascalCompiler::CompileStatement() {
  // Counts statements inside statements, so that deeply nested source ends in a message and not in
  // a stack overflow. Leave undoes the count on each return; a statement behind a label counts as
  // one level more.
  ++nesting_;
  struct Leave {
    int& n;
    ~Leave() { --n; }
  } leave{nesting_};
  if (nesting_ > kMaxNesting) return Fail(ecCustomError, "Nesting is too deep (more than 500 levels)");
  WriteDebugLine();
  switch (Tok()) {
    case tkIdentifier: {
      const std::string_view name = Parser().TokenText();  // read before the first Next only
      // Labels are tried before anything else, so a declared label hides a variable or a loop word
      // of the same name.
      for (auto& label : proc_->labels) {
        if (label.name != name) continue;
        if (label.position >= 0) return Fail(ecDuplicateIdentifier, Parser().RawTokenText());
        Next();
        if (Tok() != tkColon) return Fail(ecColonExpected);
        // A position of 0 or more marks the label as set, which is how a second definition is
        // found and how CheckJumps sees where the label lies.
        label.position = CodePos();
        Next();
        // A label may stand before nothing: it then marks the position where the next code goes.
        if (Tok() == tkSemicolon || Tok() == kwEnd || Tok() == kwElse || Tok() == kwUntil) return true;
        return CompileStatement();
      }
      if (name == "BREAK" || name == "CONTINUE") return CompileLoopJump(name == "BREAK");
      return CompileAssignOrCall();
    }
    case kwBegin:
      Next();
      return CompileStatements(bkCompound, nullptr);
    case kwIf: return CompileIf();
    case kwWhile: return CompileWhile();
    case kwRepeat: return CompileRepeat();
    case kwFor: return CompileFor();
    case kwCase: return CompileCase();
    case kwWith: return CompileWith();
    case kwTry: return CompileTry();
    case kwGoto: return CompileGoto();
    case kwExit:
      Emit8(opRet);
      Next();
      return true;
    case tkEndOfText: return lexicalError_ ? false : Fail(ecUnexpectedEndOfFile);
    default: return Fail(ecIdentifierExpected);
  }
}

// assignment: variable ":=" expression | call
bool TPSPascalCompiler::CompileAssignOrCall() {
  TPSValuePtr target = ReadNamedValue();
  if (!target) return false;
  if (target->kind == TPSValueKind::ProcNo || target->kind == TPSValueKind::ProcVal) {
    auto& call = static_cast<TPSValueCall&>(*target);
    // A first argument without a value marks a call that still waits for the right side of an
    // assignment. In other calls the arguments are complete and no ":=" is expected.
    if (!call.params.empty() && !call.params[0].value) {
      // s[i] := value: the setter's first argument is the assigned value.
      if (Tok() != tkAssign) return Fail(ecAssignmentExpected);
      Next();
      TPSValuePtr value = ReadExpression();
      if (!value) return false;
      TPSType* valueType = TypeOf(*value);
      const std::uint8_t stringBase = BaseOf(call.params[2].expectedType);
      const std::uint8_t vb = BaseOf(valueType);
      // Unless the target is a variant, one character must be assigned, and a btString target
      // takes btChar only.
      if (!IsVariantType(stringBase) && vb != btChar && vb != btWideChar) return Fail(ecTypeMismatch);
      if (stringBase == btString && vb != btChar) return Fail(ecTypeMismatch);
      call.params[0].value = std::move(value);
      // For the other string types the argument is passed with the type of the value itself, Char
      // or WideChar.
      if (stringBase != btString && !IsVariantType(stringBase)) call.params[0].expectedType = valueType;
    }
    return WriteCall(call, nullptr);
  }
  if (!IsVariable(*target)) return Fail(ecInternalError, "20");
  if (Tok() != tkAssign) return Fail(ecAssignmentExpected);
  Next();
  TPSValuePtr value = ReadExpression();
  if (!value) return false;
  // Both operands are handed over; WriteAssignment takes ownership of target and value.
  return WriteAssignment(std::move(target), std::move(value));
}

// if: if condition then statement [else statement]
bool TPSPascalCompiler::CompileIf() {
  Next();
  TPSValuePtr condition = ReadExpression();
  if (!condition) return false;
  if (!IsCompatibleType(booleanType_, TypeOf(*condition), false)) return Fail(ecTypeMismatch);
  if (Tok() != kwThen) return Fail(ecThenExpected);
  // The condition goes through a temporary into the flag, and the temporary is released before the
  // jump. Neither branch then has to remove it.
  const std::uint32_t temp = NewTemp(booleanType_);
  TPSValuePtr tempValue = TempValue(temp);
  if (!WriteInto(*tempValue, std::move(condition))) return false;
  Emit8(opSetFlag);
  WriteOperand(*tempValue);
  Emit8(1);
  ReleaseTemp();
  const std::int32_t toElse = EmitJump(opFlagGoto);
  Next();
  // Stops in front of an "else", so in "if a then if b then x else y" the inner if sees the "else"
  // first and takes it.
  if (!CompileStatements(bkSingleElse, nullptr)) return false;
  if (Tok() != kwElse) {
    PatchJumpHere(toElse);
    return true;
  }
  // Written before toElse is patched, so a false condition lands behind this jump, at the first
  // instruction of the else part.
  const std::int32_t toEnd = EmitJump(opGoto);
  PatchJumpHere(toElse);
  Next();
  if (!CompileStatements(bkSingle, nullptr)) return false;
  PatchJumpHere(toEnd);
  return true;
}

// Compiles a loop body with its own loop context.
bool TPSPascalCompiler::CompileLoopBody(LoopContext& loop) {
  LoopContext* const saved = loop_;
  loop_ = &loop;
  const JumpScope scope = OpenJumpScope();
  const bool ok = CompileStatements(bkSingle, nullptr);
  loop_ = saved;
  return ok && CheckJumps(scope);
}

// while: while condition do statement
bool TPSPascalCompiler::CompileWhile() {
  Next();
  const std::uint32_t temp = NewTemp(booleanType_);
  TPSValuePtr tempValue = TempValue(temp);
  // Taken after the temporary is made and before the condition is read, so each round evaluates
  // the condition again but reuses the same temporary.
  const std::int32_t top = CodePos();
  TPSValuePtr condition = ReadExpression();
  if (!condition) return false;
  if (!IsCompatibleType(booleanType_, TypeOf(*condition), false)) return Fail(ecTypeMismatch);
  if (Tok() != kwDo) return Fail(ecDoExpected);
  if (!WriteInto(*tempValue, std::move(condition))) return false;
  const std::int32_t toEnd = EmitJump(opCondNotGoto);
  WriteOperand(*tempValue);
  Next();
  LoopContext loop;
  if (!CompileLoopBody(loop)) return false;
  WriteDebugLine();
  EmitJumpTo(opGoto, top);
  PatchJumpHere(toEnd);
  // Breaks land where the false condition lands, in front of ReleaseTemp, so both ways out leave
  // the temporary to the same release.
  for (std::int32_t at : loop.breaks) PatchJumpHere(at);
  // Continue goes back to the test. Offsets count from the end of their 4-byte field: with the
  // field at 60 and top at 20 the stored value is 20 - 64 = -44, kept as its unsigned bit pattern.
  for (std::int32_t at : loop.continues) Patch32(at, static_cast<std::uint32_t>(top - (at + 4)));
  ReleaseTemp();
  return true;
}

// repeat: repeat statements until condition
bool TPSPascalCompiler::CompileRepeat() {
  Next();
  const std::uint32_t temp = NewTemp(booleanType_);
  TPSValuePtr tempValue = TempValue(temp);
  const std::int32_t top = CodePos();
  // CompileLoopBody compiles a single statement, so the same steps are repeated here for a list
  // that ends at "until".
  LoopContext loop;
  LoopContext* const saved = loop_;
  loop_ = &loop;
  const JumpScope scope = OpenJumpScope();
  const bool ok = CompileStatements(bkRepeat, nullptr);
  loop_ = saved;
  if (!ok || !CheckJumps(scope)) return false;
  // Continue jumps here, to the evaluation of the condition, not to the top of the body.
  const std::int32_t condition = CodePos();
  Next();  // until
  TPSValuePtr value = ReadExpression();
  if (!value) return false;
  if (!IsCompatibleType(booleanType_, TypeOf(*value), false)) return Fail(ecTypeMismatch);
  if (!WriteInto(*tempValue, std::move(value))) return false;
  Emit8(opCondNotGoto);
  // The offset counts from the end of the whole instruction: 4 bytes for this field and 5 for the
  // temporary's operand after it. With the field at 100 and top at 40 it is 40 - 109 = -69.
  Emit32(static_cast<std::uint32_t>(top - (CodePos() + 4 + 5)));
  WriteOperand(*tempValue);
  for (std::int32_t at : loop.breaks) PatchJumpHere(at);
  for (std::int32_t at : loop.continues) Patch32(at, static_cast<std::uint32_t>(condition - (at + 4)));
  ReleaseTemp();
  return true;
}

// for: for variable ":=" start (to | downto) end do statement
bool TPSPascalCompiler::CompileFor() {
  Next();
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  TPSValuePtr variable = ReadNamedValue();
  if (!variable) return false;
  if (!IsVariable(*variable)) return Fail(ecVariableExpected);
  const std::uint8_t vb = BaseOf(TypeOf(*variable));
  if (!IsIntegerType(vb) && !IsVariantType(vb) && vb != btEnum) return Fail(ecTypeMismatch);
  if (Tok() != tkAssign) return Fail(ecAssignmentExpected);
  Next();
  TPSValuePtr start = ReadExpression();
  if (!start) return false;
  if (Tok() != kwTo && Tok() != kwDownto) return Fail(ecToExpected);
  const bool down = Tok() == kwDownto;
  Next();
  TPSValuePtr finish = ReadExpression();
  if (!finish) return false;
  const std::uint8_t eb = BaseOf(TypeOf(*finish));
  if (!IsIntegerType(eb) && !IsVariantType(eb) && eb != btEnum) return Fail(ecTypeMismatch);
  if (Tok() != kwDo) return Fail(ecDoExpected);
  // The variable is an operand from here on; a selector reaches it through a Pointer temporary.
  const std::uint32_t outer = TempCount();
  if (!PrepareOperand(variable, nullptr)) return false;
  auto& var = static_cast<TPSValueVar&>(*variable);
  // The assignment takes its target over, so it gets a copy; the variable itself is needed again
  // for the test and the step.
  if (!WriteAssignment(CopyOperand(var), std::move(start))) return false;
  const std::uint32_t temp = NewTemp(booleanType_);
  TPSValuePtr tempValue = TempValue(temp);
  const std::int32_t top = CodePos();
  // The end value is evaluated again at every test.
  auto test = std::make_unique<TPSBinValueOp>(down ? otGreaterEqual : otLessEqual, CopyOperand(var),
                                              std::move(finish), booleanType_);
  if (!WriteCalculation(*tempValue, *test)) return false;
  const std::int32_t toEnd = EmitJump(opCondNotGoto);
  WriteOperand(*tempValue);
  Next();
  LoopContext loop;
  if (!CompileLoopBody(loop)) return false;
  // Continue must land on the step. A jump to the test would leave the variable unchanged and
  // repeat the same round.
  const std::int32_t next = CodePos();
  Emit8(down ? opDec : opInc);
  WriteOperand(var);
  EmitJumpTo(opGoto, top);
  PatchJumpHere(toEnd);
  for (std::int32_t at : loop.breaks) PatchJumpHere(at);
  for (std::int32_t at : loop.continues) Patch32(at, static_cast<std::uint32_t>(next - (at + 4)));
  ReleaseTemp();
  ReleaseTempsTo(outer);
  return true;
}

// case: case selector of labels ":" statement {";" ...} [else statement [";"]] end
bool TPSPascalCompiler::CompileCase() {
  Next();
  TPSValuePtr selectorValue = ReadExpression();
  if (!selectorValue) return false;
  if (Tok() != kwOf) return Fail(ecOfExpected);
  TPSType* selectorType = TypeOf(*selectorValue);
  if (!selectorType) return Fail(ecTypeMismatch);
  // The selector is evaluated once into a temporary, and each label is compared with that. The
  // flag temporary below holds the result of one arm's test at a time.
  const std::uint32_t selector = NewTemp(selectorType);
  {
    TPSValuePtr s = TempValue(selector);
    if (!WriteInto(*s, std::move(selectorValue))) return false;
  }
  const std::uint32_t flag = NewTemp(booleanType_);
  // The 2 stands for the selector and the flag, which a break or continue from inside the case has
  // to remove. Without a surrounding loop there is nothing to record.
  if (loop_) loop_->unwind.push_back({false, 2});
  // Holds the loop that received the entry and removes it on each return path, so the list matches
  // what is really open.
  struct PopUnwind {
    LoopContext* loop;
    ~PopUnwind() {
      if (loop) loop->unwind.pop_back();
    }
  } popUnwind{loop_};
  const JumpScope scope = OpenJumpScope();
  std::vector<std::int32_t> toEnd;
  Next();
  while (Tok() != kwEnd && Tok() != kwElse) {
    TPSValuePtr test;
    for (;;) {
      TPSValuePtr low = ReadExpression();
      if (!low) return false;
      TPSValuePtr one;
      if (Tok() == tkDotDot) {
        Next();
        TPSValuePtr high = ReadExpression();
        if (!high) return false;
        TPSValuePtr geq = MakeBinOp(otGreaterEqual, TempValue(selector), std::move(low));
        TPSValuePtr leq = MakeBinOp(otLessEqual, TempValue(selector), std::move(high));
        if (!geq || !leq) return false;
        one = std::make_unique<TPSBinValueOp>(otAnd, std::move(geq), std::move(leq), booleanType_);
      } else {
        one = MakeBinOp(otEqual, std::move(low), TempValue(selector));
        if (!one) return false;
      }
      // The labels of an arm are joined into one test: "1, 3..5:" becomes (1 = selector) or
      // ((selector >= 3) and (selector <= 5)).
      test = test ? std::make_unique<TPSBinValueOp>(otOr, std::move(test), std::move(one), booleanType_) : std::move(one);
      if (Tok() != tkComma) break;
      Next();
    }
    if (Tok() != tkColon) return Fail(ecColonExpected);
    Next();
    TPSValuePtr flagValue = TempValue(flag);
    if (!WriteInto(*flagValue, std::move(test))) return false;
    const std::int32_t next = EmitJump(opCondNotGoto);
    WriteOperand(*flagValue);
    if (!CompileStatements(bkSingleElse, nullptr)) return false;
    // Ends the arm, so control does not run into the next test. The target is known only at "end",
    // so the positions are collected.
    toEnd.push_back(EmitJump(opGoto));
    PatchJumpHere(next);
    if (Tok() == tkSemicolon) Next();
  }
  if (Tok() == kwElse) {
    Next();
    if (!CompileStatements(bkSingle, nullptr)) return false;
    if (Tok() == tkSemicolon) Next();
  }
  if (Tok() != kwEnd) return Fail(ecEndExpected);
  Next();
  // The arms meet in front of the two releases, which match the two temporaries made above.
  for (std::int32_t at : toEnd) PatchJumpHere(at);
  if (!CheckJumps(scope)) return false;
  ReleaseTemp();
  ReleaseTemp();
  return true;
}

// with: with target {"," target} do statement
bool TPSPascalCompiler::CompileWith() {
  // Prepared here and not in CompileStatements, because the targets must be in the block before
  // its statement is compiled.
  TPSBlockInfo inner;
  inner.parent = block_;
  inner.kind = bkSingle;
  const std::uint32_t mark = TempCount();
  Next();
  for (;;) {
    if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
    TPSValuePtr target = ReadNamedValue();
    if (!target) return false;
    TPSType* type = Resolve(TypeOf(*target));
    const bool isClass = BaseOf(type) == btClass && dynamic_cast<TPSClassType*>(type) &&
                         static_cast<TPSClassType*>(type)->cls;
    if (!IsVariable(*target) || (BaseOf(type) != btRecord && !isClass)) return Fail(ecClassTypeExpected);
    const std::uint32_t pointer = NewTemp(FindBaseType(btPointer));
    // Temporaries made while the target is prepared lie above this mark and go once the pointer is
    // set; the pointer temporary below it stays for the whole statement.
    const std::uint32_t inside = TempCount();
    if (!PrepareOperand(target, nullptr)) return false;
    // The target is reached once, here; the body then works through the stored pointer, even if a
    // variable used in the target changes meanwhile.
    Emit8(opSetPointer);
    WriteOperand(*TempValue(pointer));
    if (!WriteOperand(*target)) return false;
    ReleaseTempsTo(inside);
    inner.with.push_back({type, pointer});
    if (Tok() == kwDo) break;
    if (Tok() != tkComma) return Fail(ecDoExpected);
    Next();
  }
  Next();
  // One pointer per target is left, so "with a, b do" gives 2. Break and continue remove that many
  // items.
  const auto pushed = static_cast<std::uint32_t>(TempCount() - mark);
  if (loop_) loop_->unwind.push_back({false, pushed});
  const JumpScope scope = OpenJumpScope();
  // Takes the targets off the running count again when the method returns, whether the statement
  // compiled or not.
  struct CountTargets {
    std::uint32_t& count;
    const std::uint32_t added;
    ~CountTargets() { count -= added; }
  } countTargets{withTargets_, static_cast<std::uint32_t>(inner.with.size())};
  withTargets_ += countTargets.added;
  const bool ok = CompileStatements(bkSingle, &inner);
  if (loop_) loop_->unwind.pop_back();
  if (!ok || !CheckJumps(scope)) return false;
  ReleaseTempsTo(mark);
  return true;
}

// try: try statements (except ... [finally ...] | finally ... [except ...]) end
bool TPSPascalCompiler::CompileTry() {
  Next();
  Emit8(opPushException);
  // The instruction is followed by four 32-bit offsets: 0 for a finally part that comes first, 1
  // for the except part, 2 for a finally part after except, and 3 for the code behind the
  // statement. Each starts as kNoPart and is patched when its part is reached.
  const std::int32_t fields = CodePos();
  for (int i = 0; i < 4; ++i) Emit32(kNoPart);
  const std::int32_t base = CodePos();
  // Offsets count from the end of the four fields. With the fields at 101 the base is 117, and an
  // except part at 150 is stored as 33.
  auto setField = [&](int index) { Patch32(fields + 4 * index, static_cast<std::uint32_t>(CodePos() - base)); };
  // The true marks an exception frame: a break or continue from inside has to leave it with its
  // own instruction, not by removing stack items.
  if (loop_) loop_->unwind.push_back({true, 0});
  struct PopUnwind {
    LoopContext* loop;
    ~PopUnwind() {
      if (loop) loop->unwind.pop_back();
    }
  } popUnwind{loop_};
  // Each part gets its own jump scope, so a goto cannot pass from the try part into a handler or
  // out of the statement.
  auto part = [&](std::uint8_t kind) {
    const JumpScope scope = OpenJumpScope();
    return CompileStatements(kind, nullptr) && CheckJumps(scope);
  };
  auto endPart = [&](std::uint8_t code) {
    Emit8(opPopException);
    Emit8(code);
  };
  if (!part(bkTry)) return false;
  // The closing instruction of a part is written before the next field is set, so a handler's
  // offset points behind it. The codes 0 to 3 tell which part has ended.
  endPart(0);
  if (Tok() == kwExcept) {
    setField(1);
    Next();
    if (!part(bkHandler)) return false;
    endPart(2);
    if (Tok() == kwFinally) {
      setField(2);
      Next();
      if (!part(bkHandler)) return false;
      if (Tok() != kwEnd) return Fail(ecEndExpected);
      endPart(3);
    }
  } else {
    setField(0);
    Next();
    if (!part(bkHandler)) return false;
    endPart(1);
    if (Tok() == kwExcept) {
      setField(1);
      Next();
      if (!part(bkHandler)) return false;
      if (Tok() != kwEnd) return Fail(ecEndExpected);
      endPart(2);
    }
  }
  if (Tok() != kwEnd) return Fail(ecEndExpected);
  Next();
  setField(3);
  return true;
}

// goto: goto label
bool TPSPascalCompiler::CompileGoto() {
  Next();
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  const std::string name(Parser().TokenText());
  // Only labels of the current routine are searched, so a goto cannot leave it. The goto keeps the
  // label's index, and PatchGotos fills in the distance once positions are final.
  for (std::size_t i = 0; i < proc_->labels.size(); ++i) {
    if (proc_->labels[i].name != name) continue;
    const std::int32_t at = EmitJump(opGoto);
    proc_->gotos.push_back({at, static_cast<std::uint32_t>(i)});
    Next();
    return true;
  }
  return Fail(ecUnknownIdentifier, Parser().RawTokenText());
}

// break and continue leave what was entered inside the loop, innermost first: stack items of
// with and case statements, and exception frames (running their finally parts).
bool TPSPascalCompiler::CompileLoopJump(bool isBreak) {
  if (!loop_) return Fail(ecNotInLoop);
  Next();
  const auto& unwind = loop_->unwind;
  // Two items of the outermost entry are removed by the jump itself (POP2/GOTO).
  const bool mergeTwo = !unwind.empty() && !unwind.front().frame && unwind.front().pops == 2;
  for (std::size_t i = unwind.size(); i-- > 0;) {
    const UnwindItem& item = unwind[i];
    if (item.frame) {
      Emit8(opPopException);
      Emit8(ebLeave);
      continue;
    }
    const std::uint32_t pops = (i == 0 && mergeTwo) ? 0 : item.pops;
    for (std::uint32_t p = 0; p < pops; ++p) Emit8(opPop);
  }
  // The loop's own temporary is not removed here, because the jump lands in front of the code that
  // releases it.
  const std::int32_t at = EmitJump(mergeTwo ? opPop2Goto : opGoto);
  (isBreak ? loop_->breaks : loop_->continues).push_back(at);
  return true;
}

// Records how many gotos exist and where the labels stand before a statement. CheckJumps compares
// against this to tell what was added inside it.
TPSPascalCompiler::JumpScope TPSPascalCompiler::OpenJumpScope() const {
  JumpScope scope;
  scope.gotos = proc_->gotos.size();
  for (const auto& l : proc_->labels) scope.setBefore.push_back(l.position);
  return scope;
}

// A goto inside the statement just compiled must target a label set inside it, and a goto before
// it must not target one.
bool TPSPascalCompiler::CheckJumps(const JumpScope& scope) {
  auto setInside = [&](std::uint32_t label) {
    return scope.setBefore[label] < 0 && proc_->labels[label].position >= 0;
  };
  // A goto with an index from scope.gotos on was written inside. If 2 existed before, entries 0
  // and 1 are outside. An inner goto to a label that is not set yet fails too, since that label
  // can only lie behind the statement.
  for (std::size_t i = 0; i < proc_->gotos.size(); ++i) {
    const bool inside = i >= scope.gotos;
    if (setInside(proc_->gotos[i].labelIndex) != inside) return Fail(ecInvalidJump);
  }
  return true;
}

void TPSPascalCompiler::PatchGotos() {
  for (const auto& g : proc_->gotos)
    Patch32(g.position, static_cast<std::uint32_t>(proc_->labels[g.labelIndex].position - (g.position + 4)));
}

void TPSPascalCompiler::WriteDebugLine() {
  std::string fileName;  // empty: the compiled text itself
  auto position = static_cast<std::uint32_t>(Parser().TokenOffset());
  auto row = static_cast<std::uint32_t>(Parser().TokenRow());
  auto col = static_cast<std::uint32_t>(Parser().TokenColumn());
  // The hook may name another file and replace the numbers, so the record is filled from the
  // variables only after this call.
  if (LineMapHook) LineMapHook(*this, fileName, position, row, col);
  if (!fileName.empty()) std::erase(fileName, '\1');  // the byte that ends the name in the format
  // The record kind, the name (usually empty), its end and five little-endian numbers, appended
  // at once (one record per statement).
  char record[2 + 5 * 4];
  std::uint32_t numbers[5] = {procNo_, static_cast<std::uint32_t>(CodePos()), position, row, col};
  if constexpr (std::endian::native == std::endian::big)
    for (std::uint32_t& n : numbers) n = n >> 24 | (n >> 8 & 0xFF00u) | (n << 8 & 0xFF0000u) | n << 24;
  std::memcpy(record + 2, numbers, sizeof numbers);
  record[0] = '\4';
  record[1] = '\1';
  if (fileName.empty()) {
    debugOutput_.append(record, sizeof record);
    return;
  }
  // The same record with the name put between the two marker bytes: the first marker, the name,
  // then the remaining 21 of the 22 bytes.
  debugOutput_ += '\4';
  debugOutput_ += fileName;
  debugOutput_.append(record + 1, sizeof record - 1);
}

}  // namespace brn
