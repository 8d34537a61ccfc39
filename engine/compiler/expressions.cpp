// Expressions: the four-level grammar, factors, name resolution, selectors, calls and argument
// checking, and the typing of operators. Constant sub-expressions are folded as they are built.
#include "engine/compiler/uPSCompiler.h"

namespace brn {
namespace {

// Decides the result of "+" on texts: two operands from this group give String, while a pair with
// any other text type in it gives UnicodeString.
bool IsNarrowText(std::uint8_t bt) { return bt == btString || bt == btChar || bt == btPChar; }
bool IsOrdinalType(std::uint8_t bt) {
  return IsIntegerType(bt) || bt == btEnum || bt == btChar || bt == btWideChar;
}
// PChar is left out on purpose of the rules below: BinOpType compares a PChar for equality with
// another PChar or with nil, and gives it no ordering.
bool IsStringLike(std::uint8_t bt) {
  return bt == btString || bt == btChar || bt == btWideString || bt == btWideChar || bt == btUnicodeString;
}

template <class T, class... Args>
std::unique_ptr<T> Make(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...);
}

}  // namespace

// Takes the position of the current token, so what it records depends on whether it is called
// before or after Next. A non-zero row also tells ReadFactor that the value already has its
// position.
void TPSPascalCompiler::MarkAt(TPSValue& value) const {
  value.pos = Parser().TokenOffset();
  value.row = Parser().TokenRow();
  value.col = Parser().TokenColumn();
}

// Returns null for nil, for "@" values and for calls without a result, so a caller has to test the
// type or the kind before using it. Each cast relies on the kind matching the class the value was
// made as.
TPSType* TPSPascalCompiler::TypeOf(const TPSValue& value) {
  switch (value.kind) {
    case TPSValueKind::GlobalVar:
    case TPSValueKind::LocalVar:
    case TPSValueKind::ParamVar:
    case TPSValueKind::AllocatedStackVar: return static_cast<const TPSValueVar&>(value).Type();
    case TPSValueKind::Data: return static_cast<const TPSValueData&>(value).data.type;
    case TPSValueKind::ProcNo:
    case TPSValueKind::ProcVal: return static_cast<const TPSValueCall&>(value).resultType;
    case TPSValueKind::Array: return FindType(Fixed("TVARIANTARRAY"));
    case TPSValueKind::UnOp: return static_cast<const TPSUnValueOp&>(value).type;
    case TPSValueKind::BinOp: return static_cast<const TPSBinValueOp&>(value).type;
    default: return nullptr;
  }
}

// Takes over the value and moves its constant into out. A null value means that reading it failed
// earlier, so it is passed on as false without another error; out is left untouched on either
// failure.
bool TPSPascalCompiler::RequireConstant(TPSValuePtr value, TPSConstValue& out) {
  if (!value) return false;
  if (value->kind != TPSValueKind::Data) return Fail(ecTypeMismatch);
  out = std::move(static_cast<TPSValueData&>(*value).data);
  return true;
}

// ---- The four levels --------------------------------------------------------------------------

TPSValuePtr TPSPascalCompiler::ReadExpression() { return ReadRelation(); }

// The binary operator a token stands for at one precedence level, or kNoOperator.
constexpr std::uint8_t kNoOperator = 0xFF;

// A token of another level yields kNoOperator, which ends this level's loop and leaves the token
// for the level that called it.
static std::uint8_t RelationOperator(TokenKind t) {
  switch (t) {
    case tkEqual: return otEqual;
    case tkNotEqual: return otNotEqual;
    case tkGreater: return otGreater;
    case tkGreaterEqual: return otGreaterEqual;
    case tkLess: return otLess;
    case tkLessEqual: return otLessEqual;
    case kwIn: return otIn;
    case kwIs: return otIs;
    default: return kNoOperator;
  }
}

static std::uint8_t AdditionOperator(TokenKind t) {
  switch (t) {
    case tkPlus: return otAdd;
    case tkMinus: return otSub;
    case kwOr: return otOr;
    case kwXor: return otXor;
    default: return kNoOperator;
  }
}

// "and" binds as tightly as "*", above the comparisons, so a = 1 and b = 2 is read as (a = (1 and
// b)) = 2 unless parentheses are written. "as" stands here, while "is" belongs to the relation
// level.
static std::uint8_t MultiplicationOperator(TokenKind t) {
  switch (t) {
    case tkStar: return otMul;
    case tkSlash: return otDiv;
    case kwDiv: return otIntDiv;
    case kwMod: return otMod;
    case kwAnd: return otAnd;
    case kwShl: return otShl;
    case kwShr: return otShr;
    case kwAs: return otAs;
    default: return kNoOperator;
  }
}

// One left-associative level: operand {operator operand}.
template <TPSValuePtr (TPSPascalCompiler::*Operand)(), std::uint8_t (*OperatorOf)(TokenKind)>
TPSValuePtr TPSPascalCompiler::ReadLevel() {
  // The operand reader is the next tighter level, which is what gives the operators their
  // precedence.
  TPSValuePtr left = (this->*Operand)();
  // The result so far becomes the left operand of the next operator: 10 - 3 - 2 first makes 10 - 3
  // and then subtracts 2, giving 5. A null from the operand or from MakeBinOp ends the loop and is
  // returned as the failure.
  while (left) {
    const std::uint8_t op = OperatorOf(Tok());
    if (op == kNoOperator) return left;
    Next();
    TPSValuePtr right = (this->*Operand)();
    if (!right) return nullptr;
    left = MakeBinOp(op, std::move(left), std::move(right));
  }
  return left;
}

// relation: addition {("=" | "<>" | ">" | ">=" | "<" | "<=" | in | is) addition}
TPSValuePtr TPSPascalCompiler::ReadRelation() {
  return ReadLevel<&TPSPascalCompiler::ReadAddition, RelationOperator>();
}

// addition: multiplication {("+" | "-" | or | xor) multiplication}
TPSValuePtr TPSPascalCompiler::ReadAddition() {
  return ReadLevel<&TPSPascalCompiler::ReadMultiplication, AdditionOperator>();
}

