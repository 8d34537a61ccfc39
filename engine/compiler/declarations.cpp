// The declaration level of the language: program and unit headers, uses clauses, const, type,
// var and label sections, routine declarations and the end-of-compilation checks.
#include <algorithm>
#include <charconv>

#include "engine/compiler/uPSCompiler.h"

namespace brn {
namespace {

// Top-level parse states.
enum TopState { tsStart = 0, tsProgram = 1, tsUnit = 2, tsDeclarations = 3, tsInterface = 4,
                // The state says which keywords may still follow. A declaration moves it to
                // tsDeclarations, or to tsInterfaceDecls inside an interface part, and from both
                // of these a uses clause is refused.
                tsInterfaceDecls = 5, tsImplementation = 6 };

// Counts one level of nesting for as long as it lives.
class NestingGuard {
 public:
  // Raises the shared counter on entry and lowers it on each way out, early error returns
  // included, so callers don't have to balance it.
  explicit NestingGuard(int& depth) : depth_(depth) { ++depth_; }
  ~NestingGuard() { --depth_; }
  bool TooDeep() const { return depth_ > TPSPascalCompiler::kMaxNesting; }

 private:
  int& depth_;
};

// The number is spelled out in this text while TooDeep tests kMaxNesting, so the two have to be
// changed together.
constexpr std::string_view kTooDeep = "Nesting is too deep (more than 500 levels)";

}  // namespace

// ---- Top level --------------------------------------------------------------------------------

// script: [program ident ";" | unit ident ";" [interface ...] [implementation ...]]
//         {uses | const | type | var | label | routine} (begin ... end "." | end "." | <end>)
bool TPSPascalCompiler::ProcessTopLevel() {
  int state = tsStart;
  // Keeps declarations made in the interface part apart from the others, so that implementation
  // can still follow and routines there stay headers without bodies.
  auto declarationState = [&] { return state == tsInterface || state == tsInterfaceDecls ? tsInterfaceDecls : tsDeclarations; };
  for (;;) {
    switch (Tok()) {
      case tkEndOfText:
        // Ends without adding an error of its own. Testing the flag before AllowNoEnd keeps a text
        // that broke off on a lexical error from passing as a complete script.
        if (lexicalError_) return false;
        if (AllowNoEnd) return true;
        return Fail(ecUnexpectedEndOfFile);
      case kwProgram:
        if (state != tsStart) return Fail(ecBeginExpected);
        state = tsProgram;
        if (!ReadHeaderName()) return false;
        break;
      case kwUnit:
        // A unit needs AllowUnit and has to be the first thing in the text. Setting isUnit_ later
        // lets it close with end and a period, without a main block.
        if (state != tsStart || !AllowUnit) return Fail(ecBeginExpected);
        state = tsUnit;
        isUnit_ = true;
        if (!ReadHeaderName()) return false;
        break;
      case kwInterface:
        if (state != tsUnit) return Fail(ecBeginExpected);
        state = tsInterface;
        Next();
        break;
      case kwImplementation:
        if (state != tsInterface && state != tsInterfaceDecls) return Fail(ecBeginExpected);
        state = tsImplementation;
        Next();
        break;
      case kwUses:
        if (state != tsStart && state != tsProgram && state != tsUnit && state != tsInterface)
          return Fail(ecBeginExpected);
        // Leaving the state that admits uses makes a second clause in the same place an error.
        state = state == tsInterface ? tsInterfaceDecls : tsDeclarations;
        Next();
        if (!ProcessUses()) return false;
        break;
      case kwProcedure:
      case kwFunction:
      // The bracket of an attribute is sent along with the routine keywords, because
      // ProcessRoutine reports it.
      case tkOpenBracket: {
        const bool interfacePart = state == tsInterface || state == tsInterfaceDecls;
        if (!interfacePart) state = tsDeclarations;
        if (!ProcessRoutine(interfacePart)) return false;
        break;
      }
      case kwLabel:
        state = declarationState();
        Next();
        // Labels at this level belong to the main block, which is routine 0, and FinishCompilation
        // checks them.
        if (!ProcessLabels(static_cast<TPSInternalProcedure*>(ProcAt(0)))) return false;
        break;
      case kwVar:
        state = declarationState();
        Next();
        if (!ProcessVars(nullptr)) return false;
        break;
      case kwConst:
        state = declarationState();
        Next();
        if (!ProcessConsts()) return false;
        break;
      case kwType:
        state = declarationState();
        Next();
        if (!ProcessTypes()) return false;
        break;
      case kwBegin: {
        // Routine 0 exists before its text is met, so its position is filled in here and not when
        // it is created.
        auto* main = static_cast<TPSInternalProcedure*>(ProcAt(0));
        main->declPos = Parser().TokenOffset();
        main->declRow = Parser().TokenRow();
        main->declCol = Parser().TokenColumn();
        // The main block is the last thing read: its result ends the parse, and text behind it is
        // not looked at by this loop.
        return CompileBlock(main, 0, true);
      }
      case kwEnd:
        // An end without a begin is accepted for units, or for scripts when AllowNoBegin is set;
        // the period is still required.
        if (!AllowNoBegin && !isUnit_) return Fail(ecBeginExpected);
        Next();
        if (Tok() != tkPeriod) return Fail(ecPeriodExpected);
        return true;
      default:
        return Fail(ecBeginExpected);
    }
  }
}

// header name, after "program" or "unit": ident ";" (the name is read and not kept)
bool TPSPascalCompiler::ReadHeaderName() {
  // On entry the current token is still the keyword program or unit, so it is stepped over first.
  // On success the token after the semicolon is current.
  Next();
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  Next();
  if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
  Next();
  return true;
}

// uses: ident {"," ident} ";"
bool TPSPascalCompiler::ProcessUses() {
  // SYSTEM counts as already used, so naming it in a uses clause is a duplicate. Names are
  // compared in the tokenizer's upper case, which makes Foo and FOO the same unit.
  std::vector<std::string> seen{"SYSTEM"};
  for (;;) {
    if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
    const std::string name(Parser().TokenText());
    for (const auto& s : seen)
      if (s == name) return Fail(ecDuplicateIdentifier, name);
    seen.push_back(name);
    // Called while the unit's name is still the current token. A false answer stops the
    // compilation without a further error from here.
    if (!CallOnUses(name)) return false;
    Next();
    if (Tok() == tkSemicolon) {
      Next();
      return true;
    }
    if (Tok() != tkComma) return Fail(ecSemicolonExpected);
    Next();
  }
}

// Attributes are written "[" name ... "]"; no attribute type exists, so every one is unknown.
static bool AttributeError(TPSPascalCompiler& c, TPSPascalParser& p) {
  // Steps from the bracket to the name so that the error concerns the name. The answer is false in
  // both cases, which lets callers return it directly.
  p.Advance();
  if (p.TokenKind() != tkIdentifier) c.MakeError("", ecIdentifierExpected, "");
  else c.MakeError("", ecUnknownIdentifier, "");
  return false;
}

// const: {ident "=" constant-expression ";"}
bool TPSPascalCompiler::ProcessConsts() {
  // The section ends at the first token that is not an identifier, and ProcessTopLevel decides
  // whether that token may follow. An empty section is therefore accepted.
  while (Tok() == tkIdentifier) {
    const std::string written(Parser().RawTokenText());
    // Types are not in the mask, so a constant may carry the name of a type; a routine, variable
    // or constant of that name is refused.
    if (IsDuplicate(written, ncProc | ncVar | ncConst)) return Fail(ecDuplicateIdentifier, written);
    auto constant = std::make_unique<TPSConstant>();
    // Name and position are stored before the value is read, because by then the tokenizer has
    // moved on.
    constant->name = TPSName(written);
    constant->declPos = Parser().TokenOffset();
    constant->declRow = Parser().TokenRow();
    constant->declCol = Parser().TokenColumn();
    Next();
    if (Tok() != tkEqual) return Fail(ecIsExpected);
    Next();
    TPSConstValue value;
    if (!ReadConstant(value)) return false;
    if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
    Next();
    constant->value = std::make_unique<TPSConstValue>(std::move(value));
    // The constant is added after its value and semicolon have been read, so its own value cannot
    // refer to it and a failed declaration leaves nothing behind.
    AddConst(std::move(constant));
  }
  return true;
}

// type: {[attributes] ident "=" type ";"}
bool TPSPascalCompiler::ProcessTypes() {
  while (Tok() == tkIdentifier || Tok() == tkOpenBracket) {
    if (Tok() == tkOpenBracket) return AttributeError(*this, Parser());
    const std::string written(Parser().RawTokenText());
    if (IsDuplicate(written, ncType | ncProc | ncVar)) return Fail(ecDuplicateIdentifier, written);
    const std::int32_t pos = Parser().TokenOffset(), row = Parser().TokenRow(), col = Parser().TokenColumn();
    Next();
    if (Tok() != tkEqual) return Fail(ecIsExpected);
    Next();
    // The declared name goes down with the call, so the type object is created under it. Types
    // nested inside are read with an empty name.
    TPSType* type = ReadType(written);
    if (!type) return false;
    // The position goes only to a type that really bears this name, so that some other type object
    // does not have its place of declaration overwritten.
    if (!type->Name().empty() && type->Name() == UpperName(written)) {
      type->declPos = pos;
      type->declRow = row;
      type->declCol = col;
    }
    if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
    Next();
  }
  return true;
}

// var: {ident {"," ident} ":" type ";"}; proc is the routine for locals, none for globals.
bool TPSPascalCompiler::ProcessVars(TPSInternalProcedure* proc) {
  // A name as written is a view of the loaded text, valid for the whole compilation; its
  // upper-cased form is made again from it when the variable is added.
  struct Pending {
    std::string_view written;
    std::uint32_t hash;
    std::int32_t pos, row, col;
  };
  std::vector<Pending> names;  // one group's, reused by the next
  names.reserve(8);
  while (Tok() == tkIdentifier) {
    names.clear();
    for (;;) {
      if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
      // The tokenizer has upper-cased and hashed the name already.
      const std::string_view written = Parser().RawTokenText();
      const std::string_view upper = Parser().TokenText();
      const std::uint32_t hash = Parser().TokenNameHash();
      // For locals the mask leaves out ncVar, so a local may hide a global variable but not a
      // routine or a constant. Globals are checked against all three.
      bool duplicate = IsDuplicate(HashedName{upper, hash}, proc ? (ncProc | ncConst) : (ncProc | ncVar | ncConst));
      // The names of this group are not in any table until their type is known, so A, A: Integer
      // has to be caught here. Comparing hashes first avoids most text comparisons.
      for (const auto& n : names) duplicate = duplicate || (n.hash == hash && SameName(n.written, upper));
      if (proc) {
        // Parameters and earlier locals are kept in the routine itself and not in the global
        // tables, so they are searched separately.
        for (const auto& p : proc->decl.params) duplicate = duplicate || p.name.name == upper;
        for (const auto& l : proc->locals) duplicate = duplicate || l.name.name == upper;
      }
      if (duplicate) return Fail(ecDuplicateIdentifier, written);
      names.push_back({written, hash, Parser().TokenOffset(), Parser().TokenRow(), Parser().TokenColumn()});
      Next();
      if (Tok() != tkComma) break;
      Next();
    }
    if (Tok() != tkColon) return Fail(ecColonExpected);
    Next();
    // The type is read once for the whole group, so all its variables share one type object.
    TPSType* type = ReadType("");
    if (!type) return false;
    if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
    Next();
    if (proc) {
      // Room for these locals and the temporaries of the block, so that the list (whose entries
      // hold names) is seldom moved.
      std::vector<TPSProcVar>& locals = proc->locals;
      const std::size_t needed = locals.size() + names.size() + kRoutineTempReserve;
      // Growing to at least twice the capacity keeps many small groups from moving the list each
      // time: with room for 20 and 22 needed, it reserves 40.
      if (locals.capacity() < needed) locals.reserve(std::max(needed, 2 * locals.capacity()));
    }
    for (const auto& n : names) {
      // Builds both forms of the name in place and takes over the tokenizer's hash, which was made
      // from the upper-cased text, so the name isn't hashed again.
      auto nameInto = [&n](TPSName& name) {
        name.writtenName = n.written;
        name.name = n.written;
        for (char& c : name.name) c = UpperNameChar(c);
        name.nameHash = n.hash;
      };
      if (proc) {
        // The reference is valid until the next emplace_back, so the entry is completed before the
        // loop goes on.
        TPSProcVar& local = proc->locals.emplace_back();
        nameInto(local.name);
        local.type = type;
        local.declPos = n.pos;
        local.declRow = n.row;
        local.declCol = n.col;
        // The second argument tells the kind of variable: 0 for a global, 1 for a parameter and 2
        // for a local. The third is its number within that kind, here the index just filled.
        if (OnUseVariable) OnUseVariable(*this, 2, static_cast<std::int32_t>(proc->locals.size() - 1), -1, n.pos);
      } else {
        auto var = std::make_unique<TPSVar>();
        nameInto(var->name);
        var->type = type;
        // Globals mark their type as used at once. Locals don't do this here.
        UseType(type);
        var->declPos = n.pos;
        var->declRow = n.row;
        var->declCol = n.col;
        AddVar(std::move(var));
        if (OnUseVariable) OnUseVariable(*this, 0, static_cast<std::int32_t>(VarCount() - 1), -1, n.pos);
      }
    }
  }
  return true;
}

// label: ident {"," ident} ";"
bool TPSPascalCompiler::ProcessLabels(TPSInternalProcedure* proc) {
  for (;;) {
    if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
    const std::string written(Parser().RawTokenText());
    const std::string upper = UpperName(written);
    // A label may not share a name with the routine it stands in, its parameters, its locals or
    // its other labels.
    bool duplicate = IsDuplicate(written, ncProc | ncVar | ncConst) || upper == proc->name.name;
    for (const auto& p : proc->decl.params) duplicate = duplicate || p.name.name == upper;
    for (const auto& l : proc->locals) duplicate = duplicate || l.name.name == upper;
    for (const auto& l : proc->labels) duplicate = duplicate || l.name == upper;
    if (duplicate) return Fail(ecDuplicateIdentifier, written);
    // Position -1 means declared but not placed. CheckLabels reports labels that still have it
    // once the block is compiled.
    proc->labels.push_back({-1, upper});
    Next();
    if (Tok() == tkSemicolon) {
      Next();
      return true;
    }
    if (Tok() != tkComma) return Fail(ecCommaExpected);
    Next();
  }
}

// ---- Routines ---------------------------------------------------------------------------------

// routine: (procedure | function) ident [params] [":" type] ";"
//          (external string ";" | forward ";" | [export ";"] {var | label} begin ... end ";")
bool TPSPascalCompiler::ProcessRoutine(bool interfacePart) {
  if (Tok() == tkOpenBracket) return AttributeError(*this, Parser());
  const bool isFunction = Tok() != kwProcedure;
  Next();
  if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
  // Name, hash and position are saved now, because parameters and result type are read before the
  // routine is created and the hooks called.
  const std::string written(Parser().RawTokenText());
  const std::string upper(Parser().TokenText());
  const HashedName key{upper, Parser().TokenNameHash()};
  const std::int32_t pos = Parser().TokenOffset(), row = Parser().TokenRow(), col = Parser().TokenColumn();
  // Runs before the header is checked. The matching OnFunctionEnd comes only after a body has
  // compiled, so forward and external declarations, and errors, have a start without an end.
  if (OnFunctionStart) OnFunctionStart(*this, written, pos, col, row);

  TPSInternalProcedure* forward = nullptr;
  std::uint32_t forwardNo = 0;
  const std::int64_t newest = Newest(tables_->procIndex, key);
  // Looks up the newest routine of this name, with a negative answer for none. It counts as a
  // forward declaration only if it is a script routine still waiting for its body; anything else
  // is left to the duplicate test below.
  if (newest >= 0) {
    auto* p = ProcAt(static_cast<std::size_t>(newest))->AsInternal();
    if (p && p->forwarded) {
      forward = p;
      forwardNo = static_cast<std::uint32_t>(newest);
    }
  }
  // A pending forward is the one case where the name may already exist. Otherwise it must be new
  // among all kinds of names, types included.
  if (!forward && IsDuplicate(key, ncAll)) return Fail(ecDuplicateIdentifier, upper);
  Next();

  TPSParametersDecl decl;
  // Parameters are numbered from 1 in a function and from 0 in a procedure, which leaves 0 free
  // for the function's result.
  if (Tok() == tkOpenParen && !ReadParameters(decl, upper, forward, isFunction ? 1 : 0)) return false;
  if (isFunction) {
    if (Tok() != tkColon) return Fail(ecColonExpected);
    Next();
    decl.result = ReadType("");
    if (!decl.result) return false;
  }
  if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
  Next();

  // Creates the routine and also sets forwardNo, which the body needs further down. The plain
  // pointer is taken before ownership passes to AddProcedure.
  auto newRoutine = [&](bool forwarded) {
    auto proc = std::make_unique<TPSInternalProcedure>();
    proc->name.writtenName = written;
    proc->name.name = upper;
    proc->name.nameHash = key.hash;
    proc->decl = std::move(decl);  // not read again once the routine has it
    proc->forwarded = forwarded;
    proc->declPos = pos;
    proc->declRow = row;
    proc->declCol = col;
    TPSInternalProcedure* raw = proc.get();
    forwardNo = AddProcedure(std::move(proc));
    return raw;
  };

  // A name already declared forward does not get here, so external after such a header ends in the
  // error that begin was expected. Without the hook, external is not part of the language.
  if (Tok() == kwExternal && !forward) {
    if (!OnExternalProc) return Fail(ecSemicolonExpected);
    Next();
    if (Tok() != tkStringLiteral) return Fail(ecStringExpected);
    const std::string external = StringLiteralValue(Parser().RawTokenText());
    Next();
    if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
    Next();
    // The hook declares the native function through the registration operations and answers it.
    TPSRegProc* native = OnExternalProc(*this, decl, written, external);
    // The answer has to be one of the registered functions, found by address, because
    // TPSExternalProcedure is built on that pointer. A null answer fails as well.
    const bool registered = std::find_if(tables_->regProcs.begin(), tables_->regProcs.end(),
                                         [&](const auto& r) { return r.get() == native; }) != tables_->regProcs.end();
    if (!native || !registered) return Fail(ecCustomError, "");
    AddProcedure(std::make_unique<TPSExternalProcedure>(native));
    return true;
  }
  // In an interface part a plain header counts as forward, and the word itself is optional.
  // Declaring the same routine forward twice is an error.
  if (Tok() == kwForward || interfacePart) {
    if (forward) return Fail(ecBeginExpected);
    if (Tok() == kwForward) {
      Next();
      if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
      Next();
    }
    // The routine gets its number now, so earlier code can call it. FinishCompilation reports it
    // if the body never comes.
    newRoutine(true);
    return true;
  }

  TPSInternalProcedure* proc = forward;
  if (forward) {
    // The header is repeated with the body and has to match the first one. The declaration read
    // last then replaces the first, so the body sees the parameter names written beside it.
    if (!forward->decl.Same(decl)) return Fail(ecForwardParameterMismatch);
    // Clearing the flag makes a third declaration of the name an ordinary duplicate.
    forward->forwarded = false;
    forward->decl = std::move(decl);
  } else {
    proc = newRoutine(false);
  }
  // The word is accepted with its semicolon and has no further effect here.
  if (Tok() == kwExport) {
    Next();
    if (Tok() != tkSemicolon) return Fail(ecSemicolonExpected);
    Next();
  }
  // Variable and label sections may come in any number and order before begin. Constants and types
  // cannot be declared inside a routine.
  for (;;) {
    if (Tok() == kwVar) {
      Next();
      if (!ProcessVars(proc)) return false;
    } else if (Tok() == kwLabel) {
      Next();
      if (!ProcessLabels(proc)) return false;
    } else if (Tok() == kwBegin) {
      break;
    } else {
      return Fail(ecBeginExpected);
    }
  }
  // By now forwardNo is the routine's number in both cases, found by the lookup or set by
  // newRoutine.
  if (!ProcessRoutineBody(proc, forwardNo)) return false;
  if (OnFunctionEnd) OnFunctionEnd(*this, written, pos, col, row);
  return true;
}

// params: "(" [[const | var | out] ident {"," ident} ":" type {";" ...}] ")"
bool TPSPascalCompiler::ReadParameters(TPSParametersDecl& decl, const std::string& routineName,
                                       TPSInternalProcedure* forward, std::int32_t firstNumber) {
  // Room for the usual few parameters at once, rather than growing the list by one, then two.
  if (decl.params.capacity() < 4) decl.params.reserve(4);
  Next();
  while (Tok() != tkCloseParen) {
    std::uint8_t mode = TPSParameterDecl::pmIn;
    // A const parameter gets the same mode as a plain one, so the two are not told apart later.
    if (Tok() == kwConst) Next();
    else if (Tok() == kwVar) { mode = TPSParameterDecl::pmInOut; Next(); }
    else if (Tok() == kwOut) { mode = TPSParameterDecl::pmOut; Next(); }
    // Marks where this group starts, so that its type can be filled in once it is known.
    const std::size_t first = decl.params.size();
    for (;;) {
      if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
      const std::string_view written = Parser().RawTokenText();
      const std::string_view upper = Parser().TokenText();
      // RESULT is refused in procedures too. Procedural types pass an empty routine name, so for
      // them this test comes down to RESULT.
      bool duplicate = upper == "RESULT" || upper == routineName;
      for (const auto& p : decl.params) duplicate = duplicate || p.name.name == upper;
      // The body's header is read while its routine already exists, so its locals and labels are
      // checked as well.
      if (forward) {
        for (const auto& l : forward->locals) duplicate = duplicate || l.name.name == upper;
        for (const auto& l : forward->labels) duplicate = duplicate || l.name == upper;
      }
      if (duplicate) return Fail(ecDuplicateIdentifier, written);
      // The tokenizer has upper-cased and hashed the name already.
      TPSParameterDecl& param = decl.params.emplace_back();
      param.name.writtenName = written;
      param.name.name = upper;
      param.name.nameHash = Parser().TokenNameHash();
      param.mode = mode;
      param.declPos = Parser().TokenOffset();
      param.declRow = Parser().TokenRow();
      param.declCol = Parser().TokenColumn();
      Next();
      if (Tok() != tkComma) break;
      Next();
    }
    if (Tok() != tkColon) return Fail(ecColonExpected);
    Next();
    TPSType* type = ReadType("");
    if (!type) return false;
    // Up to here the group's parameters have no type. In function F(A, B: Integer) the hook is
    // told number 1 for A and 2 for B.
    for (std::size_t i = first; i < decl.params.size(); ++i) {
      decl.params[i].type = type;
      if (OnUseVariable)
        OnUseVariable(*this, 1, firstNumber + static_cast<std::int32_t>(i), -1, decl.params[i].declPos);
    }
    // A semicolon may also stand right before the closing parenthesis, since the loop then simply
    // ends.
    if (Tok() == tkSemicolon) Next();
    else if (Tok() != tkCloseParen) return Fail(ecCloseRoundExpected);
  }
  Next();
  return true;
}

bool TPSPascalCompiler::ProcessRoutineBody(TPSInternalProcedure* proc, std::uint32_t procNo) {
  // Hints and label checks wait for the whole block, because a variable may be used and a label
  // placed as late as its last statement.
  if (!CompileBlock(proc, procNo, false)) return false;
  HintUnusedLocals(proc);
  return CheckLabels(proc);
}

void TPSPascalCompiler::HintUnusedLocals(TPSInternalProcedure* proc) {
  for (const auto& local : proc->locals) {
    // Entries without a name are temporaries made for the block, which the writer of the script
    // cannot know.
    if (local.used || local.name.name.empty()) continue;
    MakeHint("", ehVariableNotUsed, local.name.writtenName)->SetCustomPos(local.declPos, local.declRow, local.declCol);
  }
  // An unset result is reported at the routine's own position, as Result has no declaration of its
  // own.
  if (proc->decl.result && !proc->resultUsed)
    MakeHint("", ehVariableNotUsed, "Result")->SetCustomPos(proc->declPos, proc->declRow, proc->declCol);
}

bool TPSPascalCompiler::CheckLabels(TPSInternalProcedure* proc) {
  for (const auto& label : proc->labels)
    if (label.position < 0) return Fail(ecUnSetLabel, label.name);
  return true;
}

// ---- End of a compilation ---------------------------------------------------------------------

bool TPSPascalCompiler::FinishCompilation() {
  auto* main = static_cast<TPSInternalProcedure*>(ProcAt(0));
  // The main block's labels are checked here, since ProcessRoutineBody, which does this for other
  // routines, is not used for it.
  if (!CheckLabels(main)) return false;
  for (std::size_t i = 0; i < ProcCount(); ++i) {
    auto* p = ProcAt(i)->AsInternal();
    // The first routine still without a body stops the compilation, with the error placed at its
    // header and not at the end of the text.
    if (p && p->forwarded) {
      MakeError("", ecUnsatisfiedForward, p->name.name)->SetCustomPos(p->declPos, p->declRow, p->declCol);
      return false;
    }
  }
  if (OnExportCheck) {
    for (std::size_t i = 0; i < ProcCount(); ++i) {
      auto* p = ProcAt(i)->AsInternal();
      // The hook sees every script routine, the main block included, and can stop the compilation.
      // Building the text also marks the types of the declaration as used.
      if (p && !OnExportCheck(*this, p, ProcDeclText(p->decl))) return false;
    }
  }
  for (std::size_t i = 0; i < VarCount(); ++i) {
    const TPSVar* v = VarAt(i);
    if (!v->used) MakeHint("", ehVariableNotUsed, v->name.writtenName)->SetCustomPos(v->declPos, v->declRow, v->declCol);
  }
  // The last point at which the compilation can be refused, before WriteOutput is called.
  if (OnBeforeOutput && !OnBeforeOutput(*this)) return false;
  return WriteOutput();
}

// Writes the result type's number, then one entry per parameter, with @ for plain or const and !
// for var or out. A procedure with a plain parameter of type 5 and a var parameter of type 7 gives
// "-1 @5 !7".
std::string TPSPascalCompiler::ProcDeclText(const TPSParametersDecl& decl) {
  std::string text;
  // A type's output number in decimal, or -1 for none.
  auto number = [&text](TPSType* type) {
    if (!type) {
      text += "-1";
      return;
    }
    // Sixteen characters hold any 32-bit number with its sign. The digits get no closing zero, so
    // the end comes from the pointer to_chars returns.
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, Resolve(type)->outputNumber);
    text.append(digits, written.ptr);
  };
  UseType(decl.result);
  number(decl.result);
  for (const auto& p : decl.params) {
    // The type is marked as used before its output number is read.
    UseType(p.type);
    text += p.mode == TPSParameterDecl::pmIn ? " @" : " !";
    number(p.type);
  }
  return text;
}

