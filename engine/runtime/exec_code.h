#pragma once
// The pre-decoded form of a procedure: what LoadCompiled translates each code block into, once,
// and what the dispatch loop runs. Instructions are reached by index; `pos` and `next` keep their
// code positions for error positions, exception frames and OnStep.
//
// Translation decodes the chain of instructions from position 0 and from every jump and handler
// target. A position that does not decode becomes a Fail instruction raising the decoder's error
// when (and only when) it is reached; index 0 of every procedure is the OutOfRange instruction that
// stands for every position at or beyond the end of the code, and the last instruction is another
// OutOfRange, so that every instruction but Fail has the one behind it at `nextIdx` (index + 1).
#include <array>
#include <cstdint>
#include <forward_list>
#include <string_view>
#include <vector>

#include "engine/runtime/stack.h"
#include "engine/util/compiled_format.h"
#include "engine/util/exec_errors.h"
#include "engine/util/opcodes.h"

namespace brn {

class TPSInternalProcRec;

// Typed forms of instructions, X(Name, Opcode): the dispatch loop switches an instruction to one
// once it has run it with operands of those types (exec_typed_forms.cpp chooses). A typed form checks
// its frame variables' types again each time and runs the opcode's general form when they differ.
// PushTypeSmall and the fused pairs behind it are chosen at translation.
#define BRN_TYPED_XOPS(X)                                                                          \
  X(AssignS32, opAssign)    /* 32-bit integer := 32-bit integer (S32, U32) */                        \
  X(AssignU8, opAssign)     /* U8 := U8 */                                                          \
  X(AssignFloat, opAssign)  /* Single, Double, Extended := one of them or S32 */                     \
  X(AssignString, opAssign) /* String := String */                                                  \
  X(CalcAddS32, opCalc)     /* S32 op S32, one form per common operation */                          \
  X(CalcSubS32, opCalc)                                                                             \
  X(CalcMulS32, opCalc)                                                                             \
  X(CalcAndS32, opCalc)                                                                             \
  X(CalcOrS32, opCalc)                                                                              \
  X(CalcXorS32, opCalc)                                                                             \
  X(CalcS32, opCalc)        /* S32 op S32, the other operations */                                   \
  X(CalcFloat, opCalc)      /* Single, Double, Extended op one of them or S32 */                     \
  X(CalcBoolU8, opCalc)     /* U8 and, or, xor U8: Booleans */                                      \
  X(CompareLessS32, opCompare) /* U8 := S32 < S32, with the fusion of the instruction */           \
  X(CompareLessEqualS32, opCompare)                                                                 \
  X(CompareEqualS32, opCompare)                                                                     \
  X(CompareS32, opCompare)  /* U8 := S32 cmp S32, the other comparisons */                          \
  X(CompareFloat, opCompare) /* U8 := float or S32 cmp float or S32 */                          \
  X(PushTypeSmall, opPushType) /* a type of 1 to 16 bytes, chosen at translation */                 \
  /* Fused pairs, chosen at translation (exec_fuse.cpp): */                                         \
  X(PushAssign, opPushType) /* PushTypeSmall and the ASSIGN behind into the new item */             \
  X(PushAssignS32, opPushType) /* PushAssign of a 32-bit integer from a global, constant or frame */ \
  X(PushAssignFloat, opPushType) /* PushAssign of a float from a float or "S32" */                  \
  X(PushSetPointer, opPushType) /* a "Pointer" item and the SETPOINTER behind on it */              \
  X(PopFlagGoto, opPop)     /* POP and the FLAGGOTO behind */                                       \
  X(PopSetFlag, opPop)      /* POP and the SETFLAG behind */                                        \
  X(PopPop, opPop)          /* POP and the POP behind */                                      \
  /* Checked-frame forms, chosen at load for procedures whose frames exec_verify.cpp checked: */  \
  /* every operand is a global, a constant or a frame variable at a known place, of a known type */ \
  X(VAssign32, opAssign)    /* AssignS32 */                                                       \
  X(VAssign8, opAssign)     /* AssignU8 */                                                        \
  X(VAssignFloat, opAssign) /* AssignFloat */                                                     \
  X(VAssignString, opAssign) /* AssignString */                                                   \
  X(VCalcAddS32, opCalc)                                                                          \
  X(VCalcSubS32, opCalc)                                                                          \
  X(VCalcMulS32, opCalc)                                                                          \
  X(VCalcAndS32, opCalc)                                                                          \
  X(VCalcOrS32, opCalc)                                                                           \
  X(VCalcXorS32, opCalc)                                                                          \
  X(VCalcS32, opCalc)                                                                             \
  X(VCalcFloat, opCalc)                                                                           \
  X(VCalcBoolU8, opCalc)                                                                          \
  X(VCalcBoolU8J, opCalc) /* and the COND_GOTO or COND_NOT_GOTO on its variable at runNext */     \
  X(VCompareLessS32, opCompare)                                                                   \
  X(VCompareLessEqualS32, opCompare)                                                              \
  X(VCompareEqualS32, opCompare)                                                                  \
  X(VCompareS32, opCompare)                                                                       \
  X(VCompareFloat, opCompare)                                                                     \
  X(VCondGoto, opCondGoto)  /* on a U8 */                                                         \
  X(VCondNotGoto, opCondNotGoto)                                                                  \
  X(VSetFlag, opSetFlag)    /* from a U8 */                                                       \
  X(VIncS32, opInc)                                                                               \
  X(VDecS32, opDec)                                                                               \
  X(VPushSmall, opPushType) /* PushTypeSmall of a type without finalisation, room made at entry */ \
  X(VPushAssign32, opPushType) /* VPushSmall and the VAssign32 behind into the new item */        \
  X(VPushAssignFloat, opPushType) /* VPushSmall and the VAssignFloat behind into the new item */  \
  X(VPop, opPop)            /* POP of an item without finalisation */                             \
  X(VPopN, opPop)           /* POPs of a.rel items without finalisation, a.index bytes, in one */ \
  X(VPopFlagGoto, opPop)    /* PopFlagGoto of one */                                              \
  X(VPopSetFlag, opPop)     /* PopSetFlag of one, and VSetFlag */                                \
  X(VPopManaged, opPop)     /* POP of an item of a type that needs finalisation, in `type` */     \
  X(VRet, opRet)            /* RET from a frame whose items need no finalisation */               \
  X(VPopRet, opPop)         /* VPop or VSkip right before a VRet (`guarded`): the VRet's step */  \
  X(VAssign64, opAssign)    /* Double := Double */                                                \
  X(VPushAssign64, opPushType) /* VPushSmall and the VAssign64 behind into the new item */        \
  X(VCompareF64, opCompare) /* U8 := Double cmp Double */                                         \
  X(VAddF64, opCalc)        /* Double op Double */                                                \
  X(VSubF64, opCalc)                                                                              \
  X(VMulF64, opCalc)                                                                              \
  X(VDivF64, opCalc)                                                                              \
  X(VAddF80, opCalc)        /* Extended op a float or "S32" */                                    \
  X(VSubF80, opCalc)                                                                              \
  X(VMulF80, opCalc)                                                                              \
  X(VDivF80, opCalc)                                                                              \
  /* VPushAssign32 with the CALC behind on the new item: */                                      \
  X(VPushAddS32, opPushType)                                                                      \
  X(VPushSubS32, opPushType)                                                                      \
  X(VPushMulS32, opPushType)                                                                      \
  X(VPushAndS32, opPushType)                                                                      \
  X(VPushOrS32, opPushType)                                                                       \
  X(VPushXorS32, opPushType)                                                                      \
  X(VPushDivS32, opPushType) /* ... and a div or mod by a constant other than 0 and -1 */         \
  X(VPushModS32, opPushType)                                                                      \
  X(VDivS32, opCalc)        /* S32 div or mod by a constant other than 0 and -1 */                \
  X(VModS32, opCalc)                                                                              \
  X(VPushVar, opPushVar)    /* PUSHVAR of a global or a frame variable; goes on at runNext */     \
  X(VSetPointerElement, opSetPointer) /* a "Pointer" frame variable to an element (see the loop) */ \
  X(VCall, opCall)          /* CALL of the script procedure `callee`, chosen once all are loaded */ \
  X(VAddF80D, opCalc)       /* Extended op Double */                                              \
  X(VSubF80D, opCalc)                                                                             \
  X(VMulF80D, opCalc)                                                                             \
  X(VDivF80D, opCalc)                                                                             \
  X(VCompareF64F80, opCompare) /* U8 := Double cmp Extended */                                    \
  X(VCompareF80F64, opCompare) /* U8 := Extended cmp Double */                                   \
  /* Items kept off the stack's table (see ProcCode::lazyTop): */                                \
  X(VSkip, opPop)           /* POP of such an item, or of several (VPopN): nothing to do */      \
  X(VLPushSmall, opPushType) /* VPushSmall of such an item: its value at fp + a.index */          \
  X(VLPushAssign32, opPushType)                                                                   \
  X(VLPushAssign64, opPushType)                                                                   \
  X(VLPushAssignFloat, opPushType)                                                                \
  X(VLPushAddS32, opPushType)                                                                     \
  X(VLPushSubS32, opPushType)                                                                     \
  X(VLPushMulS32, opPushType)                                                                     \
  X(VLPushAndS32, opPushType)                                                                     \
  X(VLPushOrS32, opPushType)                                                                      \
  X(VLPushXorS32, opPushType)                                                                     \
  X(VLPushDivS32, opPushType)                                                                     \
  X(VLPushModS32, opPushType)                                                                     \
  /* A checked-frame form that reads parameters (ProcCode::params), in `guarded`: it runs where */ \
  /* the frame's parameters are in place, and the general form elsewhere */                       \
  X(VGuard, opNop)                                                                                \
  /* ASSIGN and COMPARE of S32 with elements of dynamic arrays (see the loop's VElement): */       \
  X(VAssignE, opAssign)     /* a plain copy of `sub` bytes */                                     \
  X(VCompareES32, opCompare)                                                                      \
  /* VPushAssign64 and the CALC behind on the new item (VAddF64 ... VDivF64, its operation in */  \
  /* `sub`); VPushAssignFloat of an Extended and the CALC behind (VAddF80 ..., VAddF80D ...): */   \
  X(VPushCalcF64, opPushType)                                                                     \
  X(VLPushCalcF64, opPushType)                                                                    \
  X(VPushCalcF80, opPushType)                                                                     \
  X(VLPushCalcF80, opPushType)                                                                    \
  /* An Extended CALC (VAddF80 ..., VAddF80D ...) and those right behind it on the same frame */   \
  /* variable, and an ASSIGN of a float from it behind them (Instr::chain), the value kept in a */  \
  /* register from one to the next: */                                                             \
  X(VCalcChainF80, opCalc)                                                                        \
  /* VAssign32 and the CALCs of S32 that cannot fail into the target of a var parameter or of a */  \
  /* function's result (ProcCode::Param::target), when the target is an "S32": */                  \
  X(VAssign32P, opAssign)                                                                         \
  X(VCalcAddS32P, opCalc)                                                                         \
  X(VCalcSubS32P, opCalc)                                                                         \
  X(VCalcMulS32P, opCalc)                                                                         \
  X(VCalcAndS32P, opCalc)                                                                         \
  X(VCalcOrS32P, opCalc)                                                                          \
  X(VCalcXorS32P, opCalc)                                                                         \
  /* The S32 compares for a fusion known at load: J with the jump behind (XFuse::CondJump), F */  \
  /* with the FLAGGOTO a few on (XFuse::FlagJump) */                                             \
  X(VCompareLessS32J, opCompare)                                                                  \
  X(VCompareLessEqualS32J, opCompare)                                                             \
  X(VCompareEqualS32J, opCompare)                                                                 \
  X(VCompareS32J, opCompare)                                                                      \
  X(VCompareLessS32F, opCompare)                                                                  \
  X(VCompareLessEqualS32F, opCompare)                                                             \
  X(VCompareEqualS32F, opCompare)                                                                 \
  X(VCompareS32F, opCompare)                                                                      \
  /* PUSHVAR of a var parameter or a function's result: a "Pointer" to its target, the block it */  \
  /* keeps kept too (the general form where it is nil) */                                         \
  X(VPushVarP, opPushVar)                                                                         \
  /* PUSHTYPE "Pointer" and the six instructions behind that make it refer to a field of an */    \
  /* element of a dynamic array of records: a[i].f, in one step (see the loop) */                 \
  X(VPushElementField, opPushType)                                                                \
  /* VAssign64 and the Double CALC behind on its destination, x := y; x := x op z, in one step */  \
  X(VAssignCalcF64, opAssign)                                                                     \
  /* VCall of a procedure whose frames are checked late (ProcCode::pendingForms) */              \
  X(VCallLate, opCall)                                                                            \
  /* PUSHTYPE of a Boolean, an S32 compare of XFuse::FlagJump into it behind and its FLAGGOTO, */ \
  /* which takes the Boolean off again: the flag and the jump, nothing pushed */                  \
  X(VPushCompareS32F, opPushType)                                                                 \
  /* VLPushSmall of a Boolean, and the S32 compare J behind into it */                           \
  X(VLPushCompareLessS32J, opPushType)                                                            \
  X(VLPushCompareLessEqualS32J, opPushType)                                                       \
  X(VLPushCompareEqualS32J, opPushType)                                                           \
  X(VLPushCompareS32J, opPushType)                                                                \
  /* PUSHTYPE of an "S32" result r, PUSHTYPE and ASSIGN of a "String" argument, PUSHVAR r, the */ \
  /* CALL of the built-in LENGTH and the two POPs: r pushed with the text's length */             \
  X(VPushLength, opPushType)                                                                      \
  /* PUSHVAR r, the CALL of a built-in intrinsic (intrinsics.h) behind it and the POPs of the */  \
  /* "Pointer" and of the arguments: r computed from the arguments in place, which go */         \
  X(VCallIntrinsic, opPushVar)                                                                   \
  /* A chain of VCompareEqualS32J of one variable with constants, each going on to the next where */ \
  /* it is false (a case statement's labels): the value looked up in Instr::caseTable instead; */   \
  /* VLPushCaseS32 at the VLPushCompareEqualS32J that pushes the chain's Boolean */                 \
  X(VCaseS32, opCompare)                                                                          \
  X(VLPushCaseS32, opPushType)

// Checked-frame forms met often behind a VGuard, X(Name), in calls above all. Each has a twin,
// Guarded##Name, that stands for VGuard and the form: it looks at the frame's parameters as VGuard
// does and jumps straight to the form where they are in place, which saves the second dispatch.
// GCC copies the form's code into the twin, which moves the code of the loop around: twins of the
// forms loops run most (VAssign32, VCalcAddS32, the J compares) cost the workloads without calls
// 2 to 3 % of their instructions, more than they saved.
#define BRN_GUARDED_XOPS(X) \
  X(VAssign32P)             \
  X(VCalcAddS32P)           \
  X(VCalcSubS32P)           \
  X(VCalcMulS32P)           \
  X(VCompareLessS32F)       \
  X(VCompareLessEqualS32F)  \
  X(VCompareEqualS32F)      \
  X(VCompareS32F)           \
  X(VPushSubS32)            \
  X(VPushAddS32)            \
  X(VPushVarP)              \
  X(VPushCompareS32F)

// The executor's instructions: one per opcode of the table, the two of translation, the typed
// forms and the guarded twins.
enum class XOp : std::uint8_t {
#define BRN_OPCODE(code, Name, ...) Name,
#include "engine/util/opcodes.def"
  Fail,        // a position that does not decode: raise `fail`
  OutOfRange,  // a position at or beyond the end of the code: ErOutOfRange
#define BRN_TYPED_XOP(Name, Opcode) Name,
  BRN_TYPED_XOPS(BRN_TYPED_XOP)
#undef BRN_TYPED_XOP
#define BRN_GUARDED_XOP(Name) Guarded##Name,
  BRN_GUARDED_XOPS(BRN_GUARDED_XOP)
#undef BRN_GUARDED_XOP
};

// Whether a run form looks at the frame's parameters before the form it guards: VGuard or a twin.
constexpr bool GuardsParams(XOp run) {
  switch (run) {
    case XOp::VGuard:
#define BRN_GUARDED_XOP(Name) case XOp::Guarded##Name:
      BRN_GUARDED_XOPS(BRN_GUARDED_XOP)
#undef BRN_GUARDED_XOP
      return true;
    default:
      return false;
  }
}

// Where a variable operand lives.
enum class XWhere : std::uint8_t {
  Global,     // `item` is the global variable's item
  Stack,      // item number frameBase + rel
  BadGlobal,  // a global number not below the global count: erOutOfGlobalVarsRange
};

struct XVar {
  XWhere where = XWhere::Global;
  std::uint32_t rel = 0;  // Stack: v - kStackBaseBias (mod 2^32)
  TPSVariable* item = nullptr;
};

// How the dispatch loop reaches an operand: the common kinds directly, the rest through the
// general resolution.
enum class XFetch : std::uint8_t {
  Global,    // a global variable: `item`
  Stack,     // a variable of the current frame: `rel`
  Constant,  // `item`, the constant
  General,   // elements and variable numbers out of range
};

// An operand in 32 bytes: the variable (kinds 0, 2, 3) in `where`, `rel` and `ref`, the index of
// kinds 2 and 3 in the union.
struct XOperand {
  std::uint8_t kind = OperandVariable;  // OperandKind
  XFetch fetch = XFetch::General;
  XWhere where = XWhere::Global;       // the variable, kinds 0, 2, 3
  XWhere indexWhere = XWhere::Global;  // the index variable, kind 3
  std::uint32_t rel = 0;               // where Stack: v - kStackBaseBias (mod 2^32)
  TPSVariable* item = nullptr;         // fetch Global and Constant: the item; null otherwise
  // Kind 1: the constant, owned by ProcCode; kinds 0, 2, 3 with where Global: the variable's item.
  TPSVariable* ref = nullptr;
  union {
    // Kind 2: the element number; kind 3 with indexWhere Stack: its rel; kind 1, while
    // translating: the constant's offset in the procedure's block.
    std::uint32_t index = 0;
    TPSVariable* indexItem;   // kind 3 with indexWhere Global: the index variable's item
  };