// multiplication: factor {("*" | "/" | div | mod | and | shl | shr | as) factor}
TPSValuePtr TPSPascalCompiler::ReadMultiplication() {
  return ReadLevel<&TPSPascalCompiler::ReadFactor, MultiplicationOperator>();
}

// Wraps ReadFactorInner with what holds for every factor: the nesting limit, the demand that a
// call yields a value, and the source position.
TPSValuePtr TPSPascalCompiler::ReadFactor() {
  // Counted up before the limit is tested; the destructor of Leave counts down again on each way
  // out, the error return included.
  ++nesting_;
  struct Leave {
    int& n;
    ~Leave() { --n; }
  } leave{nesting_};
  // Parentheses, signs, indexes and arguments all recurse through here, so this one test bounds
  // the recursion of the whole expression parser.
  if (nesting_ > kMaxNesting) {
    Error(ecCustomError, "Nesting is too deep (more than 500 levels)");
    return nullptr;
  }
  // Kept now, because ReadFactorInner moves the parser past the factor.
  const std::int32_t pos = Parser().TokenOffset(), row = Parser().TokenRow(), col = Parser().TokenColumn();
  TPSValuePtr value = ReadFactorInner();
  // ReadNamedValue lets a call of a procedure without a result through; it is refused here, where
  // a value is needed.
  if (value && (value->kind == TPSValueKind::ProcNo || value->kind == TPSValueKind::ProcVal) &&
      !static_cast<TPSValueCall&>(*value).resultType) {
    Error(ecNoResult);
    return nullptr;
  }
  // Row 0 means that nobody has marked the value. A cast made by ord(x), for instance, is built
  // without a position and gets that of the word ord, while a binary operation inside parentheses
  // keeps its own.
  if (value && value->row == 0) {
    value->pos = pos;
    value->row = row;
    value->col = col;
  }
  // A constant carries a second position inside its data, the one MakeBinOp hands to Warn. It is
  // set every time, so a folded -5 points at the minus sign and a named constant at its use, not
  // at whatever its stored value carried.
  if (value && value->kind == TPSValueKind::Data) {
    auto& d = static_cast<TPSValueData&>(*value).data;
    d.pos = pos;
    d.row = row;
    d.col = col;
  }
  return value;
}

// factor: "(" expression ")" | "[" list "]" | ("+" | "-" | not) factor | literal | "@" ident
//       | chr "(" e ")" | ord "(" e ")" | nil | name
TPSValuePtr TPSPascalCompiler::ReadFactorInner() {
  switch (Tok()) {
    // Starts again at the loosest level. No node is made for the parentheses, since the shape of
    // the tree already holds the grouping.
    case tkOpenParen: {
      Next();
      TPSValuePtr inner = ReadExpression();
      if (!inner) return nullptr;
      if (Tok() != tkCloseParen) {
        Error(ecCloseRoundExpected);
        return nullptr;
      }
      Next();
      return inner;
    }
    case tkOpenBracket: return ReadSetConstructor();
    case tkPlus: {
      Next();
      // The operand is a factor, not an expression, so a sign or "not" binds tighter than any
      // binary operator: -a * b is (-a) * b, and not a = b is (not a) = b. A plus only checks the
      // type and adds no node.
      TPSValuePtr operand = ReadFactor();
      if (!operand) return nullptr;
      const std::uint8_t bt = BaseOf(TypeOf(*operand));
      if (!IsNumericType(bt) && !IsVariantType(bt)) {
        Error(ecTypeMismatch);
        return nullptr;
      }
      return operand;
    }
    case tkMinus:
    case kwNot: {
      // Noted before Next replaces the token that tells the two operators apart.
      const bool negate = Tok() == tkMinus;
      Next();
      TPSValuePtr operand = ReadFactor();
      if (!operand) return nullptr;
      // A constant is folded in its own node, which is then returned in place of an operator node.
      if (operand->kind == TPSValueKind::Data) {
        auto& d = static_cast<TPSValueData&>(*operand).data;
        if (!(negate ? FoldNegate(d) : FoldNot(d))) return nullptr;
        return operand;
      }
      TPSType* type = TypeOf(*operand);
      const std::uint8_t bt = BaseOf(type);
      // "not" serves both as the logical and the bitwise operator, chosen by the operand's type;
      // the result keeps that type.
      const bool ok = negate ? (IsNumericType(bt) || IsVariantType(bt))
                             : (IsBoolean(Resolve(type)) || IsIntegerType(bt) || IsVariantType(bt));
      if (!ok) {
        Error(ecTypeMismatch);
        return nullptr;
      }
      auto op = Make<TPSUnValueOp>(negate ? uoNeg : uoNot, std::move(operand), type);
      MarkAt(*op);
      return op;
    }
    case tkIntegerLiteral:
    case tkHexLiteral:
    case tkRealLiteral:
    case tkStringLiteral:
    case tkCharCode: {
      // Read in place: moving a constant copies its strings' small buffers.
      auto value = Make<TPSValueData>();
      if (!ReadConstLiteral(value->data)) return nullptr;
      return value;
    }
    case tkAt: {
      Next();
      if (Tok() != tkIdentifier) {
        Error(ecIdentifierExpected);
        return nullptr;
      }
      // Only procedures that AsInternal accepts can be taken with "@". The test n < 0 must come
      // first, as it keeps a failed lookup from being used as an index. Whether the signature fits
      // is checked later, in CheckArguments.
      const std::int64_t n = Newest(tables_->procIndex, TokenName());
      if (n < 0 || !ProcAt(static_cast<std::size_t>(n))->AsInternal()) {
        Error(ecUnknownIdentifier, Parser().RawTokenText());
        return nullptr;
      }
      auto value = Make<TPSValueProcPtr>(static_cast<std::uint32_t>(n));
      // Marked before Next, so the position is that of the procedure's name.
      MarkAt(*value);
      Next();
      return value;
    }
    case kwChr:
    case kwOrd: {
      const bool chr = Tok() == kwChr;
      Next();
      if (Tok() != tkOpenParen) {
        Error(ecOpenRoundExpected);
        return nullptr;
      }
      Next();
      TPSValuePtr operand = ReadExpression();
      if (!operand) return nullptr;
      if (Tok() != tkCloseParen) {
        Error(ecCloseRoundExpected);
        return nullptr;
      }
      Next();
      const std::uint8_t bt = BaseOf(TypeOf(*operand));
      // chr takes integers only; ord takes integers, enumerations and both character types.
      if (chr ? !IsIntegerType(bt) : !IsOrdinalType(bt)) {
        Error(ecTypeMismatch);
        return nullptr;
      }
      TPSType* target = FindBaseType(chr ? btChar : btU32);
      if (operand->kind == TPSValueKind::Data) {
        auto& d = static_cast<TPSValueData&>(*operand).data;
        // chr keeps the low byte, so chr(321) gives 321 and 255 = 65, the letter A. ord keeps the
        // low 32 bits as an unsigned number, in line with its btU32 result.
        d.i = chr ? (d.i & 0xFF) : static_cast<std::uint32_t>(d.i);
        d.type = target;
        return operand;
      }
      return Make<TPSUnValueOp>(uoCast, std::move(operand), target);
    }
    case kwNil: {
      auto value = Make<TPSValueNil>();
      MarkAt(*value);
      Next();
      return value;
    }
    case tkIdentifier: return ReadNamedValue();
    default:
      Error(ecSyntaxError);
      return nullptr;
  }
}