// ---- The type grammar -------------------------------------------------------------------------

TPSType* TPSPascalCompiler::ReadType(std::string_view name) {
  // Types nest through this method, as in array of array of Integer, so counting here stops a very
  // deep type before it exhausts the stack.
  NestingGuard guard(nesting_);
  if (guard.TooDeep()) {
    Error(ecCustomError, kTooDeep);
    return nullptr;
  }
  return ReadTypeInner(name);
}

// type: ident | "(" enum ")" | set of ident | array ... | record ... end | procedure/function header
//       | interface ...
TPSType* TPSPascalCompiler::ReadTypeInner(std::string_view name) {
  switch (Tok()) {
    case tkIdentifier: {
      TPSType* type = FindType(TokenName());
      if (!type) {
        Error(ecUnknownType, Parser().RawTokenText());
        return nullptr;
      }
      Next();
      // A mere use of a type answers the existing object. A declaration such as type T = Integer
      // makes a link of its own name, which Resolve follows to the real type.
      if (name.empty()) return type;
      auto link = std::make_unique<TPSTypeLink>();
      link->SetName(name);
      link->linkType = type;
      return AddTypeObject(std::move(link));
    }
    case tkOpenParen: return ReadEnumType(name);
    case kwSet: return ReadSetType(name);
    case kwArray: return ReadArrayType(name);
    case kwRecord: return ReadRecordType(name);
    case kwProcedure:
    case kwFunction: return ReadProceduralType(name);
    case kwInterface: return ReadInterfaceType(name);
    default:
      Error(ecIdentifierExpected);
      return nullptr;
  }
}

