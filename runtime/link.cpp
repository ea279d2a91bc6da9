// The linker: turns an image's sections into constant-pool entries, atoms and linked code
// words, and binds its functions to globals. Everything an instruction refers to is checked
// here (operand ranges, name kinds, jump targets on instruction starts, truncated code) and
// each function's stack use is bounded, so the interpreter can trust the words it runs.
// Anything malformed refuses the whole image with "Unimplemented Nerva Script bytecode".
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "port/byte_order.h"
#include "runtime/engine.h"
#include "runtime/engine_internal.h"
#include "runtime/object.h"
#include "runtime/opcodes.h"

namespace nerva {

using vantor::ReadBE16;
using vantor::ReadBE32;

namespace {

// The lowest depth, counted below the entry depth, that any path may reach. VerifyStack refuses
// code that pops or reads past it.
constexpr int kMaxRise = kMaxFrameRise;
#ifdef NERVA_NO_FUSION
constexpr bool kFuseSequences = false;  // a checking build: every instruction runs on its own
#else
// When true, LinkImage runs FuseSequences over each function and rewrites the standard prologue.
// Both change only opcode words; operand words keep their linked values.
constexpr bool kFuseSequences = true;
#endif
// Depth (values pushed minus values popped since entry) at which ARGS still finds the stack
// pointer at or below the frame's highest slot: entry leaves four header slots and the
// frame always owns `this` and the count.
constexpr int kArgsLowestDepth = -(frame_layout::kHeaderSlots + 1);

// Every check in this file ends here. Because it is [[noreturn]], callers go on using a checked
// value with no else branch. A refusal leaves the engine's constant pool and globals untouched,
// since LinkImage commits only after all checks.
[[noreturn]] void Refuse(CScriptEngine& e) { RaiseRuntimeError(e, "Unimplemented Nerva Script bytecode"); }

// Finalizer registered by NewCompiledFunction for the buffers LinkImage attaches. words and fused
// were made with new[] and take array delete; the rest take plain delete. Nulling the fields makes
// a second call delete nothing.
void FinalizeFunction(CScriptEngine&, void* payload) {
    auto* f = static_cast<CCompiledFunction*>(payload);
    delete f->name;
    delete[] f->words;
    delete f->sourceName;
    delete f->lines;
    delete[] f->fused;
    f->fused = nullptr;
    f->name = nullptr;
    f->words = nullptr;
    f->sourceName = nullptr;
    f->lines = nullptr;
}

// "@F_n" becomes "@F_m" with m = n + the anonymous-function counter at link start.
std::string Renumber(const std::string& name, uint32_t counter) {
    // Only names with digits after the prefix change. "@F_" alone, or any other name, comes back
    // as is.
    if (name.size() <= 3 || name.compare(0, 3, "@F_") != 0) return name;
    uint64_t n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        // A non-digit anywhere after the prefix, as in "@F_1a", leaves the name unchanged.
        if (name[i] < '0' || name[i] > '9') return name;
        n = n * 10 + uint64_t(name[i] - '0');
        // A value above 32 bits leaves the name unchanged rather than being cut.
        if (n > 0xFFFFFFFFull) return name;
    }
    char buf[32];
    // Example: "@F_7" with counter 5 prints "@F_12".
    std::snprintf(buf, sizeof buf, "@F_%u", unsigned(uint32_t(n) + counter));
    return buf;
}

// Checks the prefix only. So "@F_x" counts as anonymous here, and advances the counter in
// LinkImage, although Renumber returns it unchanged.
bool IsAnonymous(const std::string& name) { return name.size() > 3 && name.compare(0, 3, "@F_") == 0; }

// Cursor over one section. Has computes the bytes left as size - pos. Every reader in LinkImage
// therefore checks Has or scans with memchr before advancing pos, which keeps pos at most size.
struct Reader {
    const uint8_t* p;
    size_t size;
    size_t pos = 0;
    bool Has(size_t n) const { return size - pos >= n; }
};

struct Instr {
    // Offset in the whole code section, not in the function. Jump targets and debug line records
    // use the same measure.
    uint32_t byteOffset;
    uint32_t word;      // index of its opcode word
    uint8_t op;
    // Sign-extended for U8 and U16 operands. For Name operands it holds the atom id, and for
    // Constant operands the absolute pool index.
    int32_t operand;
    uint32_t target;    // jump target: byte offset, then instruction index
};

// Stack need and effect of one instruction: it needs `need` values and changes the depth by
// `delta`; `ends` when control does not fall through.
struct Effect {
    int need;
    int delta;
    bool ends;
};

// Built only from opcode tables, so the result does not depend on where the instruction sits.
Effect EffectOf(const Instr& in) {
    StackEffect fx = StackEffectOf(in.op, in.operand);
    return {fx.reads, fx.delta, EndsFlow(in.op)};
}

// Checks that no path pops more than kMaxRise values above the frame, and returns how far
// below its start any run of forward-only code can push (the frame's stack need).
uint32_t VerifyStack(CScriptEngine& e, const std::vector<Instr>& code) {
    const size_t n = code.size();
    if (n == 0) return 0;
    // Larger than any depth a path can reach, so the first arrival at an index is always recorded.
    const int kUnset = 1 << 30;
    std::vector<int> depth(n + 1, kUnset);
    std::vector<uint32_t> work;
    // flow records and requeues an index only when a lower depth arrives, and refuses a target
    // past END. Depths are bounded below by -kMaxRise, so each index is requeued finitely often
    // and the loop ends. For example, a loop that pops one value per turn lowers its head's depth
    // on each pass until the refusal at -kMaxRise.
    auto flow = [&](size_t to, int d) {
        if (to > n) Refuse(e);
        if (d < depth[to]) {
            if (d < -kMaxRise) Refuse(e);
            depth[to] = d;
            work.push_back(uint32_t(to));
        }
    };
    // The entry starts at depth 0, and every other depth is relative to it.
    flow(0, 0);
    while (!work.empty()) {
        size_t i = work.back();
        work.pop_back();
        // The appended END has no effect to check.
        if (i == n) continue;  // the appended END
        const Instr& in = code[i];
        Effect fx = EffectOf(in);
        int d = depth[i];
        // Worked case: at depth -3, an instruction reading two values reaches 5 below entry. That
        // must stay within kMaxRise.
        if (d - fx.need < -kMaxRise) Refuse(e);
        // ARGS moves the frame and everything pushed below it; the code must not have popped
        // past the frame's own slots (this and the count, at least), or there is nothing
        // whole to move.
        if (in.op == OP_ARGS && d < kArgsLowestDepth) Refuse(e);
        // The TRY target starts one value higher than the TRY itself. Other jumps pass on the
        // depth after the instruction's own delta, so the jump path and the fall-through see the
        // same change.
        if (in.op == OP_TRY) flow(in.target, d + 1);
        else if (IsJumpOpcode(in.op)) flow(in.target, d + fx.delta);
        // Only instructions that end the flow have no successor at i+1. TRY and conditional jumps
        // reach both their target and the next instruction.
        if (!fx.ends) flow(i + 1, d + fx.delta);
    }

    // Longest forward-only climb from any point where the interpreter checks the room left:
    // the entry, targets of backward jumps and catch targets.
    std::vector<int64_t> dist(n + 1, INT64_MIN);
    // dist[i] bounds how many values forward-only code has pushed at i since its last check point.
    // Those points start at 0, and INT64_MIN marks instructions no such run reaches.
    dist[0] = 0;
    // Backward jump targets (target ≤ i) and every TRY target restart the count at 0. Target n is
    // the END slot.
    for (size_t i = 0; i < n; ++i)
        if (IsJumpOpcode(code[i].op) && (code[i].target <= i || code[i].op == OP_TRY)) dist[code[i].target] = std::max<int64_t>(dist[code[i].target], 0);
    int64_t need = 0;
    uint32_t maxLocal = 0;
    for (size_t i = 0; i < n; ++i) {
        const Instr& in = code[i];
        // Scanned over every instruction, reached or not: one past the highest variable index
        // used.
        if (in.op == OP_LOADVAR || in.op == OP_STOREVAR || in.op == OP_DELVAR) maxLocal = std::max(maxLocal, uint32_t(in.operand) + 1);
        // Code that no forward run reaches, such as code after an ending instruction that nothing
        // jumps to, adds nothing to the need.
        if (dist[i] == INT64_MIN) continue;
        Effect fx = EffectOf(in);
        // Pops are ignored, so the count only grows and is never below the true climb on any path.
        int64_t rise = fx.delta > 0 ? fx.delta : 0;
        if (in.op == OP_ARGS) rise = 128;  // the frame moves down by the missing arguments
        int64_t out = dist[i] + rise;
        need = std::max(need, out);
        if (!fx.ends) dist[i + 1] = std::max(dist[i + 1], out);
        // A forward jump passes the count, plus one slot, to its target. The scan runs in index
        // order, so each forward target is updated before it is visited.
        if (IsJumpOpcode(in.op) && in.target > i) dist[in.target] = std::max(dist[in.target], out + 1);
    }
    // Example: a climb of 5 with locals up to LOADVAR 2 gives 5 + 3 + 128 + 16 = 152.
    return uint32_t(std::min<int64_t>(need + maxLocal + 128 + 16, 0x7FFFFFFF));
}

// Words an instruction takes in linked code.
uint32_t WordsOf(const Instr& in) {
    // Matches the decoder in LinkImage, which adds a word only for an operand. An undecodable byte
    // takes a single word.
    return IsInstruction(in.op) && InfoOf(in.op).operand != OperandKind::None ? 2 : 1;
}

// The operand an instruction pushes, when it is a local, an argument or an integer constant.
bool SourceOf(const Instr& in, const std::vector<CScriptValue>& values, uint32_t base, FusedSource& out) {
    // Starts as the constant integer 0, which is the whole answer for PUSHINT0. Variables and
    // arguments become frame offsets.
    out = FusedSource{0, true, MakeInt(0)};
    switch (in.op) {
        case OP_LOADVAR: out.constant = false; out.offset = LocalOffset(in.operand); return true;
        case OP_LOADARG: out.constant = false; out.offset = FrameSlotOffset(in.operand); return true;
        case OP_PUSHINT0: return true;
        case OP_PUSHINT1: out.value = MakeInt(1); return true;
        case OP_PUSHINT2: out.value = MakeInt(2); return true;
        case OP_PUSHINT3: out.value = MakeInt(3); return true;
        case OP_PUSHINT: out.value = MakeInt(in.operand); return true;
        case OP_PUSHCONST: {
            // The operand was already rebased to pool index base + k at decode, so subtracting
            // base finds entry k of this image. Only integer constants qualify.
            const CScriptValue& v = values[uint32_t(in.operand) - base];
            if (v.tag != TagInteger) return false;
            out.value = v;
            return true;
        }
        default: return false;
    }
}

// Any opcode with a fused arithmetic slot counts.
bool IsIntArith(uint8_t op) { return FusedArithIndex(op) >= 0; }

bool IsStore(uint8_t op) { return op == OP_STOREVAR || op == OP_STOREARG; }

// The fp offset a STOREVAR or STOREARG writes.
int32_t StoreOffset(const Instr& store) {
    return store.op == OP_STOREVAR ? LocalOffset(store.operand) : FrameSlotOffset(store.operand);
}

// Relies on the comparisons from OP_GE to OP_EQ being numbered consecutively.
bool IsIntCompare(uint8_t op) { return (op >= OP_GE && op <= OP_EQ) || op == OP_STRICTEQ || op == OP_STRICTNE; }

// Comparisons in the order of the fused compare-and-branch opcodes; on two integers the
// strict forms agree with the loose ones.
int CompareIndex(uint8_t op) {
    // Called only after IsIntCompare. Every comparison not listed, OP_STRICTNE included, maps to
    // 5, which kNegated pairs with equality.
    switch (op) {
        case OP_LT: return 0;
        case OP_LE: return 1;
        case OP_GT: return 2;
        case OP_GE: return 3;
        case OP_EQ: case OP_STRICTEQ: return 4;
        default: return 5;
    }
}
// Example: 3 < x is x > 3, so index 0 mirrors to 2.
constexpr int kMirrored[6] = {2, 3, 0, 1, 4, 5};  // a OP b == b MIRRORED a
constexpr int kNegated[6] = {3, 2, 1, 0, 5, 4};   // !(a OP b) == a NEGATED b

bool IsConditional(uint8_t op) {
    // Fused branches keep JUMPIFFALSE's sense. With JUMPIFTRUE or JUMPIFTRUTHY the comparison is
    // negated, so LT followed by JUMPIFTRUE is stored as GE.
    return op == OP_JUMPIFTRUE || op == OP_JUMPIFFALSE || op == OP_JUMPIFTRUTHY || op == OP_JUMPIFFALSY;
}

// Marks the sequences that run as one step (engine_internal.h, FusedOp) in the linked words.
// Each fused op stands on its first instruction's opcode word only, so sequences may overlap
// and jumps into them stay valid.
void FuseSequences(const std::vector<Instr>& code, const std::vector<CScriptValue>& values, uint32_t base,
                   std::vector<uint32_t>& words, std::vector<FusedOp>& fused) {
    const size_t n = code.size();
    // The word just past instruction i's last word.
    auto end = [&](size_t i) { return code[i].word + WordsOf(code[i]); };
    // Each instruction that pushes a source may begin a sequence. Patterns are tried longest first
    // and the first match wins; a later i may start another sequence inside this one.
    for (size_t i = 0; i < n; ++i) {
        FusedOp d{};
        FusedSource s0, s1, s2;
        if (!SourceOf(code[i], values, base, s0)) continue;
        d.firstOp = code[i].op;
        uint8_t kind = 0;
        size_t last = i;
        // pair needs two sources followed by at least one more instruction.
        bool pair = i + 2 < n && SourceOf(code[i + 1], values, base, s1);
        // Source, source, compare, conditional jump. Two constants are left unfused.
        if (pair && i + 3 < n && IsIntCompare(code[i + 2].op) && IsConditional(code[i + 3].op) &&
            !(s0.constant && s1.constant)) {
            last = i + 3;
            int cmp = CompareIndex(code[i + 2].op);
            // Keeps the variable in a: PUSHINT 3, LOADVAR x, LT becomes x GT 3.
            if (s0.constant) {
                std::swap(s0, s1);
                cmp = kMirrored[cmp];
            }
            if (code[i + 3].op == OP_JUMPIFTRUE || code[i + 3].op == OP_JUMPIFTRUTHY) cmp = kNegated[cmp];
            // The kind packs the test: the compare-jump base, plus half the tests when b is
            // constant, plus the comparison index.
            kind = uint8_t(kFusedCompareJump + (s1.constant ? kFusedTests / 2 : 0) + cmp);
            d.a = s0;
            d.b = s1;
            // Copies the jump's linked operand unchanged. It is relative to the word after the
            // jump, which is also this sequence's end. LinkImage fills operand words before
            // calling here.
            d.rel = int32_t(words[code[i + 3].word + 1]);
        } else if (pair && i + 3 < n && IsIntArith(code[i + 2].op) &&
                   IsStore(code[i + 3].op)) {
            uint8_t op = code[i + 2].op;
            kind = uint8_t(FUSED_ARITHSTORE_ADD + FusedArithIndex(op));
            last = i + 3;
            d.a = s0;
            d.b = s1;
            d.store = StoreOffset(code[i + 3]);
            // An ADD from a variable gets its own kinds, the ones the loop-step pass below starts
            // from.
            if (op == OP_ADD && !s0.constant) kind = s1.constant ? FUSED_ADDSTORECONST : FUSED_ADDSTORE;
        } else if (pair && i + 3 < n && !s1.constant && SourceOf(code[i + 2], values, base, s2) &&
                   code[i + 3].op == OP_SETINDEX) {
            kind = FUSED_SETINDEXVALUE;
            last = i + 3;
            d.c = s0;
            d.a = s1;
            d.b = s2;
        } else if (pair && IsIntArith(code[i + 2].op)) {
            kind = uint8_t(FUSED_ARITH_ADD + FusedArithIndex(code[i + 2].op));
            last = i + 2;
            d.a = s0;
            d.b = s1;
        } else if (pair && !s0.constant && code[i + 2].op == OP_GETINDEX) {
            kind = FUSED_GETINDEXF;
            last = i + 2;
            d.a = s0;
            d.b = s1;
        } else if (pair && !s0.constant && code[i + 2].op == OP_SETINDEX) {
            kind = FUSED_SETINDEXF;
            last = i + 2;
            d.a = s0;
            d.b = s1;
        } else if (i + 2 < n && IsIntCompare(code[i + 1].op) && IsConditional(code[i + 2].op)) {
            last = i + 2;
            int cmp = CompareIndex(code[i + 1].op);
            if (code[i + 2].op == OP_JUMPIFTRUE || code[i + 2].op == OP_JUMPIFTRUTHY) cmp = kNegated[cmp];
            kind = uint8_t(kFusedTopCompareJump + (s0.constant ? kFusedTests / 2 : 0) + cmp);
            d.b = s0;
            d.rel = int32_t(words[code[i + 2].word + 1]);
        } else if (i + 2 < n && IsIntArith(code[i + 1].op) && IsStore(code[i + 2].op)) {
            kind = uint8_t(FUSED_ARITHTOPSTORE_ADD + FusedArithIndex(code[i + 1].op));
            last = i + 2;
            d.b = s0;
            d.store = StoreOffset(code[i + 2]);
        } else if (i + 1 < n && IsIntArith(code[i + 1].op)) {
            uint8_t op = code[i + 1].op;
            kind = uint8_t(FUSED_ARITHTOP_ADD + FusedArithIndex(op));
            last = i + 1;
            d.b = s0;
            if (op == OP_ADD) kind = s0.constant ? FUSED_ADDTOPCONST : FUSED_ADDTOP;
        } else if (i + 1 < n && code[i + 1].op == OP_GETINDEX) {
            kind = FUSED_GETINDEXTOP;
            last = i + 1;
            d.b = s0;
        } else if (i + 1 < n && !s0.constant && code[i + 1].op == OP_GETMEMBER) {
            kind = FUSED_GETMEMBERF;
            last = i + 1;
            d.a = s0;
        }
        // The word keeps the table index in its upper 24 bits, so fusion stops once 2^24 entries
        // exist.
        if (!kind || fused.size() >= (1u << 24)) continue;
        // Example: LOADVAR, LOADVAR, LT, JUMPIFFALSE at word 10 span words 10 to 16, so skip = 17
        // - 11 = 6.
        d.skip = end(last) - (code[i].word + 1);
        // Only the first opcode word changes. The rest stay, so a jump into the middle still runs
        // them one by one.
        words[code[i].word] = (uint32_t(fused.size()) << 8) | kind;
        fused.push_back(d);
    }
    // An operation on the two values at the top of the stack whose result goes straight into
    // a variable.
    for (size_t i = 0; i + 1 < n; ++i) {
        // Arithmetic opcodes are never sources, so this never overwrites a word the first loop
        // fused.
        if (!IsIntArith(code[i].op) || !IsStore(code[i + 1].op) || fused.size() >= (1u << 24)) continue;
        FusedOp d{};
        d.firstOp = code[i].op;
        d.store = StoreOffset(code[i + 1]);
        d.skip = end(i + 1) - (code[i].word + 1);
        words[code[i].word] = (uint32_t(fused.size()) << 8) | uint32_t(FUSED_STACKSTORE_ADD + FusedArithIndex(code[i].op));
        fused.push_back(d);
    }
    // The jump that closes a loop leads straight into the loop's test.
    for (size_t i = 0; i < n; ++i) {
        // Jumps to the END are left alone.
        if (code[i].op != OP_JUMP || code[i].target >= n) continue;
        // The low byte of the target's opcode word, which is the kind when that word is fused.
        uint8_t target = uint8_t(words[code[code[i].target].word]);
        // Only two-source compare-jumps qualify. The rewritten jump carries no table index, and
        // its operand word still holds the target.
        if (target >= kFusedCompareJump && target < kFusedCompareJump + kFusedTests)
            words[code[i].word] = uint32_t(kFusedJumpCompare + (target - kFusedCompareJump));
    }
    // An increment followed by that jump, when the test reads the incremented variable and
    // leaves the loop forward: the whole step at once.
    for (size_t i = 0; i + 4 < n; ++i) {
        uint32_t& word = words[code[i].word];
        uint8_t kind = uint8_t(word);
        // Starts from an ADD-and-store at i to i+3, which must be followed at i+4 by a fused jump.
        if (kind != FUSED_ADDSTORE && kind != FUSED_ADDSTORECONST) continue;
        const Instr& jump = code[i + 4];
        uint8_t jumpKind = uint8_t(words[jump.word]);
        // The jump must go back to the test.
        if (jumpKind < kFusedJumpCompare || jumpKind >= kFusedJumpCompare + kFusedTests || jump.target > i) continue;
        uint32_t testWord = code[jump.target].word;
        FusedOp& step = fused[word >> 8];
        const FusedOp& test = fused[words[testWord] >> 8];
        // The test must compare the very slot the add stores to, and must leave the loop forward.
        if (test.a.constant || test.a.offset != step.store || test.rel < 0) continue;
        // The jump's rel was measured from the end of the test sequence, which is body, so body +
        // test.rel is the exit word. Example: a test at word 4 with skip 6 gives body 11, and rel
        // 20 exits at 31. A step at word 24 has from 25, giving rel -14 and exit 6.
        int64_t body = int64_t(testWord) + 1 + test.skip;
        int64_t from = int64_t(code[i].word) + 1;
        // c takes the value the test compares against.
        step.c = test.b;
        step.rel = int32_t(body - from);
        step.exit = int32_t(body + test.rel - from);
        // The table index stays. The kind becomes a loop step for the same test, offset by
        // kFusedTests for the constant add.
        word = (word & ~0xFFu) |
               uint32_t(kFusedLoopStep + (kind == FUSED_ADDSTORECONST ? kFusedTests : 0) + (jumpKind - kFusedJumpCompare));
    }
}

// Name and byte range [start, end) in the code section. end is set from the next function's start.
struct ParsedFunction {
    std::string name;
    uint32_t start, end;
};

}  // namespace

