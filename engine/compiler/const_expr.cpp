// Constant expressions, as const sections and array bounds use them: the expression grammar
// over literals, named constants, type casts and the built-in conversions, folded as it is read.
#include "engine/compiler/uPSCompiler.h"

namespace brn {
namespace {

TPSType* Resolve(TPSType* t) {
  return t && t->BaseType() == btAlias ? static_cast<TPSTypeLink*>(t)->linkType : t;
}

bool IsOrdinal(std::uint8_t bt) {
  return IsIntegerType(bt) || bt == btEnum || bt == btChar || bt == btWideChar;
}

}  // namespace

bool TPSPascalCompiler::FoldStatus(LiteralStatus status) {
  switch (status) {
    case LiteralStatus::kOk: return true;
    case LiteralStatus::kSyntaxError: return Fail(ecSyntaxError);
    case LiteralStatus::kMathError: return Fail(ecMathError);
  }
  return Fail(ecSyntaxError);
}

// constant: relation, which must fold to a constant value
bool TPSPascalCompiler::ReadConstant(TPSConstValue& out) { return ReadConstRelation(out); }

// relation: addition {("=" | "<>" | ">" | ">=" | "<" | "<=" | in | is) addition}
bool TPSPascalCompiler::ReadConstRelation(TPSConstValue& out) {
  if (!ReadConstAddition(out)) return false;
  for (;;) {
    std::uint8_t op;
    switch (Tok()) {
      case tkEqual: op = otEqual; break;
      case tkNotEqual: op = otNotEqual; break;
      case tkGreater: op = otGreater; break;
      case tkGreaterEqual: op = otGreaterEqual; break;
      case tkLess: op = otLess; break;
      case tkLessEqual: op = otLessEqual; break;
      case kwIn: op = otIn; break;
      case kwIs: op = otIs; break;
      default: return true;
    }
    Next();
    TPSConstValue right;
    if (!ReadConstAddition(right) || !FoldBinary(op, out, right)) return false;
  }
}

// addition: multiplication {("+" | "-" | or | xor) multiplication}
bool TPSPascalCompiler::ReadConstAddition(TPSConstValue& out) {
  if (!ReadConstMultiplication(out)) return false;
  for (;;) {
    std::uint8_t op;
    switch (Tok()) {
      case tkPlus: op = otAdd; break;
      case tkMinus: op = otSub; break;
      case kwOr: op = otOr; break;
      case kwXor: op = otXor; break;
      default: return true;
    }
    Next();
    TPSConstValue right;
    if (!ReadConstMultiplication(right) || !FoldBinary(op, out, right)) return false;
  }
}

// multiplication: factor {("*" | "/" | div | mod | and | shl | shr | as) factor}
bool TPSPascalCompiler::ReadConstMultiplication(TPSConstValue& out) {
  if (!ReadConstFactor(out)) return false;
  for (;;) {
    std::uint8_t op;
    switch (Tok()) {
      case tkStar: op = otMul; break;
      case tkSlash: op = otDiv; break;
      case kwDiv: op = otIntDiv; break;
      case kwMod: op = otMod; break;
      case kwAnd: op = otAnd; break;
      case kwShl: op = otShl; break;
      case kwShr: op = otShr; break;
      case kwAs: op = otAs; break;
      default: return true;
    }
    Next();
    TPSConstValue right;
    if (!ReadConstFactor(right) || !FoldBinary(op, out, right)) return false;
  }
}

// factor: "(" constant ")" | ("+" | "-" | not) factor | literal | chr "(" c ")" | ord "(" c ")"
//       | succ "(" c ")" | pred "(" c ")" | type "(" c ")" | constant name
bool TPSPascalCompiler::ReadConstFactor(TPSConstValue& out) {
  ++nesting_;
  struct Leave {
    int& n;
    ~Leave() { --n; }
  } leave{nesting_};
  if (nesting_ > kMaxNesting) return Fail(ecCustomError, "Nesting is too deep (more than 500 levels)");

  const std::int32_t pos = Parser().TokenOffset(), row = Parser().TokenRow(), col = Parser().TokenColumn();
  bool ok;
  switch (Tok()) {
    case tkOpenParen:
      Next();
      if (!ReadConstant(out)) return false;
      if (Tok() != tkCloseParen) return Fail(ecCloseRoundExpected);
      Next();
      return true;
    case tkPlus:
      Next();
      if (!ReadConstFactor(out)) return false;
      return IsNumericType(Resolve(out.type)->BaseType()) || Fail(ecTypeMismatch);
    case tkMinus:
      Next();
      ok = ReadConstFactor(out) && FoldNegate(out);
      break;
    case kwNot:
      Next();
      ok = ReadConstFactor(out) && FoldNot(out);
      break;
    case tkIntegerLiteral:
    case tkHexLiteral:
    case tkRealLiteral:
    case tkStringLiteral:
    case tkCharCode:
      ok = ReadConstLiteral(out);
      break;
    case kwChr:
    case kwOrd:
    case tkIdentifier:
      ok = ReadConstCall(out);
      break;
    case kwNil:
    case tkAt:
    case tkOpenBracket:
      // Values that exist only at run time.
      return Fail(ecTypeMismatch);
    default:
      return Fail(ecSyntaxError);
  }
  if (!ok) return false;
  out.pos = pos;
  out.row = row;
  out.col = col;
  return true;
}

bool TPSPascalCompiler::ReadConstLiteral(TPSConstValue& out) {
  switch (Tok()) {
    case tkIntegerLiteral:
    case tkHexLiteral: {
      IntegerLiteral literal;
      if (!FoldStatus(ReadIntegerLiteral(Parser().RawTokenText(), literal))) return false;
      out.type = FindBaseType(literal.type);
      out.i = literal.value;
      Next();
      return true;
    }
    case tkRealLiteral: {
      long double value = 0;
      if (!FoldStatus(ReadRealLiteral(Parser().RawTokenText(), value))) return false;
      out.type = FindBaseType(btExtended);
      out.f = value;
      Next();
      return true;
    }
    default: {
      StringConstant text;
      if (!FoldStatus(ReadStringConstant(Parser(), text, UTF8Decode))) return false;
      out.type = FindBaseType(text.type);
      switch (text.type) {
        case btChar: out.i = static_cast<unsigned char>(text.narrow[0]); break;
        case btWideChar: out.i = text.wideText[0]; break;
        case btString: out.s = std::move(text.narrow); break;
        default: out.ws = std::move(text.wideText); break;
      }
      return true;
    }
  }
}

// The factors that start with a name: chr, ord, succ, pred, casts and named constants.
bool TPSPascalCompiler::ReadConstCall(TPSConstValue& out) {
  const TokenKind kind = Tok();
  const std::string upper = Parser().TokenText();
  const std::string written = Parser().RawTokenText();
  auto readArgument = [&] {
    Next();
    if (Tok() != tkOpenParen) return Fail(ecOpenRoundExpected);
    Next();
    if (!ReadConstant(out)) return false;
    if (Tok() != tkCloseParen) return Fail(ecCloseRoundExpected);
    Next();
    return true;
  };
  if (kind == kwChr) {
    if (!readArgument()) return false;
    if (!IsIntegerType(Resolve(out.type)->BaseType())) return Fail(ecTypeMismatch);
    out.i &= 0xFF;
    out.type = FindBaseType(btChar);
    return true;
  }
  if (kind == kwOrd) {
    if (!readArgument()) return false;
    const std::uint8_t bt = Resolve(out.type)->BaseType();
    if (!IsIntegerType(bt) && bt != btEnum && bt != btChar && bt != btWideChar) return Fail(ecTypeMismatch);
    out.i = static_cast<std::uint32_t>(out.i);
    out.type = FindBaseType(btU32);
    return true;
  }
  if (upper == "SUCC" || upper == "PRED") {
    if (!readArgument()) return false;
    if (!IsOrdinal(Resolve(out.type)->BaseType())) return Fail(ecTypeMismatch);
    TPSConstValue one;
    one.type = FindBaseType(btS32);
    one.i = 1;
    if (Resolve(out.type)->BaseType() == btEnum || !IsIntegerType(Resolve(out.type)->BaseType())) {
      out.i += upper == "SUCC" ? 1 : -1;  // typed as its argument
      return true;
    }
    return FoldBinary(upper == "SUCC" ? otAdd : otSub, out, one);
  }
  // Names: variables and routines exist only at run time; types cast; constants are values.
  if (FindGlobalVar(upper) >= 0) return Fail(ecTypeMismatch);
  if (TPSType* type = FindType(upper)) {
    Next();
    if (Tok() != tkOpenParen) return Fail(ecTypeMismatch);
    Next();
    if (!ReadConstant(out)) return false;
    if (Tok() != tkCloseParen) return Fail(ecCloseRoundExpected);
    Next();
    return FoldCast(type, out);
  }
  if (Newest(tables_->procIndex, upper) >= 0 || Newest(tables_->regProcIndex, upper) >= 0)
    return Fail(ecTypeMismatch);
  if (TPSConstant* constant = FindConstant(upper)) {
    if (!constant->value) return Fail(ecTypeMismatch);
    out = *constant->value;
    Next();
    return true;
  }
  return Fail(ecUnknownIdentifier, written);
}

}  // namespace brn