// "[" [e {"," e}] "]"
TPSValuePtr TPSPascalCompiler::ReadSetConstructor() {
  // The items are neither compared with each other nor given a common type here. BinOpType and
  // CheckArguments decide later whether the list serves as a set or as an array. "[]" gives a list
  // without items, and ranges such as 1..5 are not accepted, as only "," or "]" may follow an
  // item.
  auto array = Make<TPSValueArray>();
  MarkAt(*array);
  Next();
  if (Tok() != tkCloseBracket) {
    for (;;) {
      TPSValuePtr item = ReadExpression();
      if (!item) return nullptr;
      array->items.push_back(std::move(item));
      if (Tok() != tkComma) break;
      Next();
    }
  }
  if (Tok() != tkCloseBracket) {
    Error(ecCloseBlockExpected);
    return nullptr;
  }
  Next();
  return array;
}

// ---- Names ------------------------------------------------------------------------------------

TPSValuePtr TPSPascalCompiler::ReadNamedValue() {
  // The name's texts stay the parser's: they are only read before the first Next.
  const HashedName name = TokenName();
  // Lookups use this form of the name, while error messages show the text as written.
  const std::string_view upper = name.name;
  const std::string_view written = Parser().RawTokenText();
  const std::int32_t pos = Parser().TokenOffset(), row = Parser().TokenRow(), col = Parser().TokenColumn();
  auto at = [&](TPSValue& v) {
    v.pos = pos;
    v.row = row;
    v.col = col;
  };
  // Reports a use to the host, if it has set a handler. The kind is 0 for a global, 1 for a
  // parameter or the function result, and 2 for a local; the number counts within that kind.
  auto useVariable = [&](std::uint8_t kind, std::int32_t number) {
    if (OnUseVariable) OnUseVariable(*this, kind, number, static_cast<std::int32_t>(procNo_), pos);
  };

  // The built-in factors written like calls.
  if (upper == "SUCC" || upper == "PRED" || upper == "ASSIGNED") {
    const bool assigned = upper == "ASSIGNED", succ = upper == "SUCC";
    Next();
    if (Tok() != tkOpenParen) {
      Error(ecOpenRoundExpected);
      return nullptr;
    }
    Next();
    TPSValuePtr operand = ReadExpression();
    if (!operand) return nullptr;
    if (Tok() != tkCloseParen) {
      Error(ecCloseRoundExpected);
      return nullptr;
    }
    Next();
    TPSType* type = TypeOf(*operand);
    if (assigned) {
      const std::uint8_t bt = BaseOf(type);
      // Assigned needs a variable, not a computed value, of a type that can be empty: a class, an
      // interface, a PChar or a String.
      if (!IsVariable(*operand) ||
          (bt != btClass && bt != btInterface && bt != btPChar && bt != btString)) {
        Error(ecTypeMismatch);
        return nullptr;
      }
      const std::int32_t n = FindProc("!ASSIGNED");
      // The call is put together by hand instead of through CheckArguments, so the expected type
      // is simply the variable's own type and the result type is set directly.
      auto call = Make<TPSValueCall>(TPSValueKind::ProcNo);
      at(*call);
      call->procNo = static_cast<std::uint32_t>(n);
      call->resultType = booleanType_;
      TPSParameter p;
      p.value = std::move(operand);
      p.expectedType = type;
      call->params.push_back(std::move(p));
      return call;
    }
    if (!IsOrdinalType(BaseOf(type))) {
      Error(ecTypeMismatch);
      return nullptr;
    }
    // A computed operand becomes operand + 1 or operand - 1. The node is made directly, with the
    // operand's type, because BinOpType would refuse a character beside a number.
    TPSConstValue one;
    one.type = FindBaseType(btS32);
    one.i = 1;
    if (operand->kind == TPSValueKind::Data) {
      // A constant is stepped in place and keeps its type: succ(4) becomes 5 and pred(4) becomes
      // 3.
      static_cast<TPSValueData&>(*operand).data.i += succ ? 1 : -1;
      return operand;
    }
    return Make<TPSBinValueOp>(succ ? otAdd : otSub, std::move(operand),
                               Make<TPSValueData>(std::move(one)), type);
  }

  TPSValuePtr value;
  // 1. Fields of the targets of enclosing with statements, innermost first; members of class
  // targets (a name that is no member falls through to the ordinary lookup).
  for (TPSBlockInfo* b = withTargets_ > 0 ? block_ : nullptr; b && !value; b = b->parent) {
    // Counts down, so in "with a, b do" the members of b hide those of a.
    for (std::size_t i = b->with.size(); i-- > 0 && !value;) {
      if (auto* classType = dynamic_cast<TPSClassType*>(Resolve(b->with[i].type)); classType && classType->cls) {
        if (!classType->cls->FindItem(upper)) continue;
        // A class member is read to its end here and returned at once. A record field only sets
        // value and shares the selector handling further down with plain variables.
        value = Make<TPSValueVar>(TPSValueKind::AllocatedStackVar, b->with[i].local, classType);
        at(*value);
        if (!ReadClassMember(value, classType->cls) || !ReadSelectors(value, true)) return nullptr;
        return value;
      }
      auto* record = dynamic_cast<TPSRecordType*>(Resolve(b->with[i].type));
      if (!record) continue;
      const TPSRecordFieldTypeDef* field = record->FindField(upper);
      if (!field) continue;
      auto var = Make<TPSValueVar>(TPSValueKind::AllocatedStackVar, b->with[i].local, record);
      // The field's number is its distance from the start of the field list, so the third field
      // gets 2. The variable itself is the stack slot that holds the with target.
      var->subs.push_back({true, static_cast<std::uint32_t>(field - record->fields.data()), nullptr, field->type});
      value = std::move(var);
    }
  }
  TPSInternalProcedure* proc = proc_;
  const bool isFunction = proc && proc->decl.result;
  // Result hides parameters, locals and globals of the same name, but a record field or class
  // member found through "with" has already won. Outside a function the name is an error at once
  // and no global is tried.
  if (!value && upper == "RESULT") {
    if (!isFunction) {
      Error(ecUnknownIdentifier, written);
      return nullptr;
    }
    proc->resultUsed = true;
    value = Make<TPSValueVar>(TPSValueKind::ParamVar, 0, proc->decl.result);
    useVariable(1, 0);
  }
  if (!value && proc) {
    // The first match wins; the hash is compared before the name.
    const std::vector<TPSParameterDecl>& params = proc->decl.params;
    for (std::size_t i = 0, n = params.size(); i < n; ++i)
      if (params[i].name.nameHash == name.hash && params[i].name.name == upper) {
        // A function's result takes parameter number 0, so its declared parameters start at 1: b
        // in a function f(a, b) is number 2, in a procedure number 1.
        const auto number = static_cast<std::uint32_t>(i + (isFunction ? 1 : 0));
        value = Make<TPSValueVar>(TPSValueKind::ParamVar, number, params[i].type);
        useVariable(1, static_cast<std::int32_t>(number));
        break;
      }
    if (!value) {
      std::vector<TPSProcVar>& locals = proc->locals;
      for (std::size_t i = 0, n = locals.size(); i < n; ++i)
        if (locals[i].name.nameHash == name.hash && !locals[i].name.name.empty() && locals[i].name.name == upper) {
          // The flags for use are set during lookup, so any mention counts, including one that is
          // only assigned to.
          locals[i].used = true;
          value = Make<TPSValueVar>(TPSValueKind::LocalVar, static_cast<std::uint32_t>(i), locals[i].type);
          useVariable(2, static_cast<std::int32_t>(i));
          break;
        }
    }
  }
  if (!value) {
    const std::int32_t g = FindGlobalVar(name);
    if (g >= 0) {
      TPSVar* var = VarAt(static_cast<std::size_t>(g));
      var->used = true;
      value = Make<TPSValueVar>(TPSValueKind::GlobalVar, static_cast<std::uint32_t>(g), var->type);
      useVariable(0, g);
    }
  }
  // All kinds of variables meet here. Next is called only now, because the lookups above read name
  // texts that belong to the parser's current token.
  if (value) {
    at(*value);
    Next();
    if (!ReadSelectors(value, true)) return nullptr;
    return value;
  }
  if (TPSType* type = FindType(name)) {
    Next();
    auto* classType = dynamic_cast<TPSClassType*>(type);
    // A type name followed by a period must be a class with a definition, and what follows is read
    // as a constructor call, such as TFoo.Create, whose result may be selected from further.
    if (Tok() == tkPeriod) {
      if (!classType || !classType->cls) {
        Error(ecClassTypeExpected);
        return nullptr;
      }
      value = ReadConstructorCall(classType);
      if (!value || !ReadSelectors(value, true)) return nullptr;
      return value;
    }
    if (classType && classType->cls && Tok() != tkOpenParen) {
      // A class type alone: its type number, for "is" and "as".
      UseType(classType);
      TPSConstValue number;
      number.type = FindBaseTypeNoUse(btType);
      number.i = classType->outputNumber;
      value = Make<TPSValueData>(std::move(number));
      at(*value);
      return value;
    }
    // What remains is a cast, Type(expression), so a type name that is not a class cannot stand
    // alone as a value.
    if (Tok() != tkOpenParen) {
      Error(ecVariableExpected);
      return nullptr;
    }
    Next();
    TPSValuePtr operand = ReadExpression();
    if (!operand) return nullptr;
    if (Tok() != tkCloseParen) {
      Error(ecCloseRoundExpected);
      return nullptr;
    }
    Next();
    value = MakeCast(type, std::move(operand));
    // A cast to a class type goes on with its members: TFoo(x).Bar.
    if (value && classType && !ReadSelectors(value, true)) return nullptr;
    return value;
  }
  const std::int32_t procNo = FindProc(name);
  if (procNo >= 0) {
    Next();
    // The name has been consumed, so its saved position is handed on for the call node.
    return ReadCall(static_cast<std::uint32_t>(procNo), pos, row, col);
  }
  if (TPSConstant* constant = FindConstant(name)) {
    if (!constant->value) {
      Error(ecTypeMismatch);
      return nullptr;
    }
    // The node gets a copy of the declared value. Folding overwrites constants in place, so
    // sharing the value would change the constant for later uses.
    value = Make<TPSValueData>(*constant->value);
    at(*value);
    Next();
    return value;
  }
  Error(ecUnknownIdentifier, written);
  return nullptr;
}

