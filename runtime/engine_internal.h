// What the engine's own files share: the unwinding exception, protected regions, the
// compiled-function record and the interpreter entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/engine.h"
#include "runtime/fused_ops.h"
#include "runtime/script_class.h"

namespace nerva {

// The one non-local exit of the runtime: thrown by ThrowValue and RaiseRuntimeError, caught
// by the interpreter (script try) and by protected regions (host entries). It carries
// nothing; the thrown value and message live in the engine.
struct CScriptUnwind {};

struct LineEntry {
    uint32_t word;  // code word offset
    uint32_t line;
};

// One operand of a fused sequence: a frame slot (fp + offset: a local or an argument) or an
// integer constant held here.
struct FusedSource {
    int32_t offset;
    bool constant;
    CScriptValue value;
};

// A sequence of instructions the linker recognised and the interpreter runs as one step. The
// first instruction's opcode word holds the fused opcode and, in its upper 24 bits, the index
// of this record; every other word stays as it was, so a jump into the middle of the sequence
// runs the plain instructions. When an operand is not what the fast path handles, the first
// instruction runs on its own (firstOp) and the rest follow one by one.
struct FusedOp {
    FusedSource a, b, c;
    uint8_t firstOp;   // opcode of the first instruction
    int32_t store;     // arithmetic with store: fp offset of the variable
    uint32_t skip;     // words from the first operand word to the instruction after the sequence
    int32_t rel;       // compare-and-branch: branch distance from there; loop step: distance
                       // from the first operand word to the loop body
    int32_t exit;      // loop step: distance from the first operand word to the loop's exit
};

struct CCompiledFunction {
    FinalizerFn finalize;
    std::string* name;
    uint32_t* words;
    uint32_t wordCount;
    std::string* sourceName;   // null without a debug section
    std::vector<LineEntry>* lines;
    uint32_t stackNeed;        // slots below the frame this function can reach between checks
    uint32_t entryNeed;        // free slots above the stack memory a call needs (both limits)
    // The lowest stack pointer from which stackNeed still fits (the engine's stack memory never
    // moves once made): a loop turn compares against it.
    const CScriptValue* stackFloor;
    FusedOp* fused;            // records of the fused sequences in words (null when none)
};

// The layout of a frame around its marker slot fp. Above it (pushed by the caller, in
// this order from the top down) lie the frame slots: `this`, the argument count, the
// arguments; ARGS may add missing arguments there. Below it the call writes four header
// slots, then the code's locals follow.
namespace frame_layout {
constexpr int kFrameSlotBase = 1;  // frame slot k is fp[kFrameSlotBase + k]
constexpr int kThis = kFrameSlotBase + 0;
constexpr int kCount = kFrameSlotBase + 1;
constexpr int kHeaderSlots = 4;    // fp[0] .. fp[-3]
constexpr int kLocalBase = -kHeaderSlots;  // local k is fp[kLocalBase - k]
static_assert(kThis == 1 && kCount == 2, "the argument count lies right above `this`");
static_assert(kLocalBase == -4, "locals start right below the header");
}  // namespace frame_layout

// fp offsets of frame slot k (`this`, count, arguments) and of local k.
constexpr int FrameSlotOffset(int64_t k) { return int(frame_layout::kFrameSlotBase + k); }
constexpr int LocalOffset(int64_t k) { return int(frame_layout::kLocalBase - k); }

// How far a function's code may pop above its frame (checked by the linker), and the room
// above a new frame that a call therefore needs: code that already popped above its own
// frame cannot stack another frame's excursion on top of that.
constexpr int kMaxFrameRise = 1024;
constexpr int kFrameRiseRoom = kMaxFrameRise + 160;

CCompiledFunction* NewCompiledFunction(CScriptEngine& engine);

// Runs body inside a protected region: handler chained, message and last result cleared,
// failure reported as false with the text in the message buffer; the stack and handler chain
// are restored in every case.
template <typename Body>
bool Protected(CScriptEngine& engine, Body&& body);
bool ProtectedRegion(CScriptEngine& engine, void (*body)(CScriptEngine&, void*), void* context, bool clear);

// Pushes a call of a script function and interprets it until it returns; result receives
// the value. Inside a protected region only.
void RunFunction(CScriptEngine& engine, CScriptFunction* function, const CScriptValue& self,
                 const CScriptValue* values, CScriptValue& result);

// Links an image into the engine and returns its main function (null when it has none).
CScriptFunction* LinkImage(CScriptEngine& engine, CCompiledScript& image);

// Calls a callable value (script function or host value with onCall) from native code
// inside a run, without a protected region of its own: errors propagate.
void InvokeValue(CScriptEngine& engine, const CScriptValue& self, const CScriptValue& function,
                 const CScriptValue* values, CScriptValue& result);

// Mark roots and collect; called by the interpreter with the engine's sp current.
void CollectAtSafePoint(CScriptEngine& engine);

void SetMessageText(CScriptEngine& engine, const char* text);
// (Re)allocates the value stack with a guard of that many slots below it; only when idle.
bool AllocateStack(CScriptEngine& engine, size_t guardBelow);

template <typename Body>
bool Protected(CScriptEngine& engine, Body&& body) {
    return ProtectedRegion(
        engine, [](CScriptEngine&, void* ctx) { (*static_cast<Body*>(ctx))(); }, &body, true);
}

}  // namespace nerva