// enum: "(" ident {"," ident} ")"
TPSType* TPSPascalCompiler::ReadEnumType(std::string_view name) {
  auto owned = std::make_unique<TPSEnumType>();
  owned->SetName(name);
  // The type is added before its members are read, because every member constant holds a pointer
  // to it.
  TPSEnumType* type = AddTypeObject(std::move(owned));
  std::int64_t value = 0;
  Next();
  for (;;) {
    if (Tok() != tkIdentifier) {
      Error(ecIdentifierExpected);
      return nullptr;
    }
    const std::string written(Parser().RawTokenText());
    // A member may not have the name of a known type. As the enumeration is already added, that
    // includes its own name.
    if (FindType(written)) {
      Error(ecDuplicateIdentifier, written);
      return nullptr;
    }
    auto constant = std::make_unique<TPSConstant>();
    constant->name = TPSName(written);
    constant->declPos = Parser().TokenOffset();
    constant->declRow = Parser().TokenRow();
    constant->declCol = Parser().TokenColumn();
    constant->value = std::make_unique<TPSConstValue>();
    constant->value->type = type;
    // Members count up from 0 in the order written, so Red, Green, Blue get 0, 1 and 2.
    constant->value->i = value++;
    AddConst(std::move(constant));
    Next();
    if (Tok() == tkCloseParen) break;
    if (Tok() != tkComma) {
      Error(ecCloseRoundExpected);
      return nullptr;
    }
    Next();
  }
  Next();
  // After the loop value is the number of members, at least one, so the highest ordinal is one
  // less.
  type->highValue = static_cast<std::uint32_t>(value - 1);
  return type;
}