  TPSVariable* constant() const { return ref; }
  XVar var() const { return {where, rel, where == XWhere::Global ? ref : nullptr}; }
  XVar indexVar() const {
    if (indexWhere == XWhere::Stack) return {XWhere::Stack, index, nullptr};
    return {indexWhere, 0, indexWhere == XWhere::Global ? indexItem : nullptr};
  }
};
static_assert(sizeof(XOperand) == 32);

// Pairs the loop runs as one step when nobody observes single instructions. exec_fuse.cpp marks
// them here, chooses the run forms PushAssign... and Pop... of the table above for the others,
// and sets runNext. Only the first instruction of a pair carries the fusion, so a jump to the
// second lands on an instruction that runs as it is; a fused step takes only the plain case and
// otherwise goes on with the second instruction, which raises any error at its own position.
enum class XFuse : std::uint8_t {
  None,
  CondJump,  // COMPARE whose next instruction is COND_GOTO or COND_NOT_GOTO on its destination
  SetFlag,   // COMPARE whose next instruction is SETFLAG on its destination
  // A checked-frame COMPARE, then POPs of items without finalisation and a SETFLAG on its
  // destination in some order, then the FLAGGOTO at runNext. The FLAGGOTO keeps, for the step,
  // the number of items popped (a.rel), their bytes (a.index) and the SETFLAG's negation (sub).
  FlagJump,
};

// The step of VCalcChainF80: its CALCs, and 1 when an ASSIGN of their variable's value to a float
// ends it. `dies`: the variable is a temporary that the POP behind that ASSIGN takes off, so that
// its last value goes to the ASSIGN's destination alone.
struct CalcChain {
  std::uint16_t calcs;
  std::uint8_t assigns;
  std::uint8_t dies;
};

// The labels of a chain of compares that VCaseS32 runs as one step: per value of the variable
// compared, where the chain would go on; all of it fixed at load.
struct CaseTable {
  std::int32_t low = 0;        // the smallest constant
  std::int32_t otherwise = 0;  // where the chain goes when no constant equals the value
  std::uint8_t selector = 1;   // the operand of the first compare that holds the value: 1 (b), 2 (c)
  std::vector<std::int32_t> arms;  // per value - low: where its compare goes, -1 where none is
};

// An instruction's place in the code: the position of its opcode byte and the one behind its last
// operand.
struct CodeSpan {
  std::uint32_t pos = 0;
  std::uint32_t next = 0;
};

struct Instr {
  XOp op = XOp::opNop;
  // What the loop runs when nobody observes single instructions: `op`, or a typed form of it.
  XOp run = XOp::opNop;
  // A typed form met operands it does not take: the instruction keeps its general form.
  bool settled = false;
  std::uint8_t sub = 0;            // CalcOp, CompareOp, negate byte, block end
  XFuse fuse = XFuse::None;
  union {
    TKVException fail = ErNoError;  // Fail
    XOp guarded;                    // VGuard, the Guarded twins and VPopRet: the form behind
  };
  // Checked-frame forms: bit n set when operand n (a, b, c) is a frame variable whose value lies
  // at the frame pointer plus its `index`; clear for a global or a constant (its `item`).
  std::uint8_t vslots = 0;
  // Checked-frame forms of floats: the base types of the operands, two bits each (VBaseCode).
  std::uint8_t vbases = 0;
  union {
    // While translating: where the instruction lies in the code (ProcCode::positions keeps its
    // position after; the one behind it is the position of the instruction at nextIdx).
    CodeSpan span{};
    // Once its procedure is loaded: the loop's code for `run` (TPSExec::SetHandlers), which the
    // loop jumps to when nobody observes single instructions. Whoever changes `run` after that
    // sets it too (TPSExec::SetRun).
    void* handler;
  };
  std::int32_t nextIdx = 0;        // instruction at `next`
  union {
    std::int32_t targetIdx = 0;  // jumps: instruction at the target
    // CALL: procedure number; PUSHTYPE: type number (read only while translating);
    // PUSHEXCEPTION: its entry in ProcCode::handlers
    std::uint32_t number;
    // ASSIGN, CALC, COMPARE, INC, DEC, POP and SETFLAG: where the loop goes on when nobody
    // observes single instructions: `nextIdx`, or the target of the GOTO there (a GOTO behind
    // them costs no step of its own). VPushVar: `nextIdx`, or behind the SETPOINTER of a
    // PUSHTYPE and SETPOINTER it runs (exec_verify.cpp, ChoosePointerPushes).
    std::int32_t runNext;
  };
  union {
    // PUSHTYPE: the type, null when the number is out of range; VPopManaged: the popped item's
    const TPSTypeRec* type = nullptr;
    TPSInternalProcRec* callee;  // VCall
    // VAssignE, VCompareES32: the offsets from the frame pointer of the array variable and of the
    // index variable of the first element operand, where they are frame variables (the second
    // element operand of VAssignE keeps them in c.rel and c.index)
    std::int32_t velement[2];
    CalcChain chain;  // VCalcChainF80
    std::uint32_t intrinsicBytes;  // VCallIntrinsic: the bytes of the argument items it takes off
    const CaseTable* caseTable;    // VCaseS32, and the compare behind a VLPushCaseS32
  };
  XOperand a, b, c;
};
// A power of two: the loop reaches instructions by a shift.
static_assert(sizeof(Instr) == 128);

enum class ParamsState : std::uint8_t { Unchecked, InPlace, Elsewhere };

// The value of a "ReturnAddress" item: where a call returns to.
struct ReturnAddressValue {
  TPSInternalProcRec* Proc;  // null: the end of a run started by CallProc
  std::int32_t Resume;       // instruction index in Proc
  std::uint32_t FrameBase;
  unsigned char* FramePointer;  // the caller's (CALL only)
  // The called procedure's own frame: whether its parameters are where its checked-frame forms
  // read them (ProcCode::params), found out by the first VGuard that runs in the frame.
  ParamsState Params;
};
static_assert(sizeof(ReturnAddressValue) == 32);
// The bytes of a "ReturnAddress" item on the stack, its header included.
inline constexpr std::size_t kReturnItemBytes = TPSStack::ItemBytes(sizeof(ReturnAddressValue));

struct ProcCode {
  ProcCode() = default;
  ProcCode(const ProcCode&) = delete;
  ProcCode& operator=(const ProcCode&) = delete;
  ~ProcCode();
  // [0] is OutOfRange; the others in the order of their positions.
  std::vector<Instr> instrs;
  // Per instruction, the position of its opcode byte: errors report where they happened from it,
  // and the debugger looks up instructions in it.
  std::vector<std::uint32_t> positions;
  std::int32_t entry = 0;  // the instruction at position 0
  // The constants, one after the other in one block: each a TPSVariable and its storage rounded
  // up to 16 bytes, as on the stack.
  TPSVariable* constants = nullptr;
  std::size_t constantBytes = 0;
  // PUSHEXCEPTION's absolute positions, -1 absent; positions past the code are kept as INT32_MAX
  // at most (still past it).
  std::vector<std::array<std::int32_t, 4>> handlers;
  // A procedure whose frames exec_verify.cpp checked: the most items it has on its frame at once
  // (0 for any other procedure) and their bytes, headers included. Whoever enters it makes that
  // room behind the frame's start (TPSStack::EnsureRoom), so that its items lie one behind the
  // other at places known at load.
  std::uint32_t frameItems = 0;
  std::uint32_t frameBytes = 0;
  // A procedure that calls no script procedure has its frames checked on its second call instead
  // of at load (TPSExec::CheckFramesLate), when no frame of it is on the stack: a big script whose
  // routines mostly run once then loads without checking them. Its calls so far, and while it
  // waits the run form of each instruction as translation left it (its `settled` in bit 8), which
  // the check starts from; empty once it is checked.
  std::uint32_t calls = 0;
  std::vector<std::uint16_t> pendingForms;
  // Extended constants of float instructions that a Double holds exactly, given again as that
  // Double: the instruction reads the same value in the Double forms (exec_verify.cpp). A list:
  // its elements stay where they are, and an empty one allocates nothing.
  struct NarrowedConstant {
    TPSVariable item;
    double value;
  };
  std::forward_list<NarrowedConstant> narrowed;
  // Some jump goes back to the instruction it is at or one before it: the procedure can run an
  // instruction more than once per call.
  bool loopsBack = false;
  // Temporaries kept off the stack's table. In a checked procedure, a temporary that lives only
  // across instructions whose run forms call nothing and touch no item through the table is never
  // entered in it while the loop runs without an observer: its PUSH writes its value at the frame
  // pointer plus its offset, its POP does nothing, and the forms in between read it there. Such
  // items are always the top ones of the frame. lazyTop holds, per instruction, the top such item
  // on the frame there (an index into lazyItems, -1 for none); it is empty when the procedure has
  // none. The loop enters them in the table before it raises an error among them
  // (TPSExec::RestoreLazyItems) and takes them out when it starts among them
  // (TPSExec::DropLazyItems), for a run that went on from an observed one.
  struct LazyItem {
    const TPSTypeRec* type;
    std::uint32_t start;  // the item's offset from the frame pointer
    std::int32_t below;   // the next such item below, -1 for none
  };
  std::vector<LazyItem> lazyItems;
  std::vector<std::int32_t> lazyTop;
  // The parameters, as the procedure's declaration gives them: Base[-k], an item of `type` at the
  // frame pointer plus `offset` (its header; negative) when the caller pushed them one behind the
  // other. A var parameter and a function's result are "Pointer" items instead (`type` null) to a
  // value of type `target`, whose type the forms that read through them check each time.
  // Checked-frame forms read them there, behind a VGuard: the frame's first VGuard checks that the
  // items are there and of these types (TPSExec::ParamsInPlace).
  struct Param {
    std::uint32_t k;
    std::int32_t offset;
    const TPSTypeRec* type;
    const TPSTypeRec* target = nullptr;
  };
  std::vector<Param> params;
  // The tables of the VCaseS32 steps (Instr::caseTable points into it).
  std::vector<CaseTable> caseTables;
};

// The base types of float operands of checked-frame forms, two bits each in Instr::vbases.
inline constexpr BaseType kVBaseTypes[4] = {btS32, btSingle, btDouble, btExtended};

// The instruction that starts at a code position; 0 (OutOfRange) for a position outside the code
// and for one where no instruction starts.
std::int32_t IndexAt(const ProcCode& code, std::int64_t position) noexcept;

// A frame's items from the bottom, as exec_verify.cpp follows them: shape n is its parent's items
// and one more on top. Shapes are shared, so two instructions have the same items exactly when
// they have the same shape.
struct FrameShape {
  const TPSTypeRec* type = nullptr;  // of the top item; null for the empty frame
  std::int32_t parent = -1;
  std::int32_t firstChild = -1;
  std::int32_t nextSibling = -1;
  std::uint32_t depth = 0;
  std::uint32_t start = 0;  // the top item's offset from the frame pointer
  std::uint32_t end = 0;    // the offset behind the top item
};

// Buffers TranslateProc and VerifyFrames reuse from one procedure to the next.
struct TranslateScratch {
  std::vector<FrameShape> shapes;
  std::vector<std::int32_t> shapeAt, shapeWork, shapeLazy;
  std::vector<std::uint8_t> readsParams;
  // Per procedure number: the parameters of an internal procedure (ProcCode::params), as its
  // callers push them.
  std::vector<std::vector<ProcCode::Param>> calleeParams;
  // Per procedure number: the NativeIntrinsic of an external procedure whose calls may run as one
  // step (declared as the intrinsic needs), 0 for the others.
  std::vector<std::uint8_t> intrinsics;
  // The loaded script's "Double" type, for the Extended constants a Double holds exactly; null
  // where it has none.
  const TPSTypeRec* doubleType = nullptr;
  std::vector<Instr> instrs;
  std::vector<std::int64_t> work;
  std::vector<std::int64_t> jumpTargets;  // the instructions with a jump or a constant
  std::vector<std::uint32_t> order;
  struct Constant {
    std::uint32_t type;
    std::string_view bytes;
  };
  std::vector<Constant> constants;  // in the order of their offsets in the block
};

// Writes a constant or attribute value, given in the container's encoding (texts without their
// length word), into initialised storage of its type.
void StoreEncodedValue(void* data, const TPSTypeRec* type, ValueEncoding encoding, std::string_view bytes);

// The typed form for an instruction whose operands had the given base types (the destination's
// first), or its own opcode when there is none.
XOp TypedForm(const Instr& instr, BaseType a, BaseType b, BaseType c = btU8);

// The instructions whose runNext the loop follows (and whose targetIdx and number are free); a
// COMPARE of XFuse::FlagJump keeps its FLAGGOTO there instead.
bool HasRunNext(XOp op);

// Both operands name the same variable of the current frame or the same global.
bool SameVariable(const XOperand& a, const XOperand& b);

// Marks the pairs of instructions the loop runs as one step (XFuse, the fused run forms) and sets
// runNext; the instructions' indexes and jump targets are final.
void MarkFusions(std::vector<Instr>& instrs);

// Checks the frames of a translated procedure: the number and the types of the items on its frame
// at every instruction it can reach, the same on every path. When they are, sets frameItems and
// frameBytes and chooses the checked-frame forms. `pointerType` is the type of PUSHVAR's items.
void VerifyFrames(ProcCode& code, const TPSTypeRec* pointerType, TranslateScratch& scratch);

// Translates a code block. `types` gives constant types, `globals` the global items.
void TranslateProc(const std::string& code, const std::vector<std::unique_ptr<TPSTypeRec>>& types,
                   const std::vector<TypeEntry>& typeEntries, TPSStack& globals, ProcCode& out,
                   TranslateScratch& scratch);

}  // namespace brn
