// The interpreter: one dispatch loop over linked code words (opcode in the low byte; the
// upper 24 bits of GETMEMBER and SETMEMBER words cache the slot where the name was last
// found, those of a fused sequence's first word index its FusedOp record). Stack pointer,
// frame and code address live in locals; they are written back to the engine before
// anything that may collect or re-enter scripts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/engine.h"
#include "runtime/engine_internal.h"
#include "runtime/fused_ops.h"
#include "runtime/member.h"
#include "runtime/object.h"
#include "runtime/opcodes.h"
#include "runtime/script_class.h"

namespace nerva {

#if defined(NERVA_CHECK) || defined(NERVA_TRACE)
namespace {

// The instruction the interpreter runs, for check reports and the step trace.
struct StepContext {
    // Function whose code holds the current instruction; it stays null until the first step is
    // noted, and PrintStep then prints nothing.
    const CCompiledFunction* fn;
    // Points at the instruction's opcode word inside fn->words, so subtracting fn->words gives the
    // word offset that PrintStep reports.
    const uint32_t* word;
};
// Each thread has its own record; NoteStep overwrites it before each instruction, so a report
// names the instruction that was running when the check failed.
thread_local StepContext g_step{};

// Appends " at name+offset (opname)" to a report, for example " at loop+12 (ADD)" when the word is
// twelve words into a function named loop; an unnamed function prints "?".
void PrintStep(FILE* out) {
    if (!g_step.fn) return;
    std::fprintf(out, " at %s+%ld (%s)", g_step.fn->name ? g_step.fn->name->c_str() : "?",
                 long(g_step.word - g_step.fn->words), LinkedOpName(uint8_t(*g_step.word)));
}

}  // namespace
#endif

#ifdef NERVA_CHECK
// Prints the message and the current step, then aborts. Being noreturn lets NERVA_ASSERT use it as
// one arm of a conditional expression.
[[noreturn]] void CheckFailed(const char* what) {
    std::fprintf(stderr, "NERVA_CHECK: %s", what);
    PrintStep(stderr);
    std::fputc('\n', stderr);
    std::abort();
}

// Formats both tag numbers into a 64-byte buffer (snprintf truncates anything longer) and reports
// them through CheckFailed, which does not return.
void WrongTagRead(const CScriptValue& v, uint32_t expected) {
    char what[64];
    std::snprintf(what, sizeof what, "a value of tag %u read as tag %u", unsigned(v.tag), unsigned(expected));
    CheckFailed(what);
}
// An expression rather than a statement, so it can be used wherever a void expression fits.
// Without NERVA_CHECK the condition is not evaluated at all, so it must have no side effects the
// program depends on.
#define NERVA_ASSERT(cond, what) ((cond) ? (void)0 : CheckFailed(what))
#else
#define NERVA_ASSERT(cond, what) ((void)0)
#endif

namespace {

// Caps how many RunFunction calls can be active at once. Each call runs its own Interpret on the
// C++ stack, so this limit guards the native stack rather than the script stack.
constexpr int kMaxNesting = 160;

// Counts one level of RunFunction for as long as it lives. The destructor gives the level back
// whether RunFunction returns normally or is left by an exception.
struct NestingGuard {
    CScriptEngine& e;
    explicit NestingGuard(CScriptEngine& engine) : e(engine) { ++e.nesting; }
    ~NestingGuard() { --e.nesting; }
};

// Tags whose payload is a heap pointer. ADD2 and INC1 leave values with these tags untouched.
inline bool HoldsReference(const CScriptValue& v) {
    return v.tag == TagString || v.tag == TagArray || v.tag == TagObject || v.tag == TagHost || v.tag == TagFunction;
}

// Integers are widened to double, and any other tag is read as a float payload. Arith calls it
// only after Numeric has converted both operands and after the NaN-tag checks.
double AsDouble(const CScriptValue& v) { return v.tag == TagInteger ? double(IntOf(v)) : FloatOf(v); }

// Numbers, including the NaN tag, pass through unchanged; anything else goes through ToNumber,
// which is engine code, so callers sync first.
CScriptValue Numeric(CScriptEngine& e, const CScriptValue& v) {
    return (v.tag == TagInteger || v.tag == TagFloat || v.tag == TagNaN) ? v : ToNumber(e, v);
}

// Sums the lengths in 64 bits so two large strings cannot wrap the total, then caps the result at
// 0x3FFFFFFF code units. The copies count two bytes per char16_t: joining lengths 3 and 4 makes a
// 7-unit buffer, with a in units 0..2 and b in units 3..6. An empty side copies nothing.
CScriptValue Concat(CScriptEngine& e, const CScriptString* a, const CScriptString* b) {
    uint64_t n = uint64_t(a->length) + b->length;
    if (n > 0x3FFFFFFF) RaiseRuntimeError(e, "Out of memory");
    char16_t* out;
    CScriptValue v = MakeStringBuffer(e, uint32_t(n), &out);
    if (a->length) std::memcpy(out, a->chars, size_t(a->length) * 2);
    if (b->length) std::memcpy(out + a->length, b->chars, size_t(b->length) * 2);
    return v;
}

// Writes the converted operands back into the caller's slots, then works on the copies. Integer
// add, sub and mul go through uint64_t so overflow wraps instead of being undefined behaviour:
// INT64_MAX + 1 gives INT64_MIN.
CScriptValue Arith(CScriptEngine& e, uint8_t op, CScriptValue* pa, CScriptValue* pb) {
    *pa = Numeric(e, *pa);
    *pb = Numeric(e, *pb);
    CScriptValue a = *pa, b = *pb;
    switch (op) {
        case OP_ADD:
        case OP_SUB:
            // The engine has a NaN tag distinct from float payloads; either operand carrying it
            // makes the result the NaN tag.
            if (a.tag == TagNaN || b.tag == TagNaN) return MakeNaN();
            if (a.tag == TagInteger && b.tag == TagInteger)
                return MakeInt(op == OP_ADD ? int64_t(uint64_t(IntOf(a)) + uint64_t(IntOf(b))) : int64_t(uint64_t(IntOf(a)) - uint64_t(IntOf(b))));
            // Mixed integer and float operands are computed in double: 1 + 0.5 gives the float
            // 1.5.
            return MakeFloat(op == OP_ADD ? AsDouble(a) + AsDouble(b) : AsDouble(a) - AsDouble(b));
        case OP_MUL: {
            if (a.tag == TagNaN || b.tag == TagNaN) return MakeNaN();
            if (a.tag == TagInteger && b.tag == TagInteger) return MakeInt(int64_t(uint64_t(IntOf(a)) * uint64_t(IntOf(b))));
            double x = AsDouble(a), y = AsDouble(b);
            // Zero times infinity gives the NaN tag, not a float NaN payload, so NaN results stay
            // tagged.
            if ((x == 0 && std::isinf(y)) || (std::isinf(x) && y == 0)) return MakeNaN();
            return MakeFloat(x * y);
        }
        case OP_DIV: {
            if (a.tag == TagNaN || b.tag == TagNaN) return MakeNaN();
            double x = AsDouble(a), y = AsDouble(b);
            // Division works in double even for two integers, so 7 / 2 gives the float 3.5. Float
            // NaN payloads, infinity over infinity and 0 / 0 all give the NaN tag.
            if (std::isnan(x) || std::isnan(y) || (std::isinf(x) && std::isinf(y)) || (x == 0 && y == 0)) return MakeNaN();
            // An infinite dividend over zero keeps the dividend's sign whatever the sign of the
            // zero: -infinity / 0 gives -infinity.
            if (std::isinf(x) && y == 0) return MakeFloat(x);
            // Remaining cases follow IEEE rules: 1 / 0 gives +infinity and 1 / -0.0 gives
            // -infinity.
            return MakeFloat(x / y);
        }
        case OP_MOD: {
            if (a.tag == TagNaN || b.tag == TagNaN) return MakeNaN();
            double x = AsDouble(a), y = AsDouble(b);
            // An infinite dividend or a zero divisor gives the NaN tag: 5 % 0 is NaN.
            if (std::isnan(x) || std::isnan(y) || std::isinf(x) || y == 0) return MakeNaN();
            // A finite dividend over an infinite divisor, or a zero dividend, returns the
            // converted dividend unchanged, so 5 % infinity gives 5 with its integer tag.
            if (std::isinf(y) || x == 0) return a;
            // Two integers use C++ %, so the sign follows the dividend (-7 % 3 gives -1). A
            // divisor of -1 returns 0 directly, which avoids INT64_MIN % -1, the one integer
            // remainder that overflows.
            if (a.tag == TagInteger && b.tag == TagInteger) return MakeInt(IntOf(b) == -1 ? 0 : IntOf(a) % IntOf(b));
            // fmod also takes the sign of the dividend: 5.5 % 2 gives 1.5 and -5.5 % 2 gives -1.5.
            return MakeFloat(std::fmod(x, y));
        }
        default:
            return MakeNaN();
    }
}

// Two integers are used as they are; any other pair goes through ToInt64, and the shift count
// through ToInt32. The count keeps only its low 8 bits, 0..255, so a count of 257 shifts by 1.
CScriptValue Bitwise(CScriptEngine& e, uint8_t op, CScriptValue* pa, CScriptValue* pb) {
    int64_t a, b;
    unsigned count;
    if (pa->tag == TagInteger && pb->tag == TagInteger) {
        a = IntOf(*pa);
        b = IntOf(*pb);
        count = unsigned(b & 0xFF);
    } else {
        a = ToInt64(e, *pa);
        b = ToInt64(e, *pb);
        count = unsigned(uint32_t(ToInt32(e, *pb)) & 0xFF);
    }
    switch (op) {
        case OP_BITAND: return MakeInt(a & b);
        case OP_BITOR: return MakeInt(a | b);
        case OP_BITXOR: return MakeInt(a ^ b);
        // Counts of 64 or more give 0 explicitly, because C++ leaves such shifts undefined. The
        // shift is done unsigned, so bits pushed past bit 63 are dropped.
        case OP_SHL: return MakeInt(count >= 64 ? 0 : int64_t(uint64_t(a) << count));
        // Counts of 64 or more saturate to the sign: a negative value shifted by 100 gives -1, a
        // non-negative one gives 0.
        case OP_SHR: return MakeInt(count >= 64 ? (a < 0 ? -1 : 0) : (a >> count));
        // Logical shift on the unsigned bit pattern: -1 >>> 60 gives 15. A count of 0 returns the
        // value unchanged, and 64 or more gives 0.
        case OP_USHR: return MakeInt(count == 0 ? a : (count >= 64 ? 0 : int64_t(uint64_t(a) >> count)));
        default: return MakeInt(0);
    }
}

// Logical not. Booleans test only the low 32 bits of the payload. Undefined, null, the NaN tag,
// zero, 0.0 and the empty string count as false, so their not is true; every tag not listed, such
// as objects, arrays and functions, counts as true.
bool NotOf(const CScriptValue& v) {
    switch (v.tag) {
        case TagBoolean: return (v.u & 0xFFFFFFFFu) == 0;
        case TagInteger: return IntOf(v) == 0;
        case TagFloat: return FloatOf(v) == 0.0;
        case TagString: return StringOf(v)->length == 0;
        case TagUndefined:
        case TagNull:
        case TagNaN: return true;
        default: return false;
    }
}

// Integer arithmetic of the fused sequences, with the results ADD, SUB, MUL, MOD and the
// bitwise operators give two integers; false where MOD must take its general path.
template <uint8_t kOp>
inline bool IntArith(int64_t x, int64_t y, int64_t& out) {
    // Refuses at compile time any operation that has no fused arithmetic group, so a typo in an
    // ARITH_GROUP line does not compile.
    static_assert(FusedArithIndex(kOp) >= 0, "an operation the fused groups cover");
    if constexpr (kOp == OP_ADD) out = int64_t(uint64_t(x) + uint64_t(y));
    else if constexpr (kOp == OP_SUB) out = int64_t(uint64_t(x) - uint64_t(y));
    else if constexpr (kOp == OP_MUL) out = int64_t(uint64_t(x) * uint64_t(y));
    else if constexpr (kOp == OP_MOD) {
        // Declines a divisor of zero or below (which covers zero and the INT64_MIN % -1 overflow)
        // and a zero dividend. The fused handler then falls back, and the general MOD returns the
        // dividend unchanged. 7 % 3 gives 1 here; 7 % -2 falls back.
        if (y <= 0 || x == 0) return false;
        out = x % y;
    } else if constexpr (kOp == OP_BITAND) out = x & y;
    else if constexpr (kOp == OP_BITOR) out = x | y;
    else out = x ^ y;
    // True means out holds the result and the fused fast path may continue.
    return true;
}

// The dense cell an integer index reads, or null when GETINDEX must take its general path.
inline const CScriptValue* DenseCell(const CScriptValue* container, const CScriptValue* key) {
    // Only an array container with an integer key qualifies; strings, objects and float keys fall
    // back.
    if (container->tag != TagArray || key->tag != TagInteger) return nullptr;
    CScriptArray* a = ArrayOf(*container);
    // The key is cut to its low 32 bits, so -1 becomes 4294967295, which fails the bounds check
    // below and falls back.
    uint64_t index = uint32_t(uint64_t(IntOf(*key)));
    // Both bounds are needed: capacity guarantees the cell exists, and length makes indexes past
    // the array's end fall back. A hole comes back with tag TagAbsent, which callers turn into
    // undefined.
    return index < a->denseCapacity && index < a->length ? &a->dense[index] : nullptr;
}

// Stores into a dense cell as SETINDEX does; false when it must take its general path.
inline bool StoreDense(const CScriptValue* container, const CScriptValue* key, const CScriptValue& value) {
    // The same guards as DenseCell on container and key, except that length is not checked, since
    // a store may extend the array.
    if (container->tag != TagArray || key->tag != TagInteger) return false;
    CScriptArray* a = ArrayOf(*container);
    uint64_t index = uint32_t(uint64_t(IntOf(*key)));
    if (index >= a->denseCapacity) return false;
    a->dense[index] = value;
    // A store past the current length extends it. Storing at index 5 of a length-3 array with
    // capacity 8 sets length 6, and cells 3 and 4 keep what they held.
    if (index >= a->length) a->length = index + 1;
    return true;
}

// Only host values are released and reset to undefined; variables of other tags are left as they
// are.
void ReleaseVariable(CScriptValue* var) {
    if (var->tag == TagHost) {
        ReleaseHostData(HostOf(*var));
        *var = MakeUndefined();
    }
}

// Grows the frame's with-list by doubling, through 4, 8, 16 and so on. The first block is
// allocated by passing a null pointer to HeapRealloc. The size is a header plus cap values.
void AppendWith(CScriptEngine& e, CallRecord* cf, const CScriptValue& v) {
    WithList* w = cf->with;
    if (!w || w->count == w->capacity) {
        uint32_t cap = w ? w->capacity * 2 : 4;
        auto* grown = static_cast<WithList*>(HeapRealloc(e, w, sizeof(WithList) + size_t(cap) * sizeof(CScriptValue)));
        // Only a new block needs its count set; a grown block keeps the count realloc carried
        // over.
        if (!w) grown->count = 0;
        grown->capacity = cap;
        cf->with = w = grown;
    }
    w->values[w->count++] = v;
}

// A count slot that is not a sane integer (only damaged code makes one) is read as 0, so an
// argument block never reaches past the stack. Negative counts are kept: an array literal
// passes its element count negated to the Array constructor.
inline void SanitizeCount(CScriptEngine& e, CScriptValue* countSlot) {
    // end is one past the highest stack slot. Kept counts lie strictly between -(end - countSlot)
    // and end - countSlot: a count slot ten slots below end keeps counts from -9 to 9, and
    // anything else becomes 0.
    CScriptValue* end = e.stackMemory + e.stackTotal;
    if (countSlot->tag != TagInteger || IntOf(*countSlot) <= -(end - countSlot) || IntOf(*countSlot) >= end - countSlot)
        *countSlot = MakeInt(0);
}

// Room for a new frame at fp: its code's stack need below (which includes the margin above
// the nominal bottom), a call record, and the rise its code may make above the frame.
inline bool FrameFits(const CScriptEngine& e, const CScriptValue* fp, const CCompiledFunction* fn) {
    // The stack grows downward from the top of stackMemory. There are three checks: the callee's
    // entry need, measured from the header's lowest slot, must stay above stackMemory; a call
    // record must be free; and kFrameRiseRoom slots above fp must lie inside the stack.
    const CScriptValue* sp = fp - frame_layout::kHeaderSlots;
    return sp - fn->entryNeed >= e.stackMemory && e.frameCount < e.frameCapacity &&
           fp + kFrameRiseRoom <= e.stackMemory + e.stackTotal;
}

// Writes the frame header below fp and the call record; the caller has checked FrameFits.
inline CallRecord* PushFrame(CScriptEngine& e, CScriptValue* fp, CCompiledFunction* fn, uint32_t* returnPc,
                             uint32_t frameSlots, bool runBase) {
    // Only the tags of the four header slots are written. RETURN's check looks for TagFrame and
    // TagFrameInfo at fp[0] and fp[-1], and it turns any returned value of these tags into
    // undefined.
    fp[0].tag = TagFrame;
    fp[-1].tag = TagFrameInfo;
    fp[-2].tag = TagFrame;
    fp[-3].tag = TagFrame;
    static_assert(frame_layout::kHeaderSlots == 4, "the header written above");
    // Records come from a fixed array; FrameFits has already made sure frameCount is below
    // frameCapacity.
    CallRecord* rec = &e.frames[e.frameCount++];
    rec->fp = fp;
    rec->returnPc = returnPc;
    rec->fn = fn;
    rec->with = nullptr;
    rec->frameSlots = frameSlots;
    // Number of slots ARGS later inserts into this frame; RETURN uses it to move the passed slots
    // back and to find the result slot.
    rec->added = 0;
    // Marks the frame that ends an Interpret invocation: its RETURN stores into result and leaves
    // Interpret instead of resuming a caller.
    rec->runBase = runBase;
    rec->construct = false;
    return rec;
}

#if defined(NERVA_CHECK) || defined(NERVA_TRACE)
// Every step: remembers the instruction, prints it in trace builds, checks the stack pointer
// in checking builds.
inline void NoteStep(const CScriptEngine& e, const CCompiledFunction* fn, const uint32_t* word, const CScriptValue* sp) {
    // Recorded before tracing and checking, so a failed check reports this very instruction.
    g_step = {fn, word};
#ifdef NERVA_TRACE
    // Depth is the number of slots in use between the top of the stack (stackHigh - 1) and sp.
    std::fprintf(stderr, "[step] %s+%ld %s depth %ld\n", fn->name ? fn->name->c_str() : "?", long(word - fn->words),
                 LinkedOpName(uint8_t(*word)), long(e.stackHigh - 1 - sp));
#endif
    // Detects an sp that has run off either end of the stack before the handler touches it.
    NERVA_ASSERT(sp >= e.stackMemory && sp < e.stackMemory + e.stackTotal, "stack pointer outside the stack");
}
// DISPATCH has already moved pc past the opcode word, so pc - 1 is the instruction being run.
#define STEP() NoteStep(e, fn, pc - 1, sp)
#else
#define STEP() ((void)0)
#endif

// The body of the interpreter: runs from the current frame until the frame that started
// this invocation returns, writing its value to result.
void Interpret(CScriptEngine& e, CScriptValue& result) {
    // Working state is loaded from the engine. The current frame is the last call record, which
    // the caller (RunFunction) has already pushed.
    CScriptValue* sp = e.sp;
    CallRecord* cf = &e.frames[e.frameCount - 1];
    CScriptValue* fp = cf->fp;
    CCompiledFunction* fn = cf->fn;
    FusedOp* fused = fn->fused;  // the current function's fused sequences
    // Execution starts at the function's first word; the frame below fp is already laid out.
    uint32_t* pc = fn->words;
    // The current instruction word. Handlers read its low byte as the opcode, and its upper 24
    // bits as a slot cache or a fused-record index.
    uint32_t w = 0;
    // Carries the ARGS count from PROLOGUE, which has no operand of its own at pc, into the shared
    // ARGS body.
    uint32_t argsN = 0;

// fp and the frame live in the call record, so only sp and pc need writing back before engine code
// that may collect, warn, throw or run scripts.
#define SYNC() (e.sp = sp, e.pc = pc)
#define OPERAND() (*pc)
#ifdef NERVA_GC_STRESS
#define COLLECTION_DUE() true
#else
// The heap decides when to collect; GC stress builds collect at every safe point to expose values
// that are not on the stack.
#define COLLECTION_DUE() e.heap.WantsCollection()
#endif
// Used only after a handler has left its result on the stack and adjusted sp, so a collection sees
// every live value in the stack.
#define SAFE_POINT()                                    \
    do {                                                \
        if (COLLECTION_DUE()) {                         \
            SYNC();                                     \
            CollectAtSafePoint(e);                      \
        }                                               \
    } while (0)
// Syncs first so the error is raised with the current sp and pc.
#define OVERFLOW()                                      \
    do {                                                \
        SYNC();                                         \
        RaiseRuntimeError(e, "stack overflow");         \
    } while (0)
#ifdef NERVA_INSTRUCTION_BUDGET
// Spent on each backward jump and each frame entry; running out of the count or passing the
// deadline raises an error at the current position.
#define SPEND()                                                       \
    do {                                                              \
        if (--e.budget == 0 || std::chrono::steady_clock::now() > e.budgetDeadline) { \
            SYNC();                                                   \
            RaiseRuntimeError(e, "hook break %d", 1);                 \
        }                                                             \
    } while (0)
#else
// Without a budget nothing is counted.
#define SPEND() ((void)0)
#endif
// A backward jump is a loop turn: it spends budget in fuzz builds and checks that the
// function's stack need still fits, since a loop may have pushed before it jumps back.
#define LOOP_TURN()                                                 \
    do {                                                            \
        SPEND();                                                    \
        if (sp < fn->stackFloor) OVERFLOW();                        \
    } while (0)

// Computed goto where the compiler has it; NERVA_SWITCH_DISPATCH forces the portable switch
// (a checking configuration of the tests, so the fallback keeps working). Compilers with
// label addresses build the label table in both cases, as the check that every listed
// opcode has its handler.
#if defined(__GNUC__)
    // The dispatch table expands from the instruction list and the fused list: a listed
    // opcode without a handler label does not compile. Bytes outside both lists run L_BAD.
#define BAD1 &&L_BAD,
#define BAD4 BAD1 BAD1 BAD1 BAD1
#define BAD16 BAD4 BAD4 BAD4 BAD4
#define INSTRUCTION_LABEL(name, ...) &&L_##name,
#define FUSED_LABEL(name) &&L_##name,
    // Pins the table layout: 33 unused byte values come before the first opcode (BAD16 + BAD16 +
    // BAD1), and exactly 15 padding entries (BAD4 x 3 + BAD1 x 3) lie between the last opcode and
    // the first fused opcode. For example, a last opcode of 0x70 puts the fused list at 0x80.
    static_assert(kFirstOpcode == 33 && kLastOpcode + 15 + 1 == kFirstFusedOpcode, "table layout below");
    static void* const kLabels[] = {
        BAD16 BAD16 BAD1                          // 0x00 .. 0x20
        NERVA_INSTRUCTIONS(INSTRUCTION_LABEL)     // 0x21 .. 0x70
        BAD4 BAD4 BAD4 BAD1 BAD1 BAD1             // 0x71 .. 0x7F
        NERVA_FUSED_OPS(FUSED_LABEL)              // 0x80 ..
        BAD16 BAD16 BAD16 BAD16 BAD16 BAD16 BAD16 BAD16  // the rest of the byte range
    };
    // At least 256 entries, so w & 0xFF indexes inside the table for any word; the 128 trailing
    // BAD entries cover bytes beyond the fused list.
    static_assert(sizeof(kLabels) / sizeof(kLabels[0]) >= 256, "every byte dispatches");
#undef BAD1
#undef BAD4
#undef BAD16
#undef INSTRUCTION_LABEL
#undef FUSED_LABEL
#endif
#if defined(__GNUC__) && !defined(NERVA_SWITCH_DISPATCH)
// Selects the computed-goto forms of the macros below.
#define USE_LABELS 1
// Reads the next word, moves pc past it, and jumps through the table on its low byte, so operands
// start at pc.
#define DISPATCH()                        \
    do {                                  \
        w = *pc++;                        \
        STEP();                           \
        goto* kLabels[w & 0xFF];          \
    } while (0)
#define CASE(name) L_##name:
#define FUSED(name) L_##name:
#define NEXT() DISPATCH()
// Re-dispatches as a plain opcode without reading a word, leaving pc on the first instruction's
// operands. w becomes that opcode with zero upper bits, so a cache hint of 0 is then checked
// against the object like any other hint.
#define RUN_AS(op)                        \
    do {                                  \
        w = (op);                         \
        goto* kLabels[w];                 \
    } while (0)
#else
#if defined(__GNUC__)
    (void)kLabels;
#endif
// The portable form: every handler ends by returning to the switch.
#define DISPATCH() goto dispatch
// Each handler carries both a case and a label, so direct gotos such as L_CALL and L_BAD work in
// either form.
#define CASE(name) case OP_##name: L_##name:
#define FUSED(name) case FUSED_##name: L_##name:
#define NEXT() goto dispatch
// reswitch re-enters the switch with the given opcode without reading a word, matching the label
// form.
#define RUN_AS(op)                        \
    do {                                  \
        w = (op);                         \
        goto reswitch;                    \
    } while (0)
#endif
// Operand of a fused sequence: its frame slot or its constant.
#define SOURCE(s) ((s).constant ? &(s).value : fp + (s).offset)

    // The try sits inside the loop, so after a script catch the loop enters a fresh try and
    // dispatches from the catch address.
    for (;;) {
        try {
#ifdef USE_LABELS
            // The first instruction runs from fn->words; every handler ends by jumping to the next
            // one.
            DISPATCH();
#else
        dispatch:
            w = *pc++;
            STEP();
        reswitch:
            // Only the low byte selects the handler; the upper bits stay in w for the handler to
            // read.
            switch (uint8_t(w)) {
                default: goto L_BAD;
#endif

            // sp points at the next free slot and the stack grows downward, so the top value is
            // sp[1] and a push writes *sp and then decrements.
            CASE(PUSHINT0) { *sp-- = MakeInt(0); NEXT(); }
            CASE(PUSHINT1) { *sp-- = MakeInt(1); NEXT(); }
            CASE(PUSHINT2) { *sp-- = MakeInt(2); NEXT(); }
            CASE(PUSHINT3) { *sp-- = MakeInt(3); NEXT(); }
            // The operand word is read as signed 32-bit, so 0xFFFFFFFF pushes -1.
            CASE(PUSHINT) { *sp-- = MakeInt(int32_t(*pc++)); NEXT(); }
            CASE(PUSHUNDEF) { *sp-- = MakeUndefined(); NEXT(); }
            CASE(PUSHNULL) { *sp-- = MakeNull(); NEXT(); }
            CASE(PUSHTRUE) { *sp-- = MakeBool(true); NEXT(); }
            CASE(PUSHFALSE) { *sp-- = MakeBool(false); NEXT(); }
            // The operand indexes the engine's constant table.
            CASE(PUSHCONST) { *sp-- = e.constants[*pc++]; NEXT(); }
            CASE(NOP) { NEXT(); }
            CASE(POP) { ++sp; NEXT(); }
            // Drops as many values as the operand says.
            CASE(POPN) { sp += *pc++; NEXT(); }
            // Copies the top value into the free slot, then claims it.
            CASE(DUP) { sp[0] = sp[1]; --sp; NEXT(); }
            // Exchanges the top two values; sp does not move.
            CASE(SWAP) {
                CScriptValue t = sp[1];
                sp[1] = sp[2];
                sp[2] = t;
                NEXT();
            }
            // Keeps the top value and drops the n values below it. With n = 2 and the top three
            // values v, a, b, v moves into b's slot and sp rises by 2.
            CASE(NIP) {
                uint32_t n = *pc++;
                sp[1 + n] = sp[1];
                sp += n;
                NEXT();
            }
            // A positive n moves the top value down to depth n and shifts the others up: reading
            // from the top, a, b, c with n = 3 becomes b, c, a. A negative n moves the value at
            // depth -n to the top: a, b, c with n = -3 becomes c, a, b. An n of -1, 0 or 1 changes
            // nothing.
            CASE(ROT) {
                int32_t n = int32_t(*pc++);
                if (n > 1) {
                    CScriptValue t = sp[1];
                    std::memmove(sp + 1, sp + 2, size_t(n - 1) * sizeof(CScriptValue));
                    sp[n] = t;
                } else if (n < -1) {
                    CScriptValue t = sp[-n];
                    std::memmove(sp + 2, sp + 1, size_t(-n - 1) * sizeof(CScriptValue));
                    sp[1] = t;
                }
                NEXT();
            }
            // The payload changes whatever the tag, except that a payload which is a heap
            // reference is left alone: moving it would forge a pointer.
            CASE(ADD2) {
                if (!HoldsReference(sp[1])) sp[1].u += 2;
                NEXT();
            }
            CASE(INC1) {
                if (!HoldsReference(sp[1])) sp[1].u += 1;
                NEXT();
            }

            // The signed operand is turned into an offset from fp by LocalOffset.
            CASE(LOADVAR) { *sp-- = fp[LocalOffset(int32_t(*pc++))]; NEXT(); }
            CASE(STOREVAR) { fp[LocalOffset(int32_t(*pc++))] = *++sp; NEXT(); }
            // Frame slots (this, count and arguments) sit above fp; FrameSlotOffset turns the slot
            // number into an offset.
            CASE(LOADARG) { *sp-- = fp[FrameSlotOffset(*pc++)]; NEXT(); }
            CASE(STOREARG) { fp[FrameSlotOffset(*pc++)] = *++sp; NEXT(); }
            // Replaces the key on top with that frame slot when 0 <= key < frameSlots, otherwise
            // with undefined. With two arguments frameSlots is 4, so key 3 reads a slot and key 4
            // gives undefined.
            CASE(LOADARGDYN) {
                CScriptValue& k = sp[1];
                if (k.tag == TagInteger && IntOf(k) >= 0 && uint64_t(IntOf(k)) < cf->frameSlots)
                    k = fp[FrameSlotOffset(IntOf(k))];
                else
                    k = MakeUndefined();
                NEXT();
            }
            // The operand is an atom indexing the global table. Warn is engine code, so state is
            // synced before it runs.
            CASE(LOADGLOBAL) {
                uint32_t atom = *pc++;
                const CScriptValue& g = e.globals[atom];
                if (g.tag == TagUndefined && (e.flags & kEngineWarnUndefinedVariables)) {
                    SYNC();
                    Warn(e, "Warning: using undefined variable \"%s\"", AtomName(e, atom).c_str());
                }
                *sp-- = e.globals[atom];
                NEXT();
            }
            // An undefined value is stored with its payload zeroed.
            CASE(STOREGLOBAL) {
                CScriptValue v = *++sp;
                if (v.tag == TagUndefined) v.u = 0;
                e.globals[*pc++] = v;
                NEXT();
            }

            // Two integers add with wraparound and two floats add in place, without touching
            // engine state. Any mix involving a string concatenates; any other mix goes to Arith.
            // The result replaces the left operand and the right one is popped.
            CASE(ADD) {
                CScriptValue& a = sp[2];
                CScriptValue& b = sp[1];
                if (a.tag == TagInteger && b.tag == TagInteger) {
                    a.i = int64_t(uint64_t(IntOf(a)) + uint64_t(IntOf(b)));
                    ++sp;
                    NEXT();
                }
                if (a.tag == TagFloat && b.tag == TagFloat) {
                    a.f += FloatOf(b);
                    ++sp;
                    NEXT();
                }
                // From here conversions and allocation can run engine code, so sp and pc are
                // written back first.
                SYNC();
                if (a.tag == TagString || b.tag == TagString) {
                    // The converted strings are written back into the operand slots, from which
                    // Concat reads them.
                    if (a.tag != TagString) a = ToString(e, a);
                    if (b.tag != TagString) b = ToString(e, b);
                    a = Concat(e, StringOf(a), StringOf(b));
                    ++sp;
                    // The safe point comes after the pop, so the new string is the top value when
                    // a collection runs.
                    SAFE_POINT();
                    NEXT();
                }
                // Other mixes, such as integer plus float or a boolean operand, are converted and
                // computed by Arith.
                a = Arith(e, OP_ADD, &a, &b);
                ++sp;
                NEXT();
            }
            // Same shape as ADD without the float and string cases: only two integers stay on the
            // fast path.
            CASE(SUB) {
                CScriptValue& a = sp[2];
                CScriptValue& b = sp[1];
                if (a.tag == TagInteger && b.tag == TagInteger) {
                    a.i = int64_t(uint64_t(IntOf(a)) - uint64_t(IntOf(b)));
                } else {
                    SYNC();
                    a = Arith(e, OP_SUB, &a, &b);
                }
                ++sp;
                NEXT();
            }
            CASE(MUL) {
                CScriptValue& a = sp[2];
                CScriptValue& b = sp[1];
                if (a.tag == TagInteger && b.tag == TagInteger) {
                    a.i = int64_t(uint64_t(IntOf(a)) * uint64_t(IntOf(b)));
                } else {
                    SYNC();
                    a = Arith(e, OP_MUL, &a, &b);
                }
                ++sp;
                NEXT();
            }
            // Always goes through Arith, since dividing two integers yields a float.
            CASE(DIV) {
                SYNC();
                sp[2] = Arith(e, OP_DIV, &sp[2], &sp[1]);
                ++sp;
                NEXT();
            }
            // The fast path keeps the same guards as IntArith's MOD (divisor above zero, dividend
            // not zero); the rest gets Arith's special cases.
            CASE(MOD) {
                CScriptValue& a = sp[2];
                CScriptValue& b = sp[1];
                if (a.tag == TagInteger && b.tag == TagInteger && IntOf(b) > 0 && IntOf(a) != 0) {
                    a.i = IntOf(a) % IntOf(b);
                } else {
                    SYNC();
                    a = Arith(e, OP_MOD, &a, &b);
                }
                ++sp;
                NEXT();
            }
            // Non-numbers are converted first. Integer negation wraps, so INT64_MIN stays
            // INT64_MIN, and the NaN tag is left as it is.
            CASE(NEG) {
                CScriptValue& v = sp[1];
                if (v.tag != TagInteger && v.tag != TagFloat && v.tag != TagNaN) {
                    SYNC();
                    v = ToNumber(e, v);
                }
                if (v.tag == TagInteger)
                    v.i = int64_t(0 - uint64_t(IntOf(v)));
                else if (v.tag == TagFloat)
                    v.f = -FloatOf(v);
                NEXT();
            }
            // Two integers combine in place; anything else shares the conversion path with the
            // shifts.
            CASE(BITAND) {
                if (sp[2].tag == TagInteger && sp[1].tag == TagInteger) {
                    sp[2].i &= IntOf(sp[1]);
                    ++sp;
                    NEXT();
                }
                goto bitwise_slow;
            }
            CASE(BITOR) {
                if (sp[2].tag == TagInteger && sp[1].tag == TagInteger) {
                    sp[2].i |= IntOf(sp[1]);
                    ++sp;
                    NEXT();
                }
                goto bitwise_slow;
            }
            CASE(BITXOR) {
                if (sp[2].tag == TagInteger && sp[1].tag == TagInteger) {
                    sp[2].i ^= IntOf(sp[1]);
                    ++sp;
                    NEXT();
                }
                goto bitwise_slow;
            }
            // The shifts always take Bitwise. The three operators above jump here too, and
            // uint8_t(w) is still the opcode of whichever instruction ran.
            CASE(SHL) CASE(SHR) CASE(USHR) {
            bitwise_slow:
                SYNC();
                sp[2] = Bitwise(e, uint8_t(w), &sp[2], &sp[1]);
                ++sp;
                NEXT();
            }
            CASE(NOT) { sp[1] = MakeBool(NotOf(sp[1])); NEXT(); }

            // Two integers compare directly; anything else uses LooseEquals. NE negates the same
            // result.
            CASE(EQ) CASE(NE) {
                bool eq;
                if (sp[2].tag == TagInteger && sp[1].tag == TagInteger) {
                    eq = IntOf(sp[2]) == IntOf(sp[1]);
                } else {
                    SYNC();
                    eq = LooseEquals(e, sp[2], sp[1]);
                }
                sp[2] = MakeBool(uint8_t(w) == OP_EQ ? eq : !eq);
                ++sp;
                NEXT();
            }
            // StrictEquals takes no engine, so nothing needs syncing.
            CASE(STRICTEQ) CASE(STRICTNE) {
                bool eq = StrictEquals(sp[2], sp[1]);
                sp[2] = MakeBool(uint8_t(w) == OP_STRICTEQ ? eq : !eq);
                ++sp;
                NEXT();
            }
            // Compare yields -1, 0 or 1, or 2 when the operands are unordered. Unordered operands
            // push undefined instead of a boolean.
            CASE(LT) CASE(LE) CASE(GT) CASE(GE) {
                int c;
                if (sp[2].tag == TagInteger && sp[1].tag == TagInteger) {
                    c = IntOf(sp[2]) < IntOf(sp[1]) ? -1 : (IntOf(sp[2]) > IntOf(sp[1]) ? 1 : 0);
                } else {
                    SYNC();
                    c = Compare(e, sp[2], sp[1]);
                }
                if (c == 2) {
                    sp[2] = MakeUndefined();
                } else {
                    bool r;
                    switch (uint8_t(w)) {
                        case OP_LT: r = c < 0; break;
                        case OP_LE: r = c <= 0; break;
                        case OP_GT: r = c > 0; break;
                        default: r = c >= 0; break;
                    }
                    sp[2] = MakeBool(r);
                }
                ++sp;
                NEXT();
            }
            // The type name comes as engine text, which may allocate, hence the sync and the safe
            // point after it replaces the top.
            CASE(TYPEOF) {
                SYNC();
                sp[1] = StaticText(e, TypeOfText(sp[1]));
                SAFE_POINT();
                NEXT();
            }

            // The offset counts from the word after the operand: rel 0 continues with the next
            // instruction, and rel -6 goes back five words before the JUMP word. A negative offset
            // counts as a loop turn.
            CASE(JUMP) {
                int32_t rel = int32_t(*pc);
                pc += 1 + rel;
                if (rel < 0) LOOP_TURN();
                NEXT();
            }
            // All four forms pop the tested value. TRUE and FALSE test only the low 32 bits of its
            // payload, whatever its tag; TRUTHY and FALSY go through ToBoolean.
            CASE(JUMPIFTRUE) CASE(JUMPIFFALSE) CASE(JUMPIFTRUTHY) CASE(JUMPIFFALSY) {
                const CScriptValue& v = *++sp;
                bool taken;
                switch (uint8_t(w)) {
                    case OP_JUMPIFTRUE: taken = uint32_t(v.u) != 0; break;
                    case OP_JUMPIFFALSE: taken = uint32_t(v.u) == 0; break;
                    case OP_JUMPIFTRUTHY: taken = ToBoolean(v); break;
                    default: taken = !ToBoolean(v); break;
                }
                int32_t rel = int32_t(*pc);
                // When the jump is not taken, the offset operand is skipped.
                if (!taken) {
                    ++pc;
                    NEXT();
                }
                pc += 1 + rel;
                if (rel < 0) LOOP_TURN();
                NEXT();
            }

            // The object is the top value and is replaced by the result. The cached slot from w's
            // upper bits is tried first; if it misses, the own slots are scanned, then FindSlot is
            // tried; if all fail, a warning is issued and undefined is read. Non-objects go
            // through GetMember.
            CASE(GETMEMBER) {
                uint32_t atom = *pc++;
                CScriptValue* obj = sp + 1;
                if (obj->tag == TagObject) {
                    CScriptObject* o = ObjectOf(*obj);
                    // A stale or zero hint is harmless: it is used only if that slot exists and
                    // holds this atom.
                    uint32_t hint = w >> 8;
                    if (hint < o->count && o->slots[hint].key == int32_t(atom)) {
                        *obj = o->slots[hint].value;
                        NEXT();
                    }
                    PropSlot* slots = o->slots;
                    for (uint32_t i = 0, n = o->count; i < n; ++i) {
                        if (slots[i].key == int32_t(atom)) {
                            // pc has passed the opcode and atom words, so pc[-2] is this
                            // instruction's word. Finding the name at slot 5 rewrites it as (5 <<
                            // 8) | OP_GETMEMBER. Slot indexes of 2^24 and above do not fit and are
                            // not cached.
                            if (i < (1u << 24)) pc[-2] = (i << 8) | OP_GETMEMBER;
                            *obj = slots[i].value;
                            NEXT();
                        }
                    }
                    // A name found only through FindSlot is not cached, since the hint can name
                    // only an own slot.
                    if (PropSlot* s = FindSlot(o, atom)) {
                        *obj = s->value;
                        NEXT();
                    }
                    SYNC();
                    Warn(e, "Warning: using undefined property \"%s\"", AtomName(e, atom).c_str());
                    *obj = MakeUndefined();
                    NEXT();
                }
                SYNC();
                CScriptValue out;
                GetMember(e, obj, atom, out);
                *obj = out;
                NEXT();
            }
            // The object is on top and the value below it; both are popped and nothing is pushed.
            // A cache hit writes the slot directly. Otherwise SetProperty stores the value, and
            // the slot it landed in is cached for next time.
            CASE(SETMEMBER) {
                uint32_t atom = *pc++;
                CScriptValue* obj = sp + 1;
                CScriptValue* val = sp + 2;
                if (obj->tag == TagObject) {
                    CScriptObject* o = ObjectOf(*obj);
                    uint32_t hint = w >> 8;
                    if (hint < o->count && o->slots[hint].key == int32_t(atom)) {
                        o->slots[hint].value = *val;
                        sp += 2;
                        NEXT();
                    }
                    SYNC();
                    SetProperty(e, o, atom, *val);
                    // The cache is set after SetProperty, so a property the store has just added
                    // is cached as well.
                    if (PropSlot* s = FindOwnSlot(o, atom)) {
                        uint32_t i = uint32_t(s - o->slots);
                        if (i < (1u << 24)) pc[-2] = (i << 8) | OP_SETMEMBER;
                    }
                } else {
                    SYNC();
                    SetMember(e, obj, atom, *val);
                }
                sp += 2;
                // The safe point waits until both operands are popped, since SetProperty may have
                // allocated.
                SAFE_POINT();
                NEXT();
            }
            // Object under key; the result replaces the object and the key is popped. The dense
            // path matches DenseCell, with holes read as undefined.
            CASE(GETINDEX) {
                CScriptValue* obj = sp + 2;
                const CScriptValue& key = sp[1];
                if (obj->tag == TagArray && key.tag == TagInteger) {
                    CScriptArray* a = ArrayOf(*obj);
                    uint64_t index = uint32_t(uint64_t(IntOf(key)));
                    if (index < a->denseCapacity && index < a->length) {
                        const CScriptValue& cell = a->dense[index];
                        *obj = cell.tag == TagAbsent ? MakeUndefined() : cell;
                        ++sp;
                        NEXT();
                    }
                }
                SYNC();
                CScriptValue out;
                GetIndex(e, obj, key, out);
                *obj = out;
                ++sp;
                NEXT();
            }
            // Key on top, container below it, value below that; all three are popped and nothing
            // is pushed. A store within capacity extends length as StoreDense does.
            CASE(SETINDEX) {
                CScriptValue* obj = sp + 2;
                const CScriptValue& key = sp[1];
                if (obj->tag == TagArray && key.tag == TagInteger) {
                    CScriptArray* a = ArrayOf(*obj);
                    uint64_t index = uint32_t(uint64_t(IntOf(key)));
                    if (index < a->denseCapacity) {
                        a->dense[index] = sp[3];
                        if (index >= a->length) a->length = index + 1;
                        sp += 3;
                        NEXT();
                    }
                }
                SYNC();
                SetIndex(e, obj, key, sp[3]);
                sp += 3;
                SAFE_POINT();
                NEXT();
            }
            // The container slot takes undefined as the delete's result and the key is popped.
            CASE(DELINDEX) {
                SYNC();
                DeleteIndex(e, sp + 2, sp[1]);
                sp[2] = MakeUndefined();
                ++sp;
                NEXT();
            }
            // Only objects lose the property; other values are left alone. The top is replaced by
            // undefined.
            CASE(DELMEMBER) {
                uint32_t atom = *pc++;
                if (sp[1].tag == TagObject) DeleteProperty(e, ObjectOf(sp[1]), atom);
                sp[1] = MakeUndefined();
                NEXT();
            }

            // Container and index stay on the stack; the item is pushed, then a found flag above
            // it. Strings yield the code unit at the index as an integer; arrays yield the
            // element, or undefined for a hole, while still reporting found; objects go through
            // NameAt. An index at or past the end pushes undefined and false.
            CASE(ENUMNEXT) {
                const CScriptValue& o = sp[2];
                const CScriptValue& i = sp[1];
                CScriptValue item = MakeUndefined();
                bool found = false;
                if (i.tag == TagInteger && IntOf(i) >= 0) {
                    if (o.tag == TagString) {
                        if (uint64_t(IntOf(i)) < StringOf(o)->length) {
                            item = MakeInt(StringOf(o)->chars[IntOf(i)]);
                            found = true;
                        }
                    } else if (o.tag == TagArray) {
                        if (uint64_t(IntOf(i)) < ArrayOf(o)->length) {
                            if (CScriptValue* cell = GetElement(ArrayOf(o), uint64_t(IntOf(i)))) item = *cell;
                            found = true;
                        }
                    } else if (o.tag == TagObject) {
                        SYNC();
                        found = NameAt(e, ObjectOf(o), uint64_t(IntOf(i)), item);
                    }
                }
                sp[0] = item;
                sp[-1] = MakeBool(found);
                sp -= 2;
                NEXT();
            }

            // Checks the room first, keeping kStackMargin spare above stackLow, then pushes n
            // undefined locals.
            CASE(LOCALS) {
                uint32_t n = *pc++;
                if (sp - n - kStackMargin < e.stackLow) OVERFLOW();
                for (uint32_t i = 0; i < n; ++i) *sp-- = MakeUndefined();
                NEXT();
            }
            // Replaces LOADARG 1, ADD2, ARGS n. The push by LOADARG and the pop by ARGS cancel, so
            // ARGS's body is entered without touching sp. pc[1] and pc[2] are the ADD2 and ARGS
            // words, pc[3] is n, and pc += 4 moves past n.
            FUSED(PROLOGUE) {
                // LOADARG 1, ADD2, ARGS n: pc is at LOADARG's operand, n three words on.
                argsN = pc[3];
                pc += 4;
                goto args_body;
            }
            // Pops one value, then makes sure the frame has at least n slots. If it does not, the
            // whole frame (header, locals and temporaries) is moved down by the missing count and
            // the freed top slots become undefined. With 3 slots and n = 5, fp drops by 2, and
            // slots 4 and 5 above the new fp read undefined.
            CASE(ARGS) {
                argsN = *pc++;
                ++sp;
            args_body:
                uint32_t n = argsN;
                uint32_t have = cf->frameSlots;
                if (n > have) {
                    uint32_t missing = n - have;
                    // The move needs room for the missing slots, with the same margin LOCALS
                    // keeps.
                    if (sp - missing - kStackMargin < e.stackLow) OVERFLOW();
                    CScriptValue* top = fp + have;  // highest slot of the frame
                    std::memmove(sp + 1 - missing, sp + 1, size_t(top - sp) * sizeof(CScriptValue));
                    for (CScriptValue* v = top - missing + 1; v <= top; ++v) *v = MakeUndefined();
                    fp -= missing;
                    sp -= missing;
                    // The record is updated so that later frame-slot reads and the catch path see
                    // the moved frame.
                    cf->fp = fp;
                    // RETURN uses this count to move the passed slots back and to find where the
                    // caller expects the result.
                    cf->added += missing;
                    cf->frameSlots = n;
                }
                NEXT();
            }

            // Pops the top value into the frame's with-list.
            CASE(PUSHWITH) {
                SYNC();
                AppendWith(e, cf, sp[1]);
                ++sp;
                NEXT();
            }
            // Drops n entries; if the list holds fewer, it is left unchanged.
            CASE(POPWITH) {
                uint32_t n = *pc++;
                if (cf->with && cf->with->count >= n) cf->with->count -= n;
                NEXT();
            }
            // Scopes are searched from index 0 upward, and the first scope that has the name
            // supplies the value. The copy is given to a CValueRoot while TryGetMember runs. With
            // no match, the global is read with the same warning as LOADGLOBAL.
            CASE(LOADNAME) {
                uint32_t atom = *pc++;
                SYNC();
                if (WithList* wl = cf->with) {
                    for (uint32_t i = 0; i < wl->count; ++i) {
                        CScriptValue out;
                        CScriptValue scope = wl->values[i];
                        CValueRoot root(e, &scope);
                        if (TryGetMember(e, &scope, atom, out)) {
                            *sp-- = out;
                            goto loadname_done;
                        }
                    }
                }
                if (e.globals[atom].tag == TagUndefined && (e.flags & kEngineWarnUndefinedVariables))
                    Warn(e, "Warning: using undefined variable \"%s\"", AtomName(e, atom).c_str());
                *sp-- = e.globals[atom];
            loadname_done:
                NEXT();
            }
            // The value stays on top while each scope tries StoreIntoScope, and is popped once a
            // scope accepts it. With no scope accepting, it goes to the global table with an
            // undefined payload zeroed, as STOREGLOBAL does.
            CASE(STORENAME) {
                uint32_t atom = *pc++;
                SYNC();
                if (WithList* wl = cf->with) {
                    for (uint32_t i = 0; i < wl->count; ++i) {
                        CScriptValue scope = wl->values[i];
                        CValueRoot root(e, &scope);
                        if (StoreIntoScope(e, &scope, atom, sp[1])) {
                            ++sp;
                            SAFE_POINT();
                            goto storename_done;
                        }
                    }
                }
                {
                    CScriptValue v = *++sp;
                    if (v.tag == TagUndefined) v.u = 0;
                    e.globals[atom] = v;
                }
            storename_done:
                NEXT();
            }
            // Only the first scope whose own table holds the name loses it; the globals are not
            // touched. The top is overwritten with undefined as the result, without moving sp.
            CASE(DELNAME) {
                uint32_t atom = *pc++;
                if (WithList* wl = cf->with) {
                    for (uint32_t i = 0; i < wl->count; ++i) {
                        CScriptValue& scope = wl->values[i];
                        CScriptObject* table = scope.tag == TagObject ? ObjectOf(scope) : OwnTable(e, scope, false);
                        if (table && FindOwnSlot(table, atom)) {
                            DeleteProperty(e, table, atom);
                            break;
                        }
                    }
                }
                sp[1] = MakeUndefined();
                NEXT();
            }
            // Releases a host value held by the global and resets it; the top slot takes undefined
            // as the result, without moving sp.
            CASE(DELGLOBAL) {
                ReleaseVariable(&e.globals[*pc++]);
                sp[1] = MakeUndefined();
                NEXT();
            }
            CASE(DELVAR) {
                ReleaseVariable(&fp[LocalOffset(int32_t(*pc++))]);
                sp[1] = MakeUndefined();
                NEXT();
            }
            CASE(DELARG) {
                ReleaseVariable(&fp[FrameSlotOffset(*pc++)]);
                sp[1] = MakeUndefined();
                NEXT();
            }

            // Records the stack depth, the current frame's index and the catch address; as with
            // JUMP, the offset counts from the word after the operand.
            CASE(TRY) {
                int32_t rel = int32_t(*pc++);
                e.handlers.push_back({true, sp, e.frameCount - 1, pc + rel});
                NEXT();
            }
            // Pops up to n script handlers, stopping early at a handler that is not a script one.
            CASE(ENDTRY) {
                uint32_t n = *pc++;
                while (n-- > 0 && !e.handlers.empty() && e.handlers.back().script) e.handlers.pop_back();
                NEXT();
            }
            // ThrowValue does not come back here; the catch below resumes at a script handler.
            CASE(THROW) {
                SYNC();
                ThrowValue(e, sp[1]);
            }

            // Layout: callee at sp + 1, argument count at sp + 2, arguments above it. The callee
            // slot becomes `this`, null for a plain call, so a script callee's frame starts at sp.
            CASE(CALL) {
                CScriptValue* callee = sp + 1;
                SanitizeCount(e, sp + 2);
                if (callee->tag == TagFunction) {
                    CCompiledFunction* target = FunctionOf(*callee)->code;
                    *callee = MakeNull();
                    fn = target;
                    goto enter_frame;
                }
                // A host callable writes its result into the free slot *sp. e.sp is set one lower
                // so the host's own pushes do not overwrite that slot. After the call the result
                // counts as pushed, above the null `this`, the count and the arguments.
                if (callee->tag == TagHost && HostOf(*callee)->cls && HostOf(*callee)->cls->onCall) {
                    CHostObject* h = HostOf(*callee);
                    *sp = MakeUndefined();
                    e.sp = sp - 1;
                    h->cls->onCall(e, h->cls, h->data, sp, CArgBlock(sp + 2));
                    *callee = MakeNull();
                    --sp;
                    SAFE_POINT();
                    NEXT();
                }
                // Any other callee warns and pushes undefined, keeping the same stack shape as a
                // call that returned.
                SYNC();
                Warn(e, "Warning: call a undefined function");
                *callee = MakeNull();
                *sp-- = MakeUndefined();
                NEXT();
            }
            // The receiver at sp + 1 stays as `this`. An own function slot, found through the same
            // hint cache as GETMEMBER, enters its frame directly. A slot holding a non-function,
            // or no own slot, goes to ResolveMethod.
            CASE(CALLMETHOD) {
                uint32_t atom = *pc++;
                CScriptValue* recv = sp + 1;
                SanitizeCount(e, sp + 2);
                if (recv->tag == TagObject) {
                    // Methods held by the object itself: the slot cache of GETMEMBER.
                    CScriptObject* o = ObjectOf(*recv);
                    uint32_t hint = w >> 8;
                    PropSlot* slot = nullptr;
                    if (hint < o->count && o->slots[hint].key == int32_t(atom)) {
                        slot = &o->slots[hint];
                    } else {
                        for (uint32_t i = 0, n = o->count; i < n; ++i) {
                            if (o->slots[i].key == int32_t(atom)) {
                                slot = &o->slots[i];
                                if (i < (1u << 24)) pc[-2] = (i << 8) | OP_CALLMETHOD;
                                break;
                            }
                        }
                    }
                    if (slot && slot->value.tag == TagFunction) {
                        // The slot holds a function value; the frame runs its compiled code.
                        fn = slot->value.fn->code;
                        goto enter_frame;
                    }
                }
                CScriptFunction* target = nullptr;
                *sp = MakeUndefined();
                e.sp = sp - 1;
                // ResolveMethod either returns a script target to enter or has already left a
                // result in *sp; Unknown means neither, and a warning and undefined follow.
                MethodResult r = ResolveMethod(e, recv, atom, sp + 2, sp, &target);
                if (r == MethodResult::Script) {
                    fn = target->code;
                    goto enter_frame;
                }
                if (r == MethodResult::Unknown) {
                    SYNC();
                    Warn(e, "Warning: unknown method \"%s\"", AtomName(e, atom).c_str());
                    *sp = MakeUndefined();
                }
                // Counts the result left in *sp as pushed.
                --sp;
                SAFE_POINT();
                NEXT();
            }
            // Looks for the name in the with-scopes in list order. Object scopes are searched
            // through FindSlot. Other values first try their class's onMethod, then their own
            // table. The matching scope becomes `this`. With no match, the value already in the
            // callee slot is called as a plain CALL.
            CASE(CALLNAME) {
                uint32_t atom = *pc++;
                CScriptValue* callee = sp + 1;
                SanitizeCount(e, sp + 2);
                if (WithList* wl = cf->with) {
                    for (uint32_t i = 0; i < wl->count; ++i) {
                        CScriptValue scope = wl->values[i];
                        if (scope.tag == TagObject) {
                            PropSlot* s = FindSlot(ObjectOf(scope), atom);
                            if (s && s->value.tag == TagFunction) {
                                fn = s->value.fn->code;
                                *callee = scope;
                                goto enter_frame;
                            }
                            // An object scope without such a function is passed over; its class is
                            // not consulted.
                            continue;
                        }
                        CScriptClass* cls = ClassOf(e, scope);
                        if (!cls) continue;
                        *sp = MakeUndefined();
                        e.sp = sp - 1;
                        // Points into the with-list itself, not at the copy, so onMethod changes
                        // the scope held by the list.
                        CScriptValue* self = &wl->values[i];
                        if (cls->onMethod &&
                            cls->onMethod(e, cls, scope.tag == TagHost ? HostOf(scope)->data : self, atom, sp, CArgBlock(sp + 2))) {
                            --sp;
                            SAFE_POINT();
                            goto callname_done;
                        }
                        CScriptObject* table = scope.tag == TagHost ? nullptr : OwnTable(e, scope, false);
                        if (table) {
                            PropSlot* s = FindSlot(table, atom);
                            if (s && s->value.tag == TagFunction) {
                                fn = s->value.fn->code;
                                *callee = scope;
                                goto enter_frame;
                            }
                        }
                    }
                }
                // CALL takes no operand and does not read w, so running it with the CALLNAME word
                // still in w works; its SanitizeCount finds the count already sane.
                goto L_CALL;
            callname_done:
                NEXT();
            }
            // For a script constructor, the function's prototype object is made on first use, with
            // the Object class's prototype above it when that class exists. A new object
            // inheriting from it becomes `this`. A host constructor writes its result into *sp,
            // which is moved into the constructor's slot, with undefined pushed above it.
            CASE(NEW) {
                CScriptValue* ctor = sp + 1;
                SanitizeCount(e, sp + 2);
                if (ctor->tag == TagFunction) {
                    CScriptFunction* f = FunctionOf(*ctor);
                    SYNC();
                    if (!f->props) {
                        CScriptClass* objectClass = e.typeClasses[TagObject];
                        f->props = NewObjectWithProto(e, objectClass ? objectClass->protoObject : nullptr);
                    }
                    fn = f->code;
                    *ctor = MakeObjectValue(NewObjectWithProto(e, f->props));
                    goto enter_frame;
                }
                // Any value whose class has onConstruct can be constructed; the rest warn and push
                // null.
                CScriptClass* cls = ClassOf(e, *ctor);
                if (cls && cls->onConstruct) {
                    *sp = MakeUndefined();
                    e.sp = sp - 1;
                    cls->onConstruct(e, cls, CArgBlock(sp + 2), sp);
                    *ctor = *sp;
                    *sp-- = MakeUndefined();
                    SAFE_POINT();
                    NEXT();
                }
                SYNC();
                Warn(e, "Warning: invalid constructor");
                *sp-- = MakeNull();
                NEXT();
            }

            // Frame-internal tags and absent cells never escape as return values; they become
            // undefined. Script handlers registered in this frame or deeper are dropped, since
            // their frames are gone.
            CASE(RETURN) CASE(END) {
                NERVA_ASSERT(fp[0].tag == TagFrame && fp[-1].tag == TagFrameInfo, "frame header overwritten");
                CScriptValue r = sp[1];
                if (r.tag >= TagFrame || r.tag == TagAbsent) r = MakeUndefined();
                uint32_t frameIndex = e.frameCount - 1;
                while (!e.handlers.empty() && e.handlers.back().script && e.handlers.back().frame >= frameIndex)
                    e.handlers.pop_back();
                if (cf->added) {
                    // ARGS moved the frame down by added slots; the slots the caller passed are
                    // moved back up so the caller's stack layout is as it left it. For example, 2
                    // passed slots with 1 added move up by one.
                    uint32_t passed = cf->frameSlots - cf->added;
                    std::memmove(fp + cf->added + frame_layout::kFrameSlotBase, fp + frame_layout::kFrameSlotBase,
                                 size_t(passed) * sizeof(CScriptValue));
                }
                // fp + added is the caller's sp at the call, the free slot just below `this`,
                // where the result goes.
                CScriptValue* slot = fp + cf->added;
                // The frame that started this Interpret hands the value to result and leaves the
                // stack ending at the result slot.
                if (cf->runBase) {
                    result = r;
                    e.frameCount--;
                    e.sp = slot;
                    return;
                }
                pc = cf->returnPc;
                e.frameCount--;
                cf = &e.frames[e.frameCount - 1];
                fp = cf->fp;
                fn = cf->fn;
                fused = fn->fused;
                // Storing at slot + n and skipping NIP's two words ends in the same state as
                // pushing and then running NIP n: the value lands n slots higher, with sp just
                // below it.
                if (uint8_t(*pc) == OP_NIP) {
                    // The caller's NIP that drops `this`, the count and the arguments: the
                    // value goes straight to where that NIP would move it.
                    slot += pc[1];
                    pc += 2;
                }
                *slot = r;
                // The result is now the caller's top value.
                sp = slot - 1;
                NEXT();
            }

            // Fused sequences (linker): the fast paths cover integers, dense array cells and
            // cached own properties; anything else runs the sequence's instructions one by one.
#define COMPARE_JUMP(name, OPER, right)                                     \
    FUSED(J##name) {                                                              \
        int32_t rel = int32_t(*pc);                                               \
        pc += 1 + rel;                                                            \
        if (rel < 0) LOOP_TURN();                                                 \
        w = *pc++;                                                                \
        goto L_##name;                                                            \
    }                                                                             \
    FUSED(name) {                                                        \
        const FusedOp& d = fused[w >> 8];                                     \
        const CScriptValue* a = fp + d.a.offset;                                  \
        const CScriptValue* b = right;                                            \
        if (a->tag != TagInteger || b->tag != TagInteger) RUN_AS(d.firstOp);      \
        pc += d.skip;                                                             \
        if (!(IntOf(*a) OPER IntOf(*b))) {                                                  \
            pc += d.rel;                                                          \
            if (d.rel < 0) LOOP_TURN();                                           \
        }                                                                         \
        NEXT();                                                                   \
    }
            // The J forms are a JUMP whose target is a fused compare: they make the jump, then run
            // the target's handler with its word. The compare reads a frame slot against a slot
            // (SS) or constant (SK). Non-integers fall back to the sequence's first instruction.
            // Otherwise it skips the sequence and, when the test fails, jumps by rel: i < n with i
            // = 3 and n = 10 continues, while i = 10 jumps.
            COMPARE_JUMP(CJ_LT_SS, <, fp + d.b.offset)
            COMPARE_JUMP(CJ_LE_SS, <=, fp + d.b.offset)
            COMPARE_JUMP(CJ_GT_SS, >, fp + d.b.offset)
            COMPARE_JUMP(CJ_GE_SS, >=, fp + d.b.offset)
            COMPARE_JUMP(CJ_EQ_SS, ==, fp + d.b.offset)
            COMPARE_JUMP(CJ_NE_SS, !=, fp + d.b.offset)
            COMPARE_JUMP(CJ_LT_SK, <, &d.b.value)
            COMPARE_JUMP(CJ_LE_SK, <=, &d.b.value)
            COMPARE_JUMP(CJ_GT_SK, >, &d.b.value)
            COMPARE_JUMP(CJ_GE_SK, >=, &d.b.value)
            COMPARE_JUMP(CJ_EQ_SK, ==, &d.b.value)
            COMPARE_JUMP(CJ_NE_SK, !=, &d.b.value)
#undef COMPARE_JUMP
// The loop step: the limit's tag is checked before the store so that a fallback never
// repeats it; its value is read after, as the test would read it.
#define LOOP_STEP(name, OPER, increment, limit)                             \
    FUSED(name) {                                                        \
        const FusedOp& d = fused[w >> 8];                                         \
        const CScriptValue* a = fp + d.a.offset;                                  \
        const CScriptValue* b = increment;                                        \
        const CScriptValue* c = limit;                                            \
        if (a->tag != TagInteger || b->tag != TagInteger || c->tag != TagInteger) \
            RUN_AS(d.firstOp);                                                    \
        int64_t v = int64_t(uint64_t(IntOf(*a)) + uint64_t(IntOf(*b)));                     \
        fp[d.store] = MakeInt(v);                                                 \
        pc += (v OPER IntOf(*c)) ? d.rel : d.exit;                                     \
        LOOP_TURN();                                                              \
        NEXT();                                                                   \
    }
#define LOOP_STEPS(suffix, increment)                                       \
    LOOP_STEP(LS_LT_SS##suffix, <, increment, fp + d.c.offset)          \
    LOOP_STEP(LS_LE_SS##suffix, <=, increment, fp + d.c.offset)         \
    LOOP_STEP(LS_GT_SS##suffix, >, increment, fp + d.c.offset)          \
    LOOP_STEP(LS_GE_SS##suffix, >=, increment, fp + d.c.offset)         \
    LOOP_STEP(LS_EQ_SS##suffix, ==, increment, fp + d.c.offset)         \
    LOOP_STEP(LS_NE_SS##suffix, !=, increment, fp + d.c.offset)         \
    LOOP_STEP(LS_LT_SK##suffix, <, increment, &d.c.value)               \
    LOOP_STEP(LS_LE_SK##suffix, <=, increment, &d.c.value)              \
    LOOP_STEP(LS_GT_SK##suffix, >, increment, &d.c.value)               \
    LOOP_STEP(LS_GE_SK##suffix, >=, increment, &d.c.value)              \
    LOOP_STEP(LS_EQ_SK##suffix, ==, increment, &d.c.value)             \
    LOOP_STEP(LS_NE_SK##suffix, !=, increment, &d.c.value)
            LOOP_STEPS(, fp + d.b.offset)
            LOOP_STEPS(_K, &d.b.value)
#undef LOOP_STEPS
#undef LOOP_STEP
#define TOP_COMPARE_JUMP(name, OPER, right)                                 \
    FUSED(name) {                                                        \
        const FusedOp& d = fused[w >> 8];                                         \
        const CScriptValue* b = right;                                            \
        if (sp[1].tag != TagInteger || b->tag != TagInteger) RUN_AS(d.firstOp);   \
        bool r = IntOf(sp[1]) OPER IntOf(*b);                                               \
        ++sp;                                                                     \
        pc += d.skip;                                                             \
        if (!r) {                                                                 \
            pc += d.rel;                                                          \
            if (d.rel < 0) LOOP_TURN();                                           \
        }                                                                         \
        NEXT();                                                                   \
    }
            TOP_COMPARE_JUMP(TCJ_LT_S, <, fp + d.b.offset)
            TOP_COMPARE_JUMP(TCJ_LE_S, <=, fp + d.b.offset)
            TOP_COMPARE_JUMP(TCJ_GT_S, >, fp + d.b.offset)
            TOP_COMPARE_JUMP(TCJ_GE_S, >=, fp + d.b.offset)
            TOP_COMPARE_JUMP(TCJ_EQ_S, ==, fp + d.b.offset)
            TOP_COMPARE_JUMP(TCJ_NE_S, !=, fp + d.b.offset)
            TOP_COMPARE_JUMP(TCJ_LT_K, <, &d.b.value)
            TOP_COMPARE_JUMP(TCJ_LE_K, <=, &d.b.value)
            TOP_COMPARE_JUMP(TCJ_GT_K, >, &d.b.value)
            TOP_COMPARE_JUMP(TCJ_GE_K, >=, &d.b.value)
            TOP_COMPARE_JUMP(TCJ_EQ_K, ==, &d.b.value)
            TOP_COMPARE_JUMP(TCJ_NE_K, !=, &d.b.value)
#undef TOP_COMPARE_JUMP
            FUSED(ADDSTORE) {
                // Both operands are frame slots; their wrapped sum goes to frame slot store and
                // the sequence is skipped. Non-integers rerun the sequence from its first
                // instruction.
                const FusedOp& d = fused[w >> 8];
                const CScriptValue* a = fp + d.a.offset;
                const CScriptValue* b = fp + d.b.offset;
                if (a->tag != TagInteger || b->tag != TagInteger) RUN_AS(d.firstOp);
                fp[d.store] = MakeInt(int64_t(uint64_t(IntOf(*a)) + uint64_t(IntOf(*b))));
                pc += d.skip;
                NEXT();
            }
            // The same with a constant right operand, read from the record's integer payload: with
            // a = 4 and a constant of 1, store receives 5.
            FUSED(ADDSTORECONST) {
                const FusedOp& d = fused[w >> 8];
                const CScriptValue* a = fp + d.a.offset;
                if (a->tag != TagInteger) RUN_AS(d.firstOp);
                fp[d.store] = MakeInt(int64_t(uint64_t(IntOf(*a)) + uint64_t(d.b.value.i)));
                pc += d.skip;
                NEXT();
            }
            // Adds a frame slot to the top value in place; sp does not move.
            FUSED(ADDTOP) {
                const FusedOp& d = fused[w >> 8];
                const CScriptValue* b = fp + d.b.offset;
                if (sp[1].tag != TagInteger || b->tag != TagInteger) RUN_AS(d.firstOp);
                sp[1].i = int64_t(uint64_t(IntOf(sp[1])) + uint64_t(IntOf(*b)));
                pc += d.skip;
                NEXT();
            }
            // Adds the record's constant to the top value in place.
            FUSED(ADDTOPCONST) {
                const FusedOp& d = fused[w >> 8];
                if (sp[1].tag != TagInteger) RUN_AS(d.firstOp);
                sp[1].i = int64_t(uint64_t(IntOf(sp[1])) + uint64_t(d.b.value.i));
                pc += d.skip;
                NEXT();
            }
// Each operation has its own handlers, so the operation is known where it runs.
#define ARITH_GROUP(NAME, OP)                                                                      \
    FUSED(ARITH_##NAME) {                                                                          \
        const FusedOp& d = fused[w >> 8];                                                          \
        const CScriptValue* a = SOURCE(d.a);                                                       \
        const CScriptValue* b = SOURCE(d.b);                                                       \
        int64_t r;                                                                                 \
        if (a->tag != TagInteger || b->tag != TagInteger || !IntArith<OP>(IntOf(*a), IntOf(*b), r)) \
            RUN_AS(d.firstOp);                                                                     \
        *sp-- = MakeInt(r);                                                                        \
        pc += d.skip;                                                                              \
        NEXT();                                                                                    \
    }                                                                                              \
    FUSED(ARITHSTORE_##NAME) {                                                                     \
        const FusedOp& d = fused[w >> 8];                                                          \
        const CScriptValue* a = SOURCE(d.a);                                                       \
        const CScriptValue* b = SOURCE(d.b);                                                       \
        int64_t r;                                                                                 \
        if (a->tag != TagInteger || b->tag != TagInteger || !IntArith<OP>(IntOf(*a), IntOf(*b), r)) \
            RUN_AS(d.firstOp);                                                                     \
        fp[d.store] = MakeInt(r);                                                                  \
        pc += d.skip;                                                                              \
        NEXT();                                                                                    \
    }                                                                                              \
    FUSED(ARITHTOP_##NAME) {                                                                       \
        const FusedOp& d = fused[w >> 8];                                                          \
        const CScriptValue* b = SOURCE(d.b);                                                       \
        int64_t r;                                                                                 \
        if (sp[1].tag != TagInteger || b->tag != TagInteger || !IntArith<OP>(IntOf(sp[1]), IntOf(*b), r)) \
            RUN_AS(d.firstOp);                                                                     \
        sp[1].i = r;                                                                               \
        pc += d.skip;                                                                              \
        NEXT();                                                                                    \
    }                                                                                              \
    FUSED(ARITHTOPSTORE_##NAME) {                                                                  \
        const FusedOp& d = fused[w >> 8];                                                          \
        const CScriptValue* b = SOURCE(d.b);                                                       \
        int64_t r;                                                                                 \
        if (sp[1].tag != TagInteger || b->tag != TagInteger || !IntArith<OP>(IntOf(sp[1]), IntOf(*b), r)) \
            RUN_AS(d.firstOp);                                                                     \
        fp[d.store] = MakeInt(r);                                                                  \
        ++sp;                                                                                      \
        pc += d.skip;                                                                              \
        NEXT();                                                                                    \
    }                                                                                              \
    FUSED(STACKSTORE_##NAME) {                                                                     \
        const FusedOp& d = fused[w >> 8];                                                          \
        int64_t r;                                                                                 \
        if (sp[2].tag != TagInteger || sp[1].tag != TagInteger || !IntArith<OP>(IntOf(sp[2]), IntOf(sp[1]), r)) \
            RUN_AS(d.firstOp);                                                                     \
        fp[d.store] = MakeInt(r);                                                                  \
        sp += 2;                                                                                   \
        pc += d.skip;                                                                              \
        NEXT();                                                                                    \
    }
            // Each group has five forms: push the result, store it to a frame slot, replace the
            // top, pop the top and store, or pop two and store. Operands come from slots or
            // constants through SOURCE. When a tag is not an integer, or IntArith declines (7 %
            // -2, 0 % 5), the sequence reruns from its first instruction.
            ARITH_GROUP(ADD, OP_ADD)
            ARITH_GROUP(SUB, OP_SUB)
            ARITH_GROUP(MUL, OP_MUL)
            ARITH_GROUP(MOD, OP_MOD)
            ARITH_GROUP(AND, OP_BITAND)
            ARITH_GROUP(OR, OP_BITOR)
            ARITH_GROUP(XOR, OP_BITXOR)
#undef ARITH_GROUP
            FUSED(GETINDEXF) {
                // Array and key come from slots or constants; a dense cell is pushed, with a hole
                // as undefined, and anything else reruns the sequence.
                const FusedOp& d = fused[w >> 8];
                const CScriptValue* a = SOURCE(d.a);
                const CScriptValue* b = SOURCE(d.b);
                if (const CScriptValue* cell = DenseCell(a, b)) {
                    *sp-- = cell->tag == TagAbsent ? MakeUndefined() : *cell;
                    pc += d.skip;
                    NEXT();
                }
                RUN_AS(d.firstOp);
            }
            FUSED(GETINDEXTOP) {
                // The array on top is replaced by its element; the key comes from a slot or
                // constant.
                const FusedOp& d = fused[w >> 8];
                if (const CScriptValue* cell = DenseCell(sp + 1, SOURCE(d.b))) {
                    sp[1] = cell->tag == TagAbsent ? MakeUndefined() : *cell;
                    pc += d.skip;
                    NEXT();
                }
                RUN_AS(d.firstOp);
            }
            FUSED(SETINDEXF) {
                // Pops the top value into a dense cell named by two sources. A store past the
                // length extends it, as in StoreDense.
                const FusedOp& d = fused[w >> 8];
                if (StoreDense(SOURCE(d.a), SOURCE(d.b), sp[1])) {
                    ++sp;
                    pc += d.skip;
                    NEXT();
                }
                RUN_AS(d.firstOp);
            }
            FUSED(SETINDEXVALUE) {
                // Container, key and value all come from sources, so the stack is untouched when
                // the store succeeds.
                const FusedOp& d = fused[w >> 8];
                if (StoreDense(SOURCE(d.a), SOURCE(d.b), *SOURCE(d.c))) {
                    pc += d.skip;
                    NEXT();
                }
                RUN_AS(d.firstOp);
            }
            FUSED(GETMEMBERF) {
                // Only the cached slot is used and the cache is not updated here. A miss reruns
                // the sequence, whose GETMEMBER word, the same word this handler reads, updates
                // the cache.
                const FusedOp& d = fused[w >> 8];
                const CScriptValue* a = SOURCE(d.a);
                if (a->tag == TagObject) {
                    // The GETMEMBER word ends the sequence; its upper bits hold the slot cache.
                    uint32_t member = pc[d.skip - 2];
                    int32_t atom = int32_t(pc[d.skip - 1]);
                    CScriptObject* o = ObjectOf(*a);
                    uint32_t hint = member >> 8;
                    if (hint < o->count && o->slots[hint].key == atom) {
                        *sp-- = o->slots[hint].value;
                        pc += d.skip;
                        NEXT();
                    }
                }
                RUN_AS(d.firstOp);
            }

            // A reserved opcode shares the handler for unlisted bytes.
            CASE(RESERVED_6B)
            L_BAD: {
                // Syncs so the error reports the offending instruction's position.
                SYNC();
                RaiseRuntimeError(e, "Unimplemented Nerva Script bytecode");
            }

        // Reached from CALL, CALLMETHOD, CALLNAME and NEW with `this` and the count already in
        // place. frameSlots counts `this` and the count plus the arguments, so 3 arguments give 5;
        // a zero or negative count, such as an array literal's, gives 2.
        enter_frame: {
            // sp + 1 is `this`, sp + 2 the count; fn is the callee's code.
            if (!FrameFits(e, sp, fn)) OVERFLOW();
            SPEND();
            // The calling handler has already run SanitizeCount, so the slot holds an integer in
            // range.
            int64_t count = IntOf(sp[frame_layout::kCount]);
            // returnPc is the word after the calling instruction, where RETURN resumes the caller.
            cf = PushFrame(e, sp, fn, pc, count > 0 ? uint32_t(count) + 2 : 2, false);
            fp = sp;
            // The new frame's stack starts just below its four header slots.
            sp = fp - frame_layout::kHeaderSlots;
            pc = fn->words;
            fused = fn->fused;
            NEXT();
        }
#ifndef USE_LABELS
            }
#endif
        } catch (const CScriptUnwind&) {
            // Only script handlers catch here; a host handler on top, or no handler at all, sends
            // the unwind on to the C++ caller.
            if (e.handlers.empty() || !e.handlers.back().script) throw;
            CErrorHandler h = e.handlers.back();
            e.handlers.pop_back();
            // Frames deeper than the handler's are dropped; the handler's frame becomes current
            // again.
            e.frameCount = h.frame + 1;
            cf = &e.frames[h.frame];
            fp = cf->fp;
            fn = cf->fn;
            fused = fn->fused;
            sp = h.sp;
            *sp-- = e.thrown;
            e.thrown = MakeUndefined();
            e.thrownIsError = false;
            pc = h.catchPc;
            // The catch resumes at an sp taken from the handler, so the same floor check as a loop
            // turn applies.
            if (sp < fn->stackFloor) {
                // Only a catch that lands lower than its function can ever reach gets here.
                SYNC();
                RaiseRuntimeError(e, "stack overflow");
            }
        }
    }
#undef SYNC
#undef OPERAND
#undef SAFE_POINT
#undef COLLECTION_DUE
#undef OVERFLOW
#undef SPEND
#undef STEP
#undef DISPATCH
#undef CASE
#undef FUSED
#undef RUN_AS
#undef SOURCE
#undef NEXT
}

}  // namespace

// The host entry. It pushes the function, the arguments, the count and self, so self is at fp + 1,
// the count at fp + 2 and values[i] at fp + 2 + i. It then runs a base frame until it returns.
void RunFunction(CScriptEngine& e, CScriptFunction* function, const CScriptValue& self, const CScriptValue* values,
                 CScriptValue& result) {
    // Deep host and script recursion stops here before any stack is used.
    if (e.nesting >= kMaxNesting) RaiseRuntimeError(e, "stack overflow");
    NestingGuard guard(e);
    // values[0] holds the argument count in its payload and values[1..n] the arguments; no values
    // means no arguments, and a negative count is treated as 0.
    int64_t n = values ? values[0].i : 0;
    if (n < 0) n = 0;
    CScriptValue* sp = e.sp;
    CCompiledFunction* code = function->code;
    // n + 7 slots: the function, n arguments, the count, self and the four header slots. Counts
    // above stackSize are rejected before the pointer arithmetic.
    if (n > int64_t(e.stackSize) || sp - (n + 7) - kStackMargin < e.stackLow) RaiseRuntimeError(e, "stack overflow");
    *sp-- = MakeFunctionValue(function);
    // Pushing from the last argument down leaves values[1] lowest, next to the count.
    for (int64_t i = n; i >= 1; --i) *sp-- = values[i];
    *sp-- = MakeInt(n);
    *sp-- = self;
    CScriptValue* fp = sp;
    if (!FrameFits(e, fp, code)) {
        // Syncs so the stack already pushed stays accounted for when the error is raised.
        e.sp = sp;
        RaiseRuntimeError(e, "stack overflow");
    }
    // No return address is needed, since the base frame's RETURN leaves Interpret.
    PushFrame(e, fp, code, nullptr, uint32_t(n) + 2, true);
    // Interpret loads sp from the engine, just below the new frame's header.
    e.sp = fp - frame_layout::kHeaderSlots;
    Interpret(e, result);
    e.lastResult = result;
}

}  // namespace nerva