// Tries three ways in turn: a cast between differing class or interface types goes to
// MakeClassCast, a constant is converted at once by FoldCast, and anything else becomes a cast
// node if the types are compatible. A cast to the same class type is not a class cast and goes on
// to the later steps.
TPSValuePtr TPSPascalCompiler::MakeCast(TPSType* type, TPSValuePtr value) {
  const std::uint8_t targetBase = BaseOf(type), sourceBase = BaseOf(TypeOf(*value));
  if ((targetBase == btClass || targetBase == btInterface) && (sourceBase == btClass || sourceBase == btInterface) &&
      TypesDiffer(type, TypeOf(*value)))
    return MakeClassCast(type, std::move(value));
  if (value->kind == TPSValueKind::Data) {
    if (!FoldCast(type, static_cast<TPSValueData&>(*value).data)) return nullptr;
    return value;
  }
  TPSType* source = TypeOf(*value);
  // The true marks an explicit cast; CheckArguments passes false for the conversions it applies
  // silently.
  if (!source || !IsCompatibleType(type, source, true)) {
    Error(ecTypeMismatch);
    return nullptr;
  }
  return Make<TPSUnValueOp>(uoCast, std::move(value), Resolve(type));
}

// selectors: {"." field | "[" index "]" | "(" args ")" | "^"}
bool TPSPascalCompiler::ReadSelectors(TPSValuePtr& value, bool assignmentTarget) {
  // Each round reads one selector and changes value: fields and indexes are appended to the
  // variable's subs, while calls and string accesses wrap or replace the value. For r.list[2].x
  // that is three rounds on the same variable. False means an error, true that no further selector
  // applies.
  for (;;) {
    // Every selector starts with one of these tokens; most names are followed by none of them.
    const TokenKind t = Tok();
    if (t != tkPeriod && t != tkOpenBracket && t != tkOpenParen && t != tkCaret) return true;
    // Found anew in each round, since the selector just read has changed what value stands for.
    TPSType* type = Resolve(TypeOf(*value));
    const std::uint8_t bt = type ? type->BaseType() : 0;
    if (Tok() == tkPeriod && bt == btInterface) {
      auto* intfType = dynamic_cast<TPSInterfaceType*>(type);
      if (intfType && intfType->intf) {
        if (!ReadInterfaceSelector(value, intfType->intf)) return false;
        continue;
      }
    }
    if (Tok() == tkPeriod && bt == btVariant) {
      if (!ReadVariantInvoke(value)) return false;
      continue;
    }
    // A class takes "[" as well as a period, so both tokens go to ReadClassSelector.
    if ((Tok() == tkPeriod || Tok() == tkOpenBracket) && bt == btClass) {
      auto* classType = dynamic_cast<TPSClassType*>(type);
      if (classType && classType->cls) {
        if (!ReadClassSelector(value, classType->cls)) return false;
        continue;
      }
    }
    // Only a variable can carry subs, so a record returned by a call is not selected from here.
    if (Tok() == tkPeriod && bt == btRecord && IsVariable(*value)) {
      Next();
      if (Tok() != tkIdentifier) return Fail(ecIdentifierExpected);
      auto* record = static_cast<TPSRecordType*>(type);
      const TPSRecordFieldTypeDef* field = record->FindField(Parser().TokenText());
      if (!field) return Fail(ecUnknownIdentifier, Parser().RawTokenText());
      static_cast<TPSValueVar&>(*value).subs.push_back(
          {true, static_cast<std::uint32_t>(field - record->fields.data()), nullptr, field->type});
      Next();
      continue;
    }
    if (Tok() == tkOpenBracket && (bt == btArray || bt == btStaticArray) && IsVariable(*value)) {
      Next();
      TPSValuePtr index = ReadExpression();
      if (!index) return false;
      if (!IsIntegerType(BaseOf(TypeOf(*index)))) return Fail(ecTypeMismatch);
      if (Tok() != tkCloseBracket) return Fail(ecCloseBlockExpected);
      Next();
      auto* array = static_cast<TPSArrayType*>(type);
      // Elements are numbered from 0 in the sub item. For array[3..7] the index 5 becomes 5 - 3 =
      // 2; a dynamic array has nothing to subtract.
      const std::int64_t low = bt == btStaticArray ? static_cast<TPSStaticArrayType*>(array)->startOffset : 0;
      TPSSubItem sub;
      sub.type = array->elementType;
      if (index->kind == TPSValueKind::Data) {
        sub.number = static_cast<std::uint32_t>(static_cast<TPSValueData&>(*index).data.i - low);
      } else {
        // An index known only at run time needs the same shift, so the subtraction is built into
        // the index expression. It is left out for a lower bound of 0. One index stands in each
        // pair of brackets, so a second dimension is written a[i][j].
        if (low != 0) {
          TPSConstValue bound;
          bound.type = FindBaseType(btS32);
          bound.i = low;
          TPSType* indexType = TypeOf(*index);
          index = Make<TPSBinValueOp>(otSub, std::move(index), Make<TPSValueData>(std::move(bound)), indexType);
        }
        // Tells that index holds the expression and that number is not to be used.
        sub.constant = false;
        sub.index = std::move(index);
      }
      static_cast<TPSValueVar&>(*value).subs.push_back(std::move(sub));
      continue;
    }
    if (Tok() == tkOpenBracket && (bt == btString || bt == btWideString || bt == btUnicodeString || IsVariantType(bt))) {
      Next();
      TPSValuePtr index = ReadExpression();
      if (!index) return false;
      if (Tok() != tkCloseBracket) return Fail(ecCloseBlockExpected);
      Next();
      // Whether this is a write is known only after the "]" has been consumed, as the token then
      // current must be ":=". In s[1] := c it is; in s[1] = c the character is read. On failure
      // value is left null, so the caller must not use it.
      value = MakeStringAccess(std::move(value), std::move(index), assignmentTarget && Tok() == tkAssign);
      if (!value) return false;
      continue;
    }
    // A call through a procedural value. The variable name alone stays a value; p(...), p^(...)
    // and p^ all call it.
    if ((Tok() == tkOpenParen || Tok() == tkCaret) && bt == btProcPtr) {
      auto call = Make<TPSValueCall>(TPSValueKind::ProcVal);
      // Copied first, because value is moved into the call below.
      call->pos = value->pos;
      call->row = value->row;
      call->col = value->col;
      const TPSParametersDecl& decl = static_cast<TPSProceduralType*>(type)->decl;
      if (Tok() == tkCaret) Next();
      if (Tok() == tkOpenParen) {
        // With a caret but no parentheses the argument list is empty, so the check passes only for
        // a procedural type without parameters.
        if (!ReadArguments(call->params, decl, call->resultType)) return false;
      } else if (!CheckArguments(call->params, decl, call->resultType)) {
        return false;
      }
      call->procPtr = std::move(value);
      value = std::move(call);
      continue;
    }
    // A "(" after any other variable cannot be meant as a call and is reported here. Remaining
    // tokens that fit no case are left unread, and the caller meets them as the next token.
    if (Tok() == tkOpenParen && bt != btProcPtr && IsVariable(*value)) return Fail(ecTypeMismatch);
    return true;
  }
}

