// The interpreter's own opcodes, never read from an image: sequences of instructions the
// linker recognises and the interpreter runs as one step (FusedOp in engine_internal.h holds
// their operands). NERVA_FUSED_OPS is the one list: the enumeration and the interpreter's
// dispatch table expand from it, and the linker picks an opcode of a group of twelve tests by
// its position in the group.
#pragma once

#include <cstdint>

#include "runtime/opcodes.h"

namespace nerva {

// The twelve tests of a compare-and-branch group, in the order the linker counts them: LT,
// LE, GT, GE, EQ, NE with a slot on the right, then the same six with a constant.
#define NERVA_FUSED_TESTS(X, group, slot, constant)                                              \
    X(group##_LT_##slot) X(group##_LE_##slot) X(group##_GT_##slot) X(group##_GE_##slot)           \
    X(group##_EQ_##slot) X(group##_NE_##slot) X(group##_LT_##constant) X(group##_LE_##constant)   \
    X(group##_GT_##constant) X(group##_GE_##constant) X(group##_EQ_##constant) X(group##_NE_##constant)

// The integer operations a group of arithmetic sequences covers, one opcode each, in the
// order of kFusedArithOps.
#define NERVA_FUSED_ARITH(X, group) \
    X(group##_ADD) X(group##_SUB) X(group##_MUL) X(group##_MOD) X(group##_AND) X(group##_OR) X(group##_XOR)

#define NERVA_FUSED_OPS(X)                                                                        \
    X(PROLOGUE)       /* LOADARG 1, ADD2, ARGS n at a function's start */                        \
    /* a, b, OP: pushes the result */                                                          \
    NERVA_FUSED_ARITH(X, ARITH)                                                                   \
    /* a, b, OP, STOREVAR/STOREARG */                                                          \
    NERVA_FUSED_ARITH(X, ARITHSTORE)                                                              \
    /* b, OP with the left operand on the stack */                                                \
    NERVA_FUSED_ARITH(X, ARITHTOP)                                                                \
    /* b, OP, STOREVAR/STOREARG with the left operand on the stack */                             \
    NERVA_FUSED_ARITH(X, ARITHTOPSTORE)                                                           \
    /* OP, STOREVAR/STOREARG with both operands on the stack */                                   \
    NERVA_FUSED_ARITH(X, STACKSTORE)                                                              \
    X(GETINDEXF)      /* a, b, GETINDEX */                                                       \
    X(GETINDEXTOP)    /* b, GETINDEX with the container on the stack */                          \
    X(SETINDEXF)      /* a, b, SETINDEX with the value on the stack */                           \
    X(SETINDEXVALUE)  /* c, a, b, SETINDEX: value, container and index all operands */           \
    X(GETMEMBERF)     /* a, GETMEMBER */                                                         \
    X(ADDSTORE)       /* ARITHSTORE of ADD with two slots */                                     \
    X(ADDSTORECONST)  /* ARITHSTORE of ADD with a slot and a constant */                         \
    X(ADDTOP)         /* ARITHTOP of ADD with a slot */                                          \
    X(ADDTOPCONST)    /* ARITHTOP of ADD with a constant */                                      \
    /* a, b, comparison, conditional jump, as "branch unless a OP b" (a jump on true is       */ \
    /* linked as the opposite comparison)                                                      */ \
    NERVA_FUSED_TESTS(X, CJ, SS, SK)                                                              \
    /* a JUMP whose target is one of those twelve: the jump and the comparison in one step    */ \
    NERVA_FUSED_TESTS(X, JCJ, SS, SK)                                                             \
    /* the step at the end of a counted loop: an ADDSTORE or ADDSTORECONST into the variable  */ \
    /* the loop's test then compares, the JUMP back and the test; first with a slot, then     */ \
    /* with a constant increment                                                               */ \
    NERVA_FUSED_TESTS(X, LS, SS, SK)                                                              \
    NERVA_FUSED_TESTS(X, LS, SS_K, SK_K)                                                          \
    /* b, comparison, conditional jump with the left operand on the stack                     */ \
    NERVA_FUSED_TESTS(X, TCJ, S, K)

// Linked code words hold 0 for image bytes that are not instructions; the fused opcodes
// follow the instruction set's range.
constexpr uint8_t kOpInvalid = 0x00;
constexpr uint8_t kFirstFusedOpcode = 0x80;

enum FusedOpcode : uint8_t {
    FUSED_BEFORE_FIRST = kFirstFusedOpcode - 1,
#define NERVA_FUSED_ENUM(name) FUSED_##name,
    NERVA_FUSED_OPS(NERVA_FUSED_ENUM)
#undef NERVA_FUSED_ENUM
    FUSED_END
};

// The operations of an arithmetic group, in its order.
constexpr uint8_t kFusedArithOps[] = {OP_ADD, OP_SUB, OP_MUL, OP_MOD, OP_BITAND, OP_BITOR, OP_BITXOR};
constexpr int kFusedArithCount = sizeof(kFusedArithOps);

// The position of an operation in an arithmetic group; -1 for operations no group covers.
constexpr int FusedArithIndex(uint8_t op) {
    for (int i = 0; i < kFusedArithCount; ++i)
        if (kFusedArithOps[i] == op) return i;
    return -1;
}

// First opcode of each group of tests.
constexpr uint8_t kFusedCompareJump = FUSED_CJ_LT_SS;
constexpr uint8_t kFusedJumpCompare = FUSED_JCJ_LT_SS;
constexpr uint8_t kFusedLoopStep = FUSED_LS_LT_SS;  // twelve with a slot increment, twelve with a constant
constexpr uint8_t kFusedTopCompareJump = FUSED_TCJ_LT_S;
constexpr int kFusedTests = 12;

static_assert(FUSED_CJ_NE_SK == kFusedCompareJump + kFusedTests - 1, "a test group holds twelve opcodes");
static_assert(FUSED_LS_NE_SK_K == kFusedLoopStep + 2 * kFusedTests - 1, "loop steps: two groups of twelve");
static_assert(FUSED_ARITH_XOR == FUSED_ARITH_ADD + kFusedArithCount - 1, "one arithmetic opcode per operation");
static_assert(FUSED_END <= 0x100, "fused opcodes fit the low byte of a code word");

namespace detail {
constexpr const char* kFusedNames[] = {
#define NERVA_FUSED_NAME(name) #name,
    NERVA_FUSED_OPS(NERVA_FUSED_NAME)
#undef NERVA_FUSED_NAME
};
}  // namespace detail

// The name of a linked code word's opcode, for traces and check reports.
constexpr const char* LinkedOpName(uint8_t op) {
    if (IsOpcode(op)) return InfoOf(op).mnemonic;
    if (op >= kFirstFusedOpcode && op < FUSED_END) return detail::kFusedNames[op - kFirstFusedOpcode];
    return "(invalid)";
}

}  // namespace nerva
