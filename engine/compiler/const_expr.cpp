// Constant expressions, as const sections and array bounds use them, and the literals every
// expression reads.
#include "engine/compiler/uPSCompiler.h"

namespace brn {

// Turns source text into typed constant values. ReadConstant takes a whole expression from the
// ordinary expression reader and passes it to RequireConstant, while ReadConstLiteral handles one
// literal and picks the value field that fits its type. The literal readers answer a status, which
// FoldStatus turns into true or a reported error.
bool TPSPascalCompiler::FoldStatus(LiteralStatus status) {
  switch (status) {
    case LiteralStatus::kOk: return true;
    case LiteralStatus::kSyntaxError: return Fail(ecSyntaxError);
    case LiteralStatus::kMathError: return Fail(ecMathError);
  }
  return Fail(ecSyntaxError);
}

// constant: an expression that folds to a constant value
bool TPSPascalCompiler::ReadConstant(TPSConstValue& out) {
  TPSValuePtr value = ReadExpression();
  return value && RequireConstant(std::move(value), out);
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
      // This reader is handed the parser and not one token's text, so no Next follows here as it
      // does for numbers.
      if (!FoldStatus(ReadStringConstant(Parser(), text, UTF8Decode))) return false;
      out.type = FindBaseType(text.type);
      switch (text.type) {
        // Going through unsigned char keeps a byte such as 200 at 200, where a signed char would
        // make it negative.
        case btChar: out.i = static_cast<unsigned char>(text.narrow[0]); break;
        case btWideChar: out.i = text.wideText[0]; break;
        case btString: out.s = std::move(text.narrow); break;
        default: out.ws = std::move(text.wideText); break;
      }
      return true;
    }
  }
}

}  // namespace brn
