// The AVM1 actions by code and name: one table that the interpreter's loop and the test
// movies' assembler (swfgen) share, so an action code is written down once.
//
// Codes from 0x80 carry a 16-bit length and a payload; lower codes are a single byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace moviectl {

// Each enumerator's value is the byte that opens the action in a script. The uint8_t base lets a
// code be cast straight to and from that byte, as hasPayload and actionName do. A byte with no
// enumerator, such as 0x01, gets null from actionName.
enum class Action : uint8_t {
  End = 0x00, NextFrame = 0x04, PrevFrame = 0x05, Play = 0x06, Stop = 0x07, ToggleQuality = 0x08,
  StopSounds = 0x09, Add = 0x0A, Subtract = 0x0B, Multiply = 0x0C, Divide = 0x0D, Equals = 0x0E, Less = 0x0F,
  And = 0x10, Or = 0x11, Not = 0x12, StringEquals = 0x13, StringLength = 0x14, StringExtract = 0x15, Pop = 0x17,
  ToInteger = 0x18, GetVariable = 0x1C, SetVariable = 0x1D, SetTarget2 = 0x20, StringAdd = 0x21,
  GetProperty = 0x22, SetProperty = 0x23, CloneSprite = 0x24, RemoveSprite = 0x25, Trace = 0x26,
  StartDrag = 0x27, EndDrag = 0x28, StringLess = 0x29, Throw = 0x2A, CastOp = 0x2B, ImplementsOp = 0x2C,
  RandomNumber = 0x30, MBStringLength = 0x31, CharToAscii = 0x32, AsciiToChar = 0x33, GetTime = 0x34,
  MBStringExtract = 0x35, MBCharToAscii = 0x36, MBAsciiToChar = 0x37, Delete = 0x3A, Delete2 = 0x3B,
  DefineLocal = 0x3C, CallFunction = 0x3D, Return = 0x3E, Modulo = 0x3F, NewObject = 0x40, DefineLocal2 = 0x41,
  InitArray = 0x42, InitObject = 0x43, TypeOf = 0x44, TargetPath = 0x45, Enumerate = 0x46, Add2 = 0x47,
  Less2 = 0x48, Equals2 = 0x49, ToNumber = 0x4A, ToString = 0x4B, Dup = 0x4C, Swap = 0x4D, GetMember = 0x4E,
  SetMember = 0x4F, Increment = 0x50, Decrement = 0x51, CallMethod = 0x52, NewMethod = 0x53, InstanceOf = 0x54,
  Enumerate2 = 0x55, BitAnd = 0x60, BitOr = 0x61, BitXor = 0x62, BitLShift = 0x63, BitRShift = 0x64,
  BitURShift = 0x65, StrictEquals = 0x66, Greater = 0x67, StringGreater = 0x68, Extends = 0x69,
  GotoFrame = 0x81, GetUrl = 0x83, StoreRegister = 0x87, ConstantPool = 0x88, WaitForFrame = 0x8A,
  SetTarget = 0x8B, GotoLabel = 0x8C, WaitForFrame2 = 0x8D, DefineFunction2 = 0x8E, Try = 0x8F, With = 0x94,
  Push = 0x96, Jump = 0x99, GetUrl2 = 0x9A, DefineFunction = 0x9B, If = 0x9D, Call = 0x9E, GotoFrame2 = 0x9F,
};

// One row of the name table. name points at a string literal made by the macro below, so it lives
// for the whole program and callers may keep the pointer that findAction or actionName hand back.
struct ActionInfo {
  Action code;
  const char* name;
};