// s[i] reads through STRGET (WSTRGET, VARARRAYGET); directly before ":=" it becomes a call of
// STRSET (WSTRSET, VARARRAYSET) whose first argument, the assigned value, is filled in later.
TPSValuePtr TPSPascalCompiler::MakeStringAccess(TPSValuePtr value, TPSValuePtr index, bool assignmentTarget) {
  const std::uint8_t bt = BaseOf(TypeOf(*value));
  const bool variant = IsVariantType(bt), wide = bt == btWideString || bt == btUnicodeString;
  // A variant may be indexed with any type, all strings only with integers.
  if (!IsIntegerType(BaseOf(TypeOf(*index))) && !variant) {
    Error(ecTypeMismatch);
    return nullptr;
  }
  const char* name = assignmentTarget ? (variant ? "VARARRAYSET" : wide ? "WSTRSET" : "STRSET")
                                      : (variant ? "VARARRAYGET" : wide ? "WSTRGET" : "STRGET");
  // STRGET2 serves a narrow string that is not a variable, such as the result of a call.
  if (!assignmentTarget && !variant && !wide && !IsVariable(*value)) name = "STRGET2";
  if (assignmentTarget && !IsVariable(*value)) {
    Error(ecVariableExpected);
    return nullptr;
  }
  const std::int32_t procNo = FindProc(name);
  if (procNo < 0) {
    Error(ecUnknownIdentifier, assignmentTarget ? "StrSet" : "StrGet");
    return nullptr;
  }
  // Null when the routine found is not an external one; the string is then passed by value when
  // reading.
  const auto* external = dynamic_cast<TPSExternalProcedure*>(ProcAt(static_cast<std::size_t>(procNo)));
  auto call = Make<TPSValueCall>(TPSValueKind::ProcNo);
  call->pos = value->pos;
  call->row = value->row;
  call->col = value->col;
  call->procNo = static_cast<std::uint32_t>(procNo);
  // Taken now, because the value is moved into a parameter below and could no longer be asked.
  TPSType* stringType = TypeOf(*value);
  auto param = [&](TPSValuePtr v, TPSType* expected, std::uint8_t mode) {
    TPSParameter p;
    p.value = std::move(v);
    p.expectedType = expected;
    p.mode = mode;
    call->params.push_back(std::move(p));
  };
  TPSType* intType = FindType(Fixed("INTEGER"));
  if (assignmentTarget) {
    TPSType* elementType = variant ? stringType : FindBaseType(wide ? btWideChar : btChar);
    if (wide) elementType = stringType;  // WSTRSET takes any string for the character
    // The order is value, index, string: s[2] := 'x' starts as (empty, 2, s). The assignment has
    // to fill the empty first place before the argument is used, since CheckArguments, for one,
    // reads through each value.
    param(nullptr, elementType, TPSParameterDecl::pmIn);  // the assigned value, filled in later
    param(std::move(index), intType, TPSParameterDecl::pmIn);
    param(std::move(value), stringType, TPSParameterDecl::pmInOut);
    call->resultType = nullptr;
  } else {
    // The routine's own declaration decides whether the string goes by reference, so the call
    // follows however the routine was registered.
    const bool byRef = external && !external->regProc->decl.params.empty() &&
                       external->regProc->decl.params[0].mode != TPSParameterDecl::pmIn;
    param(std::move(value), stringType, byRef ? TPSParameterDecl::pmInOut : TPSParameterDecl::pmIn);
    param(std::move(index), intType, TPSParameterDecl::pmIn);
    call->resultType = variant ? stringType : FindBaseType(wide ? btWideChar : btChar);
  }
  return call;
}