// set: set of ident (an enumeration, Char or Byte)
TPSType* TPSPascalCompiler::ReadSetType(std::string_view name) {
  Next();
  if (Tok() != kwOf) {
    Error(ecOfExpected);
    return nullptr;
  }
  Next();
  // The element type has to be given by name; an enumeration written in place is not accepted.
  if (Tok() != tkIdentifier) {
    Error(ecIdentifierExpected);
    return nullptr;
  }
  TPSType* element = FindType(TokenName());
  if (!element) {
    Error(ecUnknownType, Parser().RawTokenText());
    return nullptr;
  }
  const std::uint8_t bt = element->BaseType();
  // Wider integers are refused, which keeps a set small enough to be stored as a bit array.
  if (bt != btEnum && bt != btChar && bt != btU8) {
    Error(ecTypeMismatch);
    return nullptr;
  }
  Next();
  auto type = std::make_unique<TPSSetType>();
  type->SetName(name);
  type->setType = element;
  return AddTypeObject(std::move(type));
}

// array: array of type | array "[" const ".." const "]" of type
TPSType* TPSPascalCompiler::ReadArrayType(std::string_view name) {
  Next();
  if (Tok() == tkOpenBracket) {
    Next();
    TPSConstValue low, high;
    // The bounds are full constant expressions, so named constants and arithmetic can be used in
    // them.
    if (!ReadConstant(low)) return nullptr;
    if (!IsIntegerType(Resolve(low.type)->BaseType())) {
      Error(ecTypeMismatch);
      return nullptr;
    }
    if (Tok() != tkDotDot) {
      Error(ecPeriodExpected);
      return nullptr;
    }
    Next();
    if (!ReadConstant(high)) return nullptr;
    // Both bounds belong to the array: 0..9 has 10 elements, and 1..0 has none and is still
    // allowed. A higher low bound gives a negative count and is refused.
    const std::int64_t count = high.i - low.i + 1;
    // The length must stay below 2 to the power of 29, and the low bound has to fit the 32-bit
    // startOffset it is stored in.
    if (!IsIntegerType(Resolve(high.type)->BaseType()) || count < 0 || count >= 536870912 ||
        low.i < INT32_MIN || low.i > INT32_MAX) {
      Error(ecTypeMismatch);
      return nullptr;
    }
    if (Tok() != tkCloseBracket) {
      Error(ecCloseBlockExpected);
      return nullptr;
    }
    Next();
    if (Tok() != kwOf) {
      Error(ecOfExpected);
      return nullptr;
    }
    Next();
    // The element type may itself be an array, which is how several dimensions are written.
    TPSType* element = ReadType("");
    if (!element) return nullptr;
    auto type = std::make_unique<TPSStaticArrayType>();
    type->SetName(name);
    type->elementType = element;
    type->startOffset = static_cast<std::int32_t>(low.i);
    type->length = static_cast<std::uint32_t>(count);
    return AddTypeObject(std::move(type));
  }
  if (Tok() != kwOf) {
    Error(ecOfExpected);
    return nullptr;
  }
  Next();
  TPSType* element = ReadType("");
  if (!element) return nullptr;
  return DynamicArrayOf(element, name);
}

