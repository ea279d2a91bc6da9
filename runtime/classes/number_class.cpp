// Number, Boolean and Math. Numbers and booleans are never boxed: their constructors return
// plain values, and their type classes answer methods on the values themselves.
#include <cmath>
#include <ctime>
#include <limits>

#include "runtime/classes/class_util.h"
#include "runtime/classes/number_text.h"
#include "runtime/classes/random48.h"

namespace nerva {

namespace {

// The order matches the name list given to InternMembers at registration. MemberIndex returns that
// position, and NumberProperty's range test depends on the five constants coming first.
enum NumberMember { kMaxValue, kMinValue, kNaN, kNegativeInfinity, kPositiveInfinity, kFormat };

// The members of Math in member-list order: the methods M(enumerator, name), then the
// constants C(enumerator, name, value).
#define MATH_METHODS(M)                                                                   \
    M(kAbs, "abs") M(kAcos, "acos") M(kAsin, "asin") M(kAtan, "atan") M(kAtan2, "atan2") \
    M(kCeil, "ceil") M(kCos, "cos") M(kExp, "exp") M(kFloor, "floor") M(kLog, "log")     \
    M(kMax, "max") M(kMin, "min") M(kPow, "pow") M(kRandom, "random") M(kRound, "round") \
    M(kSin, "sin") M(kSqrt, "sqrt") M(kTan, "tan")
// These values fill kConstants in MathProperty in this same order.
#define MATH_CONSTANTS(C)                                                             \
    C(kE, "E", 2.718281828459045) C(kLN10, "LN10", 2.302585092994046)                 \
    C(kLN2, "LN2", 0.6931471805599453) C(kLOG10E, "LOG10E", 0.4342944819032518)       \
    C(kLOG2E, "LOG2E", 1.4426950408889634) C(kPI, "PI", 3.141592653589793)            \
    C(kSQRT1_2, "SQRT1_2", 0.7071067811865476) C(kSQRT2, "SQRT2", 1.4142135623730951)

#define MATH_ENUM(name, ...) name,
// Expanding both lists gives enumerators in the same order as the names interned at registration:
// methods 0 to 17, constants 18 to 25, and 26 in total. MemberIndex results can therefore be
// compared with them directly.
enum MathMember { MATH_METHODS(MATH_ENUM) MATH_CONSTANTS(MATH_ENUM) kMathMemberCount };
#undef MATH_ENUM
#define MATH_COUNT(...) +1
// The expansion reads "0 +1 +1 ...", one per method, giving 18.
constexpr int kMathMethodCount = 0 MATH_METHODS(MATH_COUNT);
#undef MATH_COUNT

CScriptValue GlobalNamed(CScriptEngine& e, const char* name) { return GlobalSlot(e, Intern(e, name)); }

CScriptValue NumberConstant(int member) {
    switch (member) {
        // The largest finite double and the smallest positive normal double.
        case kMaxValue: return MakeFloat(1.7976931348623157e308);
        case kMinValue: return MakeFloat(2.2250738585072014e-308);
        case kNaN: return MakeNaN();
        case kNegativeInfinity: return MakeFloat(-std::numeric_limits<double>::infinity());
        default: return MakeFloat(std::numeric_limits<double>::infinity());
    }
}

int NumberProperty(CScriptEngine&, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
    int member = MemberIndex(cls->classData, atom);
    // Atoms outside the five constants, including format, are left to other handlers.
    if (member < kMaxValue || member > kPositiveInfinity) return 0;
    // Writes report handled but store nothing, so the constants cannot be changed.
    if (!set) *value = NumberConstant(member);
    return 1;
}

int NumberMethod(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
                 const CArgBlock& args) {
    *result = MakeUndefined();
    // A null self is the Number class value itself.
    if (!self) {
        if (atom == AtomToString) *result = StaticText(e, "[type Function]");
        else if (atom == AtomValueOf) *result = GlobalNamed(e, "Number");
        else return 0;
        return 1;
    }
    const CScriptValue v = *static_cast<CScriptValue*>(self);
    // Here self may hold any value; only numbers are answered.
    if (!IsNumber(v)) return 0;
    if (atom == AtomValueOf) {
        *result = v;
        return 1;
    }
    if (atom == AtomToString) {
        if (v.tag == TagNaN) {
            *result = StaticText(e, "NaN");
        } else if (v.tag == TagFloat) {
            *result = FromNarrow(e, FloatToText(v.f));
        } else {
            // Only integers honour a radix, and a radix outside 2 to 36 or a non-integer argument
            // falls back to 10; (255).toString(16) goes to IntegerToText(255, 16). Floats always
            // print through FloatToText.
            int radix = args[0].tag == TagInteger ? int(args[0].i) : 10;
            if (args[0].tag == TagInteger && (args[0].i < 2 || args[0].i > 36)) radix = 10;
            *result = FromNarrow(e, IntegerToText(v.i, radix));
        }
        return 1;
    }
    // After toString and valueOf, format is the only other member answered on a number.
    if (MemberIndex(cls->classData, atom) != kFormat) return 0;
    if (v.tag == TagNaN) {
        *result = StaticText(e, "NaN");
        return 1;
    }
    if (args[0].tag == TagString) {
        std::optional<std::u16string> text =
            v.tag == TagInteger ? FormatNumber(View(args[0]), v.i) : FormatNumber(View(args[0]), v.f);
        if (text) {
            *result = NewString(e, *text);
            return 1;
        }
    }
    // A format that does not fit the number gives the plain text.
    *result = ToString(e, v);
    return 1;
}

void NumberCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = args.Count() < 1 ? MakeInt(0) : ToNumber(e, args[0]);
}
void NumberConstruct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    NumberCall(e, cls, nullptr, result, args);
}