// ---- Calls ------------------------------------------------------------------------------------

TPSValuePtr TPSPascalCompiler::ReadCall(std::uint32_t procNo, std::int32_t pos, std::int32_t row, std::int32_t col) {
  // The current token is the one after the name. Internal and external procedures keep their
  // declaration in different places, but are checked alike from here on. A name without
  // parentheses is a call with no arguments, and the result type may stay null for a procedure.
  TPSProcedure* target = ProcAt(procNo);
  const TPSParametersDecl* decl = nullptr;
  if (auto* internal = target->AsInternal()) decl = &internal->decl;
  else decl = &static_cast<TPSExternalProcedure*>(target)->regProc->decl;
  auto call = Make<TPSValueCall>(TPSValueKind::ProcNo);
  call->pos = pos;
  call->row = row;
  call->col = col;
  call->procNo = procNo;
  if (Tok() == tkOpenParen) {
    if (!ReadArguments(call->params, *decl, call->resultType)) return nullptr;
  } else if (!CheckArguments(call->params, *decl, call->resultType)) {
    return nullptr;
  }
  return call;
}

// args: "(" [e {"," e}] ")"
bool TPSPascalCompiler::ReadArguments(std::vector<TPSParameter>& args, const TPSParametersDecl& decl,
                                      TPSType*& resultType) {
  // Expects "(" as the current token and leaves the parser behind the ")". The arguments are all
  // read first and checked together, so a wrong type is reported only once the list has been
  // parsed.
  Next();
  if (Tok() != tkCloseParen) {
    args.reserve(decl.params.size());  // the usual count; more or fewer are reported below
    for (;;) {
      TPSParameter p;
      p.value = ReadExpression();
      if (!p.value) return false;
      args.push_back(std::move(p));
      if (Tok() == tkCloseParen) break;
      if (Tok() != tkComma) return Fail(ecCommaExpected);
      Next();
    }
  }
  Next();
  return CheckArguments(args, decl, resultType);
}