TPSType* TPSPascalCompiler::DynamicArrayOf(TPSType* element, std::string_view name) {
  // Unnamed arrays of the same element reuse one type object where the table has it, so that
  // variables declared apart still have the same type. A named array gets its own object.
  if (name.empty() && Resolve(element)->used) {
    const auto it = tables_->arrayOf.find(element);
    if (it != tables_->arrayOf.end()) return it->second;
  }
  auto type = std::make_unique<TPSArrayType>();
  type->SetName(name);
  type->elementType = element;
  return AddTypeObject(std::move(type));
}

// record: record ident {"," ident} ":" type ";" {...} end
TPSType* TPSPascalCompiler::ReadRecordType(std::string_view name) {
  auto type = std::make_unique<TPSRecordType>();
  type->SetName(name);
  Next();
  // The first pass asks for a field before looking for end, so a record without fields is an
  // error.
  for (;;) {
    const std::size_t first = type->fields.size();
    for (;;) {
      if (Tok() != tkIdentifier) {
        Error(ecIdentifierExpected);
        return nullptr;
      }
      const std::string written(Parser().RawTokenText());
      // Fields are compared in upper case, so Size and SIZE in one record are duplicates.
      if (type->FindField(UpperName(written))) {
        Error(ecDuplicateIdentifier, written);
        return nullptr;
      }
      type->fields.push_back({TPSName(written), nullptr});
      Next();
      if (Tok() != tkComma) break;
      Next();
    }
    if (Tok() != tkColon) {
      Error(ecColonExpected);
      return nullptr;
    }
    Next();
    TPSType* fieldType = ReadType("");
    if (!fieldType) return nullptr;
    // The group's fields were added without a type and receive it here.
    for (std::size_t i = first; i < type->fields.size(); ++i) type->fields[i].type = fieldType;
    // The semicolon is required after the last field too, before end.
    if (Tok() != tkSemicolon) {
      Error(ecSemicolonExpected);
      return nullptr;
    }
    Next();
    if (Tok() == kwEnd) break;
  }
  Next();
  // The record is added when complete, so its fields cannot name it and an error part way leaves
  // no half-built type.
  return AddTypeObject(std::move(type));
}

// procedural: (procedure | function) [params] [":" type]
TPSType* TPSPascalCompiler::ReadProceduralType(std::string_view name) {
  // Has to be read before Next, while the keyword is still the current token.
  const bool isFunction = Tok() == kwFunction;
  Next();
  auto type = std::make_unique<TPSProceduralType>();
  type->SetName(name);
  // No routine name and no forward declaration apply to a type. The parameter numbers start as
  // they do for real routines.
  if (Tok() == tkOpenParen && !ReadParameters(type->decl, "", nullptr, isFunction ? 1 : 0)) return nullptr;
  if (isFunction) {
    if (Tok() != tkColon) {
      Error(ecColonExpected);
      return nullptr;
    }
    Next();
    type->decl.result = ReadType("");
    if (!type->decl.result) return nullptr;
  }
  return AddTypeObject(std::move(type));
}

}  // namespace brn