// Allocates the compiled function on the engine heap with FinalizeFunction as its finalizer.
CCompiledFunction* NewCompiledFunction(CScriptEngine& e) {
    auto* f = static_cast<CCompiledFunction*>(HeapAllocFinal(e, sizeof(CCompiledFunction), &FinalizeFunction));
    return f;
}

// Returns the ".main" function, or null when the image has none. Every section is parsed and every
// function's code checked before anything enters the engine's pool or globals.
CScriptFunction* LinkImage(CScriptEngine& e, CCompiledScript& image) {
    // Missing code, constant and function sections read as empty. A missing debug section means no
    // line tables.
    static const CCompiledScript::Section kEmpty{0, 0, {0}};
    const auto* codeSec = image.Find(SectionCode);
    const auto* constSec = image.Find(SectionConstants);
    const auto* funcSec = image.Find(SectionFunctions);
    const auto* debugSec = image.Find(SectionDebug);
    if (!codeSec) codeSec = &kEmpty;
    if (!constSec) constSec = &kEmpty;
    if (!funcSec) funcSec = &kEmpty;
    // Read once, so every Renumber in this image uses the same offset even though binding below
    // advances e.anonymousCounter. Example: with counter 4, "@F_0" and "@F_1" become "@F_4" and
    // "@F_5", and the counter ends at 6.
    const uint32_t counter = e.anonymousCounter;

    // 1. Constants, parsed completely before anything enters the pool.
    std::vector<CScriptValue> values;
    // Characters of each string constant, in the order the strings appear in values. The commit
    // moves them to the engine.
    std::vector<std::unique_ptr<char16_t[]>> texts;
    {
        Reader r{constSec->bytes.data(), constSec->size};
        while (r.pos < r.size) {
            // Each constant is a tag byte followed by its payload.
            uint8_t kind = r.p[r.pos++];
            switch (kind) {
                case TagNull: values.push_back(MakeNull()); break;
                case TagNaN: values.push_back(MakeNaN()); break;
                case TagBoolean:
                    if (!r.Has(1)) Refuse(e);
                    values.push_back(MakeBool(r.p[r.pos++] != 0));
                    break;
                case TagInteger: {
                    if (!r.Has(8)) Refuse(e);
                    // Integers are 8 bytes, big-endian.
                    uint64_t v = (uint64_t(ReadBE32(r.p + r.pos)) << 32) | ReadBE32(r.p + r.pos + 4);
                    r.pos += 8;
                    values.push_back(MakeInt(int64_t(v)));
                    break;
                }
                case TagFloat: {
                    if (!r.Has(8)) Refuse(e);
                    double d;
                    // Floats are copied in host byte order, unlike the big-endian integers.
                    std::memcpy(&d, r.p + r.pos, 8);
                    r.pos += 8;
                    values.push_back(MakeFloat(d));
                    break;
                }
                case TagString:
                // Kind 11 carries a flags byte before its length and is offered to the regexp
                // factory at commit.
                case 11: {
                    uint8_t flags = 0;
                    if (kind == 11) {
                        if (!r.Has(1)) Refuse(e);
                        flags = r.p[r.pos++];
                    }
                    if (!r.Has(4)) Refuse(e);
                    uint32_t bytes = ReadBE32(r.p + r.pos);
                    r.pos += 4;
                    if (!r.Has(bytes)) Refuse(e);
                    // Units are two bytes each, low byte first. An odd last byte is consumed but
                    // dropped.
                    uint32_t units = bytes / 2;
                    std::unique_ptr<char16_t[]> chars(new char16_t[units + 1]);
                    for (uint32_t i = 0; i < units; ++i) chars[i] = char16_t(r.p[r.pos + 2 * i] | (r.p[r.pos + 2 * i + 1] << 8));
                    r.pos += bytes;
                    CScriptValue v = MakeUndefined();
                    v.tag = kind;
                    v.aux = flags;
                    // Tag and flags stay so the commit can tell the two string kinds apart.
                    v.u = units;  // characters attached below, once the pool is committed
                    values.push_back(v);
                    texts.push_back(std::move(chars));
                    break;
                }
                case TagAtom: {
                    // Atom names end at a NUL. If no NUL is left in the section, the image is
                    // refused.
                    const void* nul = std::memchr(r.p + r.pos, 0, r.size - r.pos);
                    if (!nul) Refuse(e);
                    size_t len = size_t(static_cast<const uint8_t*>(nul) - (r.p + r.pos));
                    std::string name(reinterpret_cast<const char*>(r.p + r.pos), len);
                    r.pos += len + 1;
                    // Renumbered like function names, so a reference to "@F_n" resolves to the
                    // global its function is bound under.
                    values.push_back(MakeAtomValue(Intern(e, Renumber(name, counter))));
                    break;
                }
                default:
                    Refuse(e);
            }
        }
    }
    // Constant k of this image becomes pool entry base + k.
    const uint32_t unitCount = uint32_t(values.size());
    const uint32_t base = uint32_t(e.constants.size());

    // 2. Function table.
    std::vector<ParsedFunction> functions;
    {
        Reader r{funcSec->bytes.data(), funcSec->size};
        uint32_t count = 0;
        // An empty section means no functions. Otherwise a big-endian count comes first.
        if (funcSec->size) {
            if (!r.Has(4)) Refuse(e);
            count = ReadBE32(r.p);
            r.pos = 4;
        }
        for (uint32_t i = 0; i < count; ++i) {
            // Each entry is a NUL-terminated name followed by a 4-byte code offset.
            const void* nul = r.pos < r.size ? std::memchr(r.p + r.pos, 0, r.size - r.pos) : nullptr;
            if (!nul) Refuse(e);
            size_t len = size_t(static_cast<const uint8_t*>(nul) - (r.p + r.pos));
            std::string name(reinterpret_cast<const char*>(r.p + r.pos), len);
            r.pos += len + 1;
            if (!r.Has(4)) Refuse(e);
            uint32_t offset = ReadBE32(r.p + r.pos);
            r.pos += 4;
            // Offsets must be nondecreasing, and equal ones give an empty function.
            if (offset > codeSec->size) Refuse(e);
            if (!functions.empty() && offset < functions.back().start) Refuse(e);
            functions.push_back({std::move(name), offset, 0});
        }
        // Each function ends where the next starts, and the last at the end of code, so ranges
        // never overlap.
        for (size_t i = 0; i < functions.size(); ++i)
            functions[i].end = i + 1 < functions.size() ? functions[i + 1].start : codeSec->size;
    }

    // Debug records.
    std::string sourceName;
    // A debug section alone, even an empty one, gives every function a source name and a line
    // table.
    bool haveDebug = debugSec != nullptr;
    bool namedSource = false;
    std::vector<std::pair<uint32_t, uint32_t>> lineRecords;
    if (debugSec) {
        Reader r{debugSec->bytes.data(), debugSec->size};
        while (r.pos < r.size) {
            uint8_t kind = r.p[r.pos++];
            // Kind 1 names the source, and a later one replaces it. Kind 2 is an offset and line
            // pair.
            if (kind == 1) {
                if (!r.Has(4)) Refuse(e);
                uint32_t len = ReadBE32(r.p + r.pos);
                r.pos += 4;
                if (!r.Has(len)) Refuse(e);
                sourceName.assign(reinterpret_cast<const char*>(r.p + r.pos), len);
                namedSource = true;
                r.pos += len;
            } else if (kind == 2) {
                if (!r.Has(8)) Refuse(e);
                lineRecords.emplace_back(ReadBE32(r.p + r.pos), ReadBE32(r.p + r.pos + 4));
                r.pos += 8;
            } else {
                Refuse(e);
            }
        }
    }

    // 3. Code of every function.
    struct Linked {
        std::vector<uint32_t> words;
        std::vector<LineEntry> lines;
        std::vector<FusedOp> fused;
        uint32_t need;
    };
    std::vector<Linked> linked(functions.size());
    const uint8_t* code = codeSec->bytes.data();
    // For each function: decode, map jumps to instructions, check the stack, write words, fuse and
    // attach lines.
    for (size_t f = 0; f < functions.size(); ++f) {
        const ParsedFunction& pf = functions[f];
        std::vector<Instr> instrs;
        uint32_t pos = pf.start, words = 0;
        while (pos < pf.end) {
            // word counts from the function's first word, byteOffset from the start of the code
            // section.
            Instr in{pos, words, code[pos], 0, 0};
            ++pos;
            ++words;
            // A byte that is no instruction takes one word and becomes kOpInvalid.
            if (IsInstruction(in.op)) {
                OperandKind kind = InfoOf(in.op).operand;
                int size = OperandBytes(kind);
                // A truncated operand at the end of a function refuses the image.
                if (pf.end - pos < uint32_t(size)) Refuse(e);
                const uint8_t* p = code + pos;
                switch (kind) {
                    case OperandKind::None: break;
                    // Sign-extended, so bytes of 0x80 and up become negative and are refused
                    // below, except for ROT.
                    case OperandKind::U8: in.operand = int8_t(p[0]); break;
                    case OperandKind::U16: in.operand = int16_t(ReadBE16(p)); break;
                    case OperandKind::Int32: in.operand = int32_t(ReadBE32(p)); break;
                    case OperandKind::Name: {
                        uint32_t index = ReadBE32(p);
                        // The constant must be an atom, and the operand becomes its atom id.
                        if (index >= unitCount || values[index].tag != TagAtom) Refuse(e);
                        in.operand = int32_t(values[index].u);
                        break;
                    }
                    case OperandKind::Constant: {
                        uint32_t index = ReadBE32(p);
                        if (index >= unitCount) Refuse(e);
                        in.operand = int32_t(base + index);
                        break;
                    }
                    case OperandKind::Jump: {
                        // Offsets count from the end of the operand. Example: with the opcode at
                        // 99 and the operand at 100 to 103, offset -10 gives target 94.
                        int64_t target = int64_t(pos) + size + int32_t(ReadBE32(p));
                        if (target < int64_t(pf.start) || target > int64_t(pf.end)) Refuse(e);
                        in.target = uint32_t(target);
                        break;
                    }
                }
                if (kind == OperandKind::U8 && in.operand < 0 && in.op != OP_ROT) Refuse(e);
                if (kind == OperandKind::U16 && in.operand < 0) Refuse(e);
                if (size) ++words;
                pos += uint32_t(size);
            }
            instrs.push_back(in);
        }
        // Jump targets become instruction indexes (the appended END is index n).
        for (Instr& in : instrs) {
            if (!IsJumpOpcode(in.op)) continue;
            // A jump to the function's end lands on the appended END, index n.
            if (in.target == pf.end) {
                in.target = uint32_t(instrs.size());
                continue;
            }
            // instrs is sorted by byteOffset. A target inside an operand finds no exact match and
            // is refused.
            auto it = std::lower_bound(instrs.begin(), instrs.end(), in.target,
                                       [](const Instr& x, uint32_t off) { return x.byteOffset < off; });
            if (it == instrs.end() || it->byteOffset != in.target) Refuse(e);
            in.target = uint32_t(it - instrs.begin());
        }
        Linked& out = linked[f];
        // Checked before any word is written, so a refusal here leaves nothing in the engine.
        out.need = VerifyStack(e, instrs);
        // One extra word for END.
        out.words.resize(size_t(words) + 1);
        for (size_t i = 0; i < instrs.size(); ++i) {
            const Instr& in = instrs[i];
            bool valid = IsInstruction(in.op);
            out.words[in.word] = valid ? in.op : uint32_t(kOpInvalid);
            if (!valid || InfoOf(in.op).operand == OperandKind::None) continue;
            if (IsJumpOpcode(in.op)) {
                // Operand words are relative to the word after the jump. Example: a jump at word 8
                // to word 3 stores 3 - 10 = -7.
                uint32_t targetWord = in.target == instrs.size() ? words : instrs[in.target].word;
                out.words[in.word + 1] = uint32_t(int32_t(targetWord) - int32_t(in.word + 2));
            } else {
                out.words[in.word + 1] = uint32_t(in.operand);
            }
        }
        out.words[words] = OP_END;
        // Runs after every operand word is written, because fused branches copy them.
        if (kFuseSequences) FuseSequences(instrs, values, base, out.words, out.fused);
        // The prologue every function starts with runs as one step; its words stay in place
        // for any jump that lands inside it.
        if (kFuseSequences && instrs.size() >= 3 && instrs[0].op == OP_LOADARG && instrs[0].operand == 1 && instrs[1].op == OP_ADD2 &&
            instrs[2].op == OP_ARGS)
            out.words[0] = FUSED_PROLOGUE;
        // Each record points at the first instruction at or after its offset, or at END when past
        // the last one.
        for (auto& [offset, line] : lineRecords) {
            if (offset <= pf.start || offset > pf.end) continue;
            auto it = std::lower_bound(instrs.begin(), instrs.end(), offset,
                                       [](const Instr& x, uint32_t off) { return x.byteOffset < off; });
            uint32_t word = it == instrs.end() ? words : it->word;
            out.lines.push_back({word, line});
        }
    }

    // Everything checked: commit constants, then bind the functions.
    size_t textIndex = 0;
    // Strings take their characters from texts in order. The engine keeps them in constantText,
    // and the values point at them.
    for (CScriptValue& v : values) {
        if (v.tag == TagString || v.tag == 11) {
            uint32_t units = uint32_t(v.u);
            uint8_t flags = uint8_t(v.aux);
            bool regexp = v.tag == 11;
            char16_t* chars = texts[textIndex].get();
            e.constantText.push_back(std::move(texts[textIndex++]));
            CScriptValue made = MakeUndefined();
            // With no factory, or one that declines, a kind 11 constant becomes a plain static
            // string.
            if (regexp && e.regexpFactory && e.regexpFactory(e, flags, chars, units, made))
                v = made;
            else
                v = MakeStaticString(e, chars, units);
        }
        e.constants.push_back(v);
    }
    // Set only while it is still 0.
    if (image.loaderState == 0) image.loaderState = base;

    CScriptFunction* mainFunction = nullptr;
    for (size_t f = 0; f < functions.size(); ++f) {
        CCompiledFunction* cf = NewCompiledFunction(e);
        CScriptValue root = MakeUndefined();
        cf->name = new std::string(functions[f].name);
        cf->wordCount = uint32_t(linked[f].words.size());
        cf->words = new uint32_t[cf->wordCount];
        std::copy(linked[f].words.begin(), linked[f].words.end(), cf->words);
        cf->stackNeed = linked[f].need;
        if (!linked[f].fused.empty()) {
            cf->fused = new FusedOp[linked[f].fused.size()];
            std::copy(linked[f].fused.begin(), linked[f].fused.end(), cf->fused);
        }
        // At least the function's own need, and at least the room between stackMemory and stackLow
        // plus kStackMargin.
        cf->entryNeed = std::max<uint32_t>(cf->stackNeed, uint32_t(e.stackLow - e.stackMemory) + kStackMargin);
        cf->stackFloor = e.stackMemory + cf->stackNeed;
        if (haveDebug) {
            // "unknown" when the debug section has no name record.
            cf->sourceName = new std::string(namedSource ? sourceName : "unknown");
            cf->lines = new std::vector<LineEntry>(std::move(linked[f].lines));
        }
        CScriptFunction* fn = NewFunction(e, cf);
        root = MakeFunctionValue(fn);
        const std::string& name = functions[f].name;
        // ".main" is not bound to a global; lastResult holds it.
        if (name == ".main") {
            mainFunction = fn;
            e.lastResult = root;  // rooted until the run starts
            continue;
        }
        std::string bound = name;
        // Each anonymous function advances the counter once, so the next image's names start after
        // these.
        if (IsAnonymous(name)) {
            bound = Renumber(name, counter);
            ++e.anonymousCounter;
        }
        *cf->name = bound;
        // Replaces any earlier value of the global with the same name.
        GlobalSlot(e, Intern(e, bound)) = root;
    }
    return mainFunction;
}

}  // namespace nerva