int BooleanMethod(CScriptEngine& e, CScriptClass*, void* self, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    *result = MakeUndefined();
    if (!self) {
        if (atom == AtomToString) *result = StaticText(e, "[type Function]");
        else if (atom == AtomValueOf) *result = GlobalNamed(e, "Boolean");
        else return 0;
        return 1;
    }
    const CScriptValue v = *static_cast<CScriptValue*>(self);
    if (v.tag != TagBoolean) return 0;
    // Only the low 32 bits of the payload decide true or false.
    if (atom == AtomToString) *result = StaticText(e, (v.u & 0xFFFFFFFFu) ? "true" : "false");
    else if (atom == AtomValueOf) *result = v;
    else return 0;
    return 1;
}

void BooleanCall(CScriptEngine&, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = MakeBool(args.Count() >= 1 && ToBoolean(args[0]));
}
void BooleanConstruct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    BooleanCall(e, cls, nullptr, result, args);
}

// Math results: a NaN result is the NaN value.
CScriptValue FloatResult(double d) { return std::isnan(d) ? MakeNaN() : MakeFloat(d); }

double MathArg(CScriptEngine& e, const CArgBlock& args, int i) {
    // A missing argument reads as NaN, so a one-argument function called without arguments gives
    // NaN.
    if (i >= args.Count()) return std::numeric_limits<double>::quiet_NaN();
    return ToDouble(e, ToNumber(e, args[i]));
}

CScriptValue MathCall(CScriptEngine& e, int member, const CArgBlock& args) {
    switch (member) {
        case kAtan2:
        case kPow: {
            // atan2 and pow need two arguments, and a NaN in either gives NaN.
            if (args.Count() < 2) return MakeNaN();
            CScriptValue a = ToNumber(e, args[0]), b = ToNumber(e, args[1]);
            double x = ToDouble(e, a), y = ToDouble(e, b);
            if (std::isnan(x) || std::isnan(y)) return MakeNaN();
            if (member == kAtan2) return FloatResult(std::atan2(x, y));
            double r = std::pow(x, y);
            // Two integer arguments with an exact result below 2^53 give an integer: pow(2,10) is
            // the integer 1024, while pow(2,60) stays a float.
            if (a.tag == TagInteger && b.tag == TagInteger && std::fabs(r) < 9007199254740992.0)
                return MakeInt(int64_t(r));
            return FloatResult(r);
        }
        case kMax:
        case kMin: {
            // With no arguments, max and min give NaN.
            if (args.Count() < 1) return MakeNaN();
            double best = 0;
            for (int i = 0; i < args.Count(); ++i) {
                double x = MathArg(e, args, i);
                if (std::isnan(x)) return MakeNaN();
                // The first argument seeds the running best, and any NaN argument ends the loop
                // with NaN. The result is always a float, so max(1,2) gives 2.0.
                if (i == 0 || (member == kMax ? x > best : x < best)) best = x;
            }
            return MakeFloat(best);
        }
        // Taken from the generator seeded once at registration.
        case kRandom: return MakeFloat(NextRandom48());
        default: break;
    }
    double x = MathArg(e, args, 0);
    // The one-argument functions share the NaN test here, so a NaN argument never reaches the
    // library call.
    if (std::isnan(x)) return MakeNaN();
    switch (member) {
        case kAbs: return FloatResult(std::fabs(x));
        case kAcos: return FloatResult(std::acos(x));
        case kAsin: return FloatResult(std::asin(x));
        case kAtan: return FloatResult(std::atan(x));
        case kCeil: return FloatResult(std::ceil(x));
        case kCos: return FloatResult(std::cos(x));
        case kExp: return FloatResult(std::exp(x));
        case kFloor: return FloatResult(std::floor(x));
        case kLog: return FloatResult(std::log(x));
        case kSin: return FloatResult(std::sin(x));
        case kSqrt: return FloatResult(std::sqrt(x));
        case kTan: return FloatResult(std::tan(x));
        case kRound: {
            if (std::isinf(x)) return MakeFloat(x);
            // Halves round upward: 2.5 gives 3 and -2.5 gives -2.
            double r = std::floor(x + 0.5);
            // Beyond the 64-bit range the rounded float is the answer.
            if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return MakeFloat(r);
            return MakeInt(int64_t(r));
        }
        default: return MakeNaN();
    }
}