// The # operator turns the enumerator into its own spelling, so MOVIECTL_ACTION(Push) becomes
// {Action::Push, "Push"}. The name matched by findAction is therefore exactly the enumerator's
// identifier, and renaming an enumerator renames the action. The macro is undefined right after
// the table, so it leaks into no other file.
#define MOVIECTL_ACTION(n) {Action::n, #n}
// As an inline constexpr variable, the table is one object shared by every file that includes this
// header, and it can be read at compile time. Both lookups scan it in order, so if two rows ever
// carried the same code or name, the earlier row would win.
inline constexpr ActionInfo kActions[] = {
    MOVIECTL_ACTION(End), MOVIECTL_ACTION(NextFrame), MOVIECTL_ACTION(PrevFrame), MOVIECTL_ACTION(Play),
    MOVIECTL_ACTION(Stop), MOVIECTL_ACTION(ToggleQuality), MOVIECTL_ACTION(StopSounds), MOVIECTL_ACTION(Add),
    MOVIECTL_ACTION(Subtract), MOVIECTL_ACTION(Multiply), MOVIECTL_ACTION(Divide), MOVIECTL_ACTION(Equals),
    MOVIECTL_ACTION(Less), MOVIECTL_ACTION(And), MOVIECTL_ACTION(Or), MOVIECTL_ACTION(Not),
    MOVIECTL_ACTION(StringEquals), MOVIECTL_ACTION(StringLength), MOVIECTL_ACTION(StringExtract),
    MOVIECTL_ACTION(Pop), MOVIECTL_ACTION(ToInteger), MOVIECTL_ACTION(GetVariable), MOVIECTL_ACTION(SetVariable),
    MOVIECTL_ACTION(SetTarget2), MOVIECTL_ACTION(StringAdd), MOVIECTL_ACTION(GetProperty),
    MOVIECTL_ACTION(SetProperty), MOVIECTL_ACTION(CloneSprite), MOVIECTL_ACTION(RemoveSprite),
    MOVIECTL_ACTION(Trace), MOVIECTL_ACTION(StartDrag), MOVIECTL_ACTION(EndDrag), MOVIECTL_ACTION(StringLess),
    MOVIECTL_ACTION(Throw), MOVIECTL_ACTION(CastOp), MOVIECTL_ACTION(ImplementsOp), MOVIECTL_ACTION(RandomNumber),
    MOVIECTL_ACTION(MBStringLength), MOVIECTL_ACTION(CharToAscii), MOVIECTL_ACTION(AsciiToChar),
    MOVIECTL_ACTION(GetTime), MOVIECTL_ACTION(MBStringExtract), MOVIECTL_ACTION(MBCharToAscii),
    MOVIECTL_ACTION(MBAsciiToChar), MOVIECTL_ACTION(Delete), MOVIECTL_ACTION(Delete2),
    MOVIECTL_ACTION(DefineLocal), MOVIECTL_ACTION(CallFunction), MOVIECTL_ACTION(Return), MOVIECTL_ACTION(Modulo),
    MOVIECTL_ACTION(NewObject), MOVIECTL_ACTION(DefineLocal2), MOVIECTL_ACTION(InitArray),
    MOVIECTL_ACTION(InitObject), MOVIECTL_ACTION(TypeOf), MOVIECTL_ACTION(TargetPath), MOVIECTL_ACTION(Enumerate),
    MOVIECTL_ACTION(Add2), MOVIECTL_ACTION(Less2), MOVIECTL_ACTION(Equals2), MOVIECTL_ACTION(ToNumber),
    MOVIECTL_ACTION(ToString), MOVIECTL_ACTION(Dup), MOVIECTL_ACTION(Swap), MOVIECTL_ACTION(GetMember),
    MOVIECTL_ACTION(SetMember), MOVIECTL_ACTION(Increment), MOVIECTL_ACTION(Decrement),
    MOVIECTL_ACTION(CallMethod), MOVIECTL_ACTION(NewMethod), MOVIECTL_ACTION(InstanceOf),
    MOVIECTL_ACTION(Enumerate2), MOVIECTL_ACTION(BitAnd), MOVIECTL_ACTION(BitOr), MOVIECTL_ACTION(BitXor),
    MOVIECTL_ACTION(BitLShift), MOVIECTL_ACTION(BitRShift), MOVIECTL_ACTION(BitURShift),
    MOVIECTL_ACTION(StrictEquals), MOVIECTL_ACTION(Greater), MOVIECTL_ACTION(StringGreater),
    MOVIECTL_ACTION(Extends), MOVIECTL_ACTION(GotoFrame), MOVIECTL_ACTION(GetUrl), MOVIECTL_ACTION(StoreRegister),
    MOVIECTL_ACTION(ConstantPool), MOVIECTL_ACTION(WaitForFrame), MOVIECTL_ACTION(SetTarget),
    MOVIECTL_ACTION(GotoLabel), MOVIECTL_ACTION(WaitForFrame2), MOVIECTL_ACTION(DefineFunction2),
    MOVIECTL_ACTION(Try), MOVIECTL_ACTION(With), MOVIECTL_ACTION(Push), MOVIECTL_ACTION(Jump),
    MOVIECTL_ACTION(GetUrl2), MOVIECTL_ACTION(DefineFunction), MOVIECTL_ACTION(If), MOVIECTL_ACTION(Call),
    MOVIECTL_ACTION(GotoFrame2),
};
#undef MOVIECTL_ACTION

// True from 0x80 up, where a 16-bit length and a payload follow the code byte. Push (0x96) gives
// true and Pop (0x17) gives false. Whoever steps through a script needs this to know how many
// bytes belong to the action.
constexpr bool hasPayload(Action a) { return static_cast<uint8_t>(a) >= 0x80; }

// The action of that name in any case, or null.
inline const ActionInfo* findAction(std::string_view name) {
  // Folds ASCII capitals only; every other byte, including parts of UTF-8 sequences, must match
  // exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& a : kActions) {
    std::string_view n = a.name;
    // A name of another length cannot match, and this check also keeps name[i] below in range,
    // since both views then have the same size.
    if (n.size() != name.size()) continue;
    size_t i = 0;
    while (i < n.size() && lower(n[i]) == lower(name[i])) ++i;
    // i reaches the end only when every character matched after folding, so "push", "PUSH" and
    // "Push" all find the Push row.
    if (i == n.size()) return &a;
  }
  // Null when no row matches, so callers must check the result before using it.
  return nullptr;
}

// The name of a code, or null for a code no action has.
inline const char* actionName(uint8_t code) {
  // A linear scan in table order that compares the row's code as a byte; the first row carrying
  // that byte gives the name.
  for (const auto& a : kActions)
    if (static_cast<uint8_t>(a.code) == code) return a.name;
  // Callers must handle a byte that no row carries.
  return nullptr;
}

}  // namespace moviectl