bool TPSPascalCompiler::CheckArguments(std::vector<TPSParameter>& args, const TPSParametersDecl& decl,
                                       TPSType*& resultType) {
  // The counts must match exactly; there are no optional arguments.
  if (args.size() != decl.params.size()) return Fail(ecInvalidnumberOfParameters);
  // Whether a parameter or result type is the type named AnyString; that type is looked up
  // only once such a name is met.
  TPSType* anyString = nullptr;
  bool anyStringFound = false;
  auto namesAnyString = [&](TPSType* type) {
    if (!type || type->Name() != "ANYSTRING") return false;
    if (!anyStringFound) {
      anyString = FindType(Fixed("ANYSTRING"));
      anyStringFound = true;
    }
    return Resolve(type) == anyString;
  };
  TPSType* lastAnyString = nullptr;
  // By now the parser is past the argument list, so the error is moved to the offending argument's
  // own position. While registering_ is set the check still fails, but without a message.
  auto failAt = [&](const TPSValue& v, std::uint8_t code) {
    if (!registering_) MakeError("", code, "")->SetCustomPos(v.pos, v.row, v.col);
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const TPSParameterDecl& p = decl.params[i];
    TPSParameter& a = args[i];
    a.mode = p.mode;
    TPSType* argType = TypeOf(*a.value);
    TPSType* expected = p.type;
    const bool isAnyString = namesAnyString(expected);
    // A parameter without a type, or of type AnyString, takes the type of its argument. A single
    // character passed by value is widened to a string, so 'a' arrives as String rather than Char.
    if (!expected || isAnyString) {
      const std::uint8_t bt = BaseOf(argType);
      if (isAnyString && !IsTextType(bt) && !IsVariantType(bt)) return failAt(*a.value, ecTypeMismatch);
      if (p.mode == TPSParameterDecl::pmIn && bt == btChar) expected = FindBaseType(btString);
      else if (p.mode == TPSParameterDecl::pmIn && bt == btWideChar) expected = FindBaseType(btUnicodeString);
      else expected = argType;
      // The last AnyString argument that is not an out parameter sets the type of an AnyString
      // result below: after a String and then a UnicodeString the result is UnicodeString.
      if (isAnyString && p.mode != TPSParameterDecl::pmOut) lastAnyString = expected;
      if (!expected && a.value->kind == TPSValueKind::Array) expected = FindType(Fixed("TVARIANTARRAY"));
      if (!expected) return failAt(*a.value, ecTypeMismatch);
    }
    a.expectedType = expected;
    // The called code works on the caller's variable itself, so no conversion is possible: it must
    // be a variable of the very same type. Dynamic arrays are the exception, as two separately
    // declared array types with the same element type are accepted.
    if (p.mode != TPSParameterDecl::pmIn) {
      if (!IsVariable(*a.value)) return failAt(*a.value, ecVariableExpected);
      TPSType* r = Resolve(argType);
      TPSType* e = Resolve(expected);
      const bool sameArrays = r && e && r->BaseType() == btArray && e->BaseType() == btArray &&
                              static_cast<TPSArrayType*>(r)->elementType == static_cast<TPSArrayType*>(e)->elementType;
      if (r != e && !sameArrays) return failAt(*a.value, ecTypeMismatch);
      continue;
    }
    // Value parameters: what an assignment to the parameter's type accepts.
    const std::uint8_t eb = BaseOf(expected);
    switch (a.value->kind) {
      // nil and "@" values have no type, so they need cases of their own; the default case would
      // refuse them for that.
      case TPSValueKind::Nil:
        if (eb != btClass && eb != btInterface && eb != btProcPtr && eb != btPChar && eb != btString &&
            !IsVariantType(eb))
          return failAt(*a.value, ecTypeMismatch);
        continue;
      case TPSValueKind::ProcPtr:
        if (eb != btProcPtr ||
            !static_cast<TPSInternalProcedure*>(ProcAt(static_cast<TPSValueProcPtr&>(*a.value).procNo))
                 ->decl.Same(static_cast<TPSProceduralType*>(Resolve(expected))->decl))
          return failAt(*a.value, ecTypeMismatch);
        continue;
      case TPSValueKind::Array:
        // The items are not checked against the element type here.
        if (eb == btSet || eb == btArray || IsVariantType(eb)) continue;
        return failAt(*a.value, ecTypeMismatch);
      default:
        if (!argType || !IsCompatibleType(expected, argType, false)) return failAt(*a.value, ecTypeMismatch);
    }
  }
  // Set last, so a failed check leaves the caller's result type unchanged. An AnyString result
  // without a matching argument falls back to String.
  resultType = decl.result;
  if (namesAnyString(resultType))
    resultType = lastAnyString ? lastAnyString : FindBaseType(btString);
  return true;
}

// ---- Operator typing --------------------------------------------------------------------------