int MathMethod(CScriptEngine& e, CScriptClass* cls, void*, uint32_t atom, CScriptValue* result,
               const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Math]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    // Only method indices are called; constants are read through MathProperty.
    if (member < 0 || member >= kMathMethodCount) return 0;
    *result = MathCall(e, member, args);
    return 1;
}

int MathProperty(CScriptEngine&, CScriptClass* cls, void*, uint32_t atom, int set, CScriptValue* value) {
#define MATH_CONSTANT_VALUE(name, text, value) value,
    // Built from the same macro, so PI, member 23, sits at kConstants[23 - 18] = kConstants[5].
    static const double kConstants[] = {MATH_CONSTANTS(MATH_CONSTANT_VALUE)};
#undef MATH_CONSTANT_VALUE
    int member = MemberIndex(cls->classData, atom);
    if (member < kMathMethodCount || member >= kMathMemberCount) return 0;
    // Writes report handled but store nothing.
    if (!set) *value = MakeFloat(kConstants[member - kMathMethodCount]);
    return 1;
}

}  // namespace

void RegisterNumberBooleanMath(CScriptEngine& e) {
    CScriptClass* number = NewClass(e);
    // The names must stay in NumberMember order, because MemberIndex positions are compared with
    // those enumerators.
    number->classData =
        InternMembers(e, {"MAX_VALUE", "MIN_VALUE", "NaN", "NEGATIVE_INFINITY", "POSITIVE_INFINITY", "format"});
    number->freeClassData = &FreeMemberList;
    number->onMethod = &NumberMethod;
    number->onProperty = &NumberProperty;
    number->onCall = &NumberCall;
    number->onConstruct = &NumberConstruct;
    // Integers, floats and NaN share one type class, so methods on any of them reach NumberMethod
    // with self set.
    SetTypeClass(e, TagInteger, number);
    SetTypeClass(e, TagFloat, number);
    SetTypeClass(e, TagNaN, number);
    DefineGlobalClass(e, "Number", number);

    CScriptClass* boolean = NewClass(e);
    boolean->onMethod = &BooleanMethod;
    boolean->onCall = &BooleanCall;
    boolean->onConstruct = &BooleanConstruct;
    SetTypeClass(e, TagBoolean, boolean);
    DefineGlobalClass(e, "Boolean", boolean);

    CScriptClass* math = NewClass(e);
#define MATH_NAME(name, text, ...) text,
    // Names come from the same macros as MathMember, so the two orders cannot drift apart.
    math->classData = InternMembers(e, {MATH_METHODS(MATH_NAME) MATH_CONSTANTS(MATH_NAME)});
#undef MATH_NAME
    math->freeClassData = &FreeMemberList;
    math->onMethod = &MathMethod;
    math->onProperty = &MathProperty;
    DefineGlobalClass(e, "Math", math);
    // The generator is seeded once from the wall clock when the classes are registered.
    SeedRandom48(uint32_t(std::time(nullptr)));
}

}  // namespace nerva
