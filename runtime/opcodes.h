// The Nerva Script instruction set: the contract between the code generator, the image
// writer and readers, the linker and the interpreter. Opcodes are the printable characters
// 0x21 to 0x70; any other byte is not an instruction.
//
// NERVA_INSTRUCTIONS is the one description of every instruction; the opcode enumeration,
// the mnemonics, the operand encodings, the stack effects the compiler and the linker count
// with and the interpreter's dispatch table all expand from it.
#pragma once

#include <cstdint>

namespace nerva {

// How an instruction's operand is encoded in an image (after the opcode byte).
enum class OperandKind : uint8_t {
    None,      // no operand
    Name,      // u32 big-endian index of a name constant (kind 0x0A)
    Constant,  // u32 big-endian index of a value constant
    Jump,      // s32 big-endian distance from the end of the instruction to the target
    Int32,     // s32 big-endian immediate
    U16,       // 16 bits big-endian, read as signed
    U8,        // one byte, read as signed
};

// Where control goes after an instruction.
enum class Flow : uint8_t {
    Next,     // the following instruction
    Branch,   // the following instruction or the jump target
    Jump,     // the jump target only
    Try,      // the following instruction; the catch target runs with the thrown value pushed
    Ends,     // nowhere in this function (return, throw, end of code)
    Invalid,  // a byte in the opcode range that is not an instruction
};

// How the operand takes part in the stack effect; Fixed uses the table's two numbers as
// they stand.
enum class StackRule : uint8_t {
    Fixed,
    PushOperand,   // pushes operand values (LOCALS)
    ReadOperand,   // rotates the top |operand| values in place (ROT)
    DropOperand,   // drops operand values (POPN)
    DropBelowTop,  // drops operand values below the top one (NIP)
};

// X(NAME, code, operand kind, values read, depth change, flow, stack rule)
#define NERVA_INSTRUCTIONS(X)                                  \
    X(CALLNAME, 0x21, Name, 2, 1, Next, Fixed)                 \
    X(LOADNAME, 0x22, Name, 0, 1, Next, Fixed)                 \
    X(ADD2, 0x23, None, 1, 0, Next, Fixed)                     \
    X(INC1, 0x24, None, 1, 0, Next, Fixed)                     \
    X(JUMPIFTRUE, 0x25, Jump, 1, -1, Branch, Fixed)            \
    X(JUMPIFFALSE, 0x26, Jump, 1, -1, Branch, Fixed)           \
    X(THROW, 0x27, None, 1, -1, Ends, Fixed)                   \
    X(ENDTRY, 0x28, U8, 0, 0, Next, Fixed)                     \
    X(TRY, 0x29, Jump, 0, 0, Try, Fixed)                       \
    X(POPWITH, 0x2A, U8, 0, 0, Next, Fixed)                    \
    X(PUSHWITH, 0x2B, None, 1, -1, Next, Fixed)                \
    X(LOADARGDYN, 0x2C, None, 1, 0, Next, Fixed)               \
    X(ARGS, 0x2D, U8, 1, -1, Next, Fixed)                      \
    X(LOCALS, 0x2E, U16, 0, 0, Next, PushOperand)              \
    X(DELINDEX, 0x2F, None, 2, -1, Next, Fixed)                \
    X(DELMEMBER, 0x30, Name, 1, 0, Next, Fixed)                \
    X(NEW, 0x31, None, 2, 1, Next, Fixed)                      \
    X(TYPEOF, 0x32, None, 1, 0, Next, Fixed)                   \
    X(RETURN, 0x33, None, 1, -1, Ends, Fixed)                  \
    X(CALL, 0x34, None, 2, 1, Next, Fixed)                     \
    X(JUMP, 0x35, Jump, 0, 0, Jump, Fixed)                     \
    X(CALLMETHOD, 0x36, Name, 2, 1, Next, Fixed)               \
    X(JUMPIFTRUTHY, 0x37, Jump, 1, -1, Branch, Fixed)          \
    X(JUMPIFFALSY, 0x38, Jump, 1, -1, Branch, Fixed)           \
    X(USHR, 0x39, None, 2, -1, Next, Fixed)                    \
    X(SHR, 0x3A, None, 2, -1, Next, Fixed)                     \
    X(SHL, 0x3B, None, 2, -1, Next, Fixed)                     \
    X(BITXOR, 0x3C, None, 2, -1, Next, Fixed)                  \
    X(BITOR, 0x3D, None, 2, -1, Next, Fixed)                   \
    X(NOT, 0x3E, None, 1, 0, Next, Fixed)                      \
    X(BITAND, 0x3F, None, 2, -1, Next, Fixed)                  \
    X(NEG, 0x40, None, 1, 0, Next, Fixed)                      \
    X(MOD, 0x41, None, 2, -1, Next, Fixed)                     \
    X(DIV, 0x42, None, 2, -1, Next, Fixed)                     \
    X(MUL, 0x43, None, 2, -1, Next, Fixed)                     \
    X(ADD, 0x44, None, 2, -1, Next, Fixed)                     \
    X(SUB, 0x45, None, 2, -1, Next, Fixed)                     \
    X(STRICTNE, 0x46, None, 2, -1, Next, Fixed)                \
    X(STRICTEQ, 0x47, None, 2, -1, Next, Fixed)                \
    X(GE, 0x48, None, 2, -1, Next, Fixed)                      \
    X(LE, 0x49, None, 2, -1, Next, Fixed)                      \
    X(GT, 0x4A, None, 2, -1, Next, Fixed)                      \
    X(LT, 0x4B, None, 2, -1, Next, Fixed)                      \
    X(NE, 0x4C, None, 2, -1, Next, Fixed)                      \
    X(EQ, 0x4D, None, 2, -1, Next, Fixed)                      \
    X(ENUMNEXT, 0x4E, None, 2, 2, Next, Fixed)                 \
    X(SETINDEX, 0x4F, None, 3, -3, Next, Fixed)                \
    X(GETINDEX, 0x50, None, 2, -1, Next, Fixed)                \
    X(SETMEMBER, 0x51, Name, 2, -2, Next, Fixed)               \
    X(GETMEMBER, 0x52, Name, 1, 0, Next, Fixed)                \
    X(STOREVAR, 0x53, U16, 1, -1, Next, Fixed)                 \
    X(LOADVAR, 0x54, U16, 0, 1, Next, Fixed)                   \
    X(STOREARG, 0x55, U8, 1, -1, Next, Fixed)                  \
    X(LOADARG, 0x56, U8, 0, 1, Next, Fixed)                    \
    X(STOREGLOBAL, 0x57, Name, 1, -1, Next, Fixed)             \
    X(LOADGLOBAL, 0x58, Name, 0, 1, Next, Fixed)               \
    X(PUSHINT, 0x59, Int32, 0, 1, Next, Fixed)                 \
    X(PUSHINT3, 0x5A, None, 0, 1, Next, Fixed)                 \
    X(PUSHINT2, 0x5B, None, 0, 1, Next, Fixed)                 \
    X(PUSHINT1, 0x5C, None, 0, 1, Next, Fixed)                 \
    X(PUSHINT0, 0x5D, None, 0, 1, Next, Fixed)                 \
    X(PUSHUNDEF, 0x5E, None, 0, 1, Next, Fixed)                \
    X(PUSHFALSE, 0x5F, None, 0, 1, Next, Fixed)                \
    X(PUSHTRUE, 0x60, None, 0, 1, Next, Fixed)                 \
    X(PUSHNULL, 0x61, None, 0, 1, Next, Fixed)                 \
    X(PUSHCONST, 0x62, Constant, 0, 1, Next, Fixed)            \
    X(ROT, 0x63, U8, 0, 0, Next, ReadOperand)                  \
    X(SWAP, 0x64, None, 2, 0, Next, Fixed)                     \
    X(NIP, 0x65, U8, 0, 0, Next, DropBelowTop)                 \
    X(POPN, 0x66, U8, 0, 0, Next, DropOperand)                 \
    X(POP, 0x67, None, 1, -1, Next, Fixed)                     \
    X(DUP, 0x68, None, 1, 1, Next, Fixed)                      \
    X(NOP, 0x69, None, 0, 0, Next, Fixed)                      \
    X(END, 0x6A, None, 0, 0, Ends, Fixed)                      \
    X(RESERVED_6B, 0x6B, None, 0, 0, Invalid, Fixed)           \
    X(STORENAME, 0x6C, Name, 1, -1, Next, Fixed)               \
    X(DELNAME, 0x6D, Name, 1, 0, Next, Fixed)                  \
    X(DELGLOBAL, 0x6E, Name, 1, 0, Next, Fixed)                \
    X(DELVAR, 0x6F, U16, 1, 0, Next, Fixed)                    \
    X(DELARG, 0x70, U8, 1, 0, Next, Fixed)

enum Opcode : uint8_t {
#define NERVA_OPCODE_ENUM(name, code, ...) OP_##name = code,
    NERVA_INSTRUCTIONS(NERVA_OPCODE_ENUM)
#undef NERVA_OPCODE_ENUM
};

constexpr uint8_t kFirstOpcode = 0x21;
constexpr uint8_t kLastOpcode = 0x70;

struct OpcodeInfo {
    const char* mnemonic;
    OperandKind operand;
    int8_t reads;  // values the instruction reads from the top of the stack (Fixed rule)
    int8_t delta;  // depth change (Fixed rule)
    Flow flow;
    StackRule rule;
};

namespace detail {
constexpr OpcodeInfo kInstructionTable[] = {
#define NERVA_OPCODE_INFO(name, code, operand, reads, delta, flow, rule) \
    {Flow::flow == Flow::Invalid ? "(none)" : #name, OperandKind::operand, reads, delta, Flow::flow, StackRule::rule},
    NERVA_INSTRUCTIONS(NERVA_OPCODE_INFO)
#undef NERVA_OPCODE_INFO
};
constexpr uint8_t kInstructionCodes[] = {
#define NERVA_OPCODE_CODE(name, code, ...) code,
    NERVA_INSTRUCTIONS(NERVA_OPCODE_CODE)
#undef NERVA_OPCODE_CODE
};
// The table is indexed by opcode: the list must run densely from the first opcode to the last.
constexpr bool ListedInOrder() {
    for (unsigned i = 0; i < sizeof(kInstructionCodes); ++i)
        if (kInstructionCodes[i] != kFirstOpcode + i) return false;
    return kInstructionCodes[sizeof(kInstructionCodes) - 1] == kLastOpcode;
}
static_assert(ListedInOrder(), "NERVA_INSTRUCTIONS lists every opcode once, in order");
}  // namespace detail

// Bytes an operand of this kind takes in an image.
constexpr int OperandBytes(OperandKind kind) {
    switch (kind) {
        case OperandKind::None: return 0;
        case OperandKind::U8: return 1;
        case OperandKind::U16: return 2;
        default: return 4;
    }
}

constexpr bool IsOpcode(uint8_t byte) { return byte >= kFirstOpcode && byte <= kLastOpcode; }

// Mnemonic, operand kind, stack effect and flow of an opcode; only valid when IsOpcode(op).
constexpr const OpcodeInfo& InfoOf(uint8_t op) { return detail::kInstructionTable[op - kFirstOpcode]; }

// An opcode that decodes as an instruction (not a byte outside the set, not the reserved one).
constexpr bool IsInstruction(uint8_t byte) { return IsOpcode(byte) && InfoOf(byte).flow != Flow::Invalid; }

// Instructions whose operand is a jump distance (conditional and plain jumps, TRY).
constexpr bool IsJumpOpcode(int op) {
    return op >= kFirstOpcode && op <= kLastOpcode && InfoOf(uint8_t(op)).operand == OperandKind::Jump;
}

// Control does not reach the following instruction.
constexpr bool EndsFlow(int op) {
    if (op < kFirstOpcode || op > kLastOpcode) return true;
    Flow f = InfoOf(uint8_t(op)).flow;
    return f == Flow::Jump || f == Flow::Ends || f == Flow::Invalid;
}

struct StackEffect {
    int reads;  // values at the top of the stack the instruction needs
    int delta;  // depth change
};

// The stack effect of an instruction with its operand, as the compiler, the optimizer and
// the linker count it; a byte that is not an instruction reads and changes nothing.
constexpr StackEffect StackEffectOf(int op, int64_t operand) {
    if (op < kFirstOpcode || op > kLastOpcode) return {0, 0};
    const OpcodeInfo& info = InfoOf(uint8_t(op));
    int n = static_cast<int>(operand);
    switch (info.rule) {
        case StackRule::PushOperand: return {0, n};
        case StackRule::ReadOperand: return {n < 0 ? -n : n, 0};
        case StackRule::DropOperand: return {n, -n};
        case StackRule::DropBelowTop: return {n + 1, -n};
        default: return {info.reads, info.delta};
    }
}

}  // namespace nerva