TPSType* TPSPascalCompiler::BinOpType(std::uint8_t op, const TPSValue& leftValue, const TPSValue& rightValue) {
  // Returns the type of the result, or null when the operator does not accept the operands; the
  // error is left to MakeBinOp. Types are resolved first because the comparisons below are between
  // pointers, and an alias has to count as the type it names.
  TPSType* lt = Resolve(TypeOf(leftValue));
  TPSType* rt = Resolve(TypeOf(rightValue));
  const bool lNil = leftValue.kind == TPSValueKind::Nil, rNil = rightValue.kind == TPSValueKind::Nil;
  const bool lArray = leftValue.kind == TPSValueKind::Array, rArray = rightValue.kind == TPSValueKind::Array;
  if (op == otEqual || op == otNotEqual) {
    // nil has no type, so it is settled before the types are needed. Only "=" and "<>" accept it,
    // and only beside a type in this list; a variant is not among them.
    if (lNil || rNil) {
      const std::uint8_t other = BaseOf(lNil ? rt : lt);
      if (other == btString || other == btPChar || other == btClass || other == btInterface || other == btProcPtr)
        return booleanType_;
      return nullptr;
    }
  }
  if (op == otIn) {
    // Beside a written list any left operand that has a type will do, and the items are not
    // compared with it. A real set wants its own element type, or integers on both sides.
    if (rArray) return lt ? booleanType_ : nullptr;
    if (rt && rt->BaseType() == btSet && lt && Resolve(static_cast<TPSSetType*>(rt)->setType) == lt) return booleanType_;
    if (rt && rt->BaseType() == btSet && lt && IsIntegerType(lt->BaseType()) &&
        IsIntegerType(Resolve(static_cast<TPSSetType*>(rt)->setType)->BaseType()))
      return booleanType_;
    return IsVariantType(BaseOf(lt)) || IsVariantType(BaseOf(rt)) ? booleanType_ : nullptr;
  }
  // MakeBinOp sends both operators to MakeClassOp before asking for a type here.
  if (op == otIs || op == otAs) return nullptr;  // class types come with class import
  // A set constructor beside a set takes the set's type.
  if (lArray && rt && rt->BaseType() == btSet) lt = rt;
  if (rArray && lt && lt->BaseType() == btSet) rt = lt;
  // Placed after the set constructor has taken its neighbour's type, which the pointer comparison
  // in sets further down depends on: s + [1, 2] is then a union of one set type.
  if (!lt || !rt) return nullptr;
  const std::uint8_t l = lt->BaseType(), r = rt->BaseType();
  const bool lv = IsVariantType(l), rv = IsVariantType(r);
  if (lv || rv) {
    const std::uint8_t partner = lv ? r : l;
    TPSType* variant = lv ? lt : rt;
    // Relies on the numbering of the operators: those from otGreaterEqual upwards yield a Boolean.
    // A new arithmetic operator must therefore be numbered below it.
    const bool comparison = op >= otGreaterEqual;
    bool ok;
    if (comparison) ok = true;
    else if (op == otAdd) ok = IsVariantType(partner) || IsTextType(partner) || IsNumericType(partner);
    else if (op == otSub || op == otMul || op == otDiv || op == otIntDiv) ok = IsVariantType(partner) || IsNumericType(partner);
    else ok = IsVariantType(partner) || IsIntegerType(partner);
    if (!ok) return nullptr;
    return comparison ? booleanType_ : variant;
  }
  const bool ints = IsIntegerType(l) && IsIntegerType(r);
  const bool nums = IsNumericType(l) && IsNumericType(r);
  const bool sets = l == btSet && r == btSet && lt == rt;
  // Used where both sides are numbers but not both integers: Integer + Double gives Double, and of
  // two real types the left one is taken.
  TPSType* realOne = IsRealType(l) ? lt : rt;
  switch (op) {
    case otAdd:
      if (ints) return lt;
      if (nums) return realOne;
      if (sets) return lt;
      if (IsNarrowText(l) && IsNarrowText(r)) return FindBaseType(btString);
      if (IsTextType(l) && IsTextType(r)) return FindBaseType(btUnicodeString);
      return nullptr;
    case otSub:
    case otMul:
      if (ints) return lt;
      if (nums) return realOne;
      if (sets) return lt;
      return nullptr;
    case otDiv:
    case otIntDiv:
      // "/" and div are typed alike: two integers keep the left operand's type, so 7 / 2 is an
      // integer operation here, and a real on either side makes the result real.
      if (ints) return lt;
      if (nums) return realOne;
      return nullptr;
    case otMod:
    case otShl:
    case otShr: return ints ? lt : nullptr;
    case otAnd:
    case otOr:
    case otXor:
      // Integers combine bit by bit. Booleans must both be of the same Boolean type, and a Boolean
      // beside an integer is refused.
      if (ints) return lt;
      if (IsBoolean(lt) && lt == rt) return lt;
      return nullptr;
    case otEqual:
    case otNotEqual:
      if (lt == rt && l != btRecord) return booleanType_;
      if (l == btRecord && lt == rt) return booleanType_;
      // Objects of two different class types may be compared, whether or not the classes are
      // related.
      if (l == btClass && r == btClass) return booleanType_;
      if (sets || nums) return booleanType_;
      if (IsStringLike(l) && IsStringLike(r)) return booleanType_;
      if (l == btPChar && r == btPChar) return booleanType_;
      return nullptr;
    default:  // ">", "<", ">=", "<="
      if (nums) return booleanType_;
      if (IsStringLike(l) && IsStringLike(r)) return booleanType_;
      // For sets these two are the inclusion tests; the strict forms ">" and "<" are refused.
      if (sets && (op == otGreaterEqual || op == otLessEqual)) return booleanType_;
      if (lt == rt && (l == btEnum || l == btChar)) return booleanType_;
      return nullptr;
  }
}

TPSValuePtr TPSPascalCompiler::MakeBinOp(std::uint8_t op, TPSValuePtr left, TPSValuePtr right) {
  if (!left || !right) return nullptr;
  // Must come first, because BinOpType answers null for these two operators and they would end as
  // a type mismatch.
  if (op == otIs || op == otAs) return MakeClassOp(op, std::move(left), std::move(right));
  TPSType* type = BinOpType(op, *left, *right);
  if (!type) {
    Error(ecTypeMismatch);
    return nullptr;
  }
  const bool lData = left->kind == TPSValueKind::Data, rData = right->kind == TPSValueKind::Data;
  // The result is folded into the left constant, whose node is returned. As operators group to the
  // left, 1 + 2 + x becomes 3 + x, while x + 1 + 2 stays (x + 1) + 2.
  if (lData && rData) {
    auto& l = static_cast<TPSValueData&>(*left).data;
    if (!FoldBinary(op, l, static_cast<TPSValueData&>(*right).data)) return nullptr;
    return left;
  }
  // A constant Boolean beside a computed one decides or is not needed.
  if ((op == otAnd || op == otOr) && IsBoolean(Resolve(type)) && (lData || rData)) {
    // This only warns; the node is built all the same. For x and False the result is reported as
    // fixed at False, and for x and True the constant is reported as not needed. "or" mirrors this
    // with the two values exchanged.
    const auto& c = static_cast<TPSValueData&>(lData ? *left : *right).data;
    const bool value = c.i != 0;
    if (op == otAnd) {
      if (!value) Warn(c, ewCalculationAlwaysEvaluatesTo, "False");
      else Warn(c, ewIsNotNeeded, lData ? "\"True and\"" : "\"and True\"");
    } else {
      if (value) Warn(c, ewCalculationAlwaysEvaluatesTo, "True");
      else Warn(c, ewIsNotNeeded, lData ? "\"False or\"" : "\"or False\"");
    }
  }
  auto value = Make<TPSBinValueOp>(op, std::move(left), std::move(right), type);
  // The right operand has been read, so the position recorded is that of the token following the
  // operation.
  MarkAt(*value);
  return value;
}

}  // namespace brn
