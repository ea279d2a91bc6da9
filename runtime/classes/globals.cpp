// Object, Function and the global values and functions. Each global function is a class
// value whose one operation is onCall.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "runtime/classes/class_util.h"
#include "runtime/classes/text_codecs.h"
#include "runtime/compiler_hook.h"

namespace nerva {

namespace {

// ---- Object ------------------------------------------------------------------------------

bool Nothing(const CScriptValue& v) { return v.tag == TagUndefined || v.tag == TagNull; }

// Calling Object gives a fresh object when there is no argument or exactly one undefined or null
// argument. Unlike ObjectConstruct, a null first argument followed by more arguments still goes to
// ToObject.
void ObjectCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    if (args.Count() == 0 || (args.Count() == 1 && Nothing(args[0])))
        *result = MakeObjectValue(NewObject(e));
    else
        *result = ToObject(e, args[0]);
}

void ObjectConstruct(CScriptEngine& e, CScriptClass*, const CArgBlock& args, CScriptValue* result) {
    if (args.Count() == 0 || Nothing(args[0]))
        *result = MakeObjectValue(NewObject(e));
    else
        *result = ToObject(e, args[0]);
}

// A null self means the method was called on the class value; otherwise self points at the script
// value. A return of 1 means the atom was answered, even when the result stays undefined, and 0
// means it was not.
int ObjectMethod(CScriptEngine& e, CScriptClass*, void* self, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    *result = MakeUndefined();
    switch (atom) {
        case AtomToString:
            *result = StaticText(e, self ? "[object Object]" : "[type Function]");
            return 1;
        case AtomValueOf:
            *result = self ? *static_cast<CScriptValue*>(self) : GlobalSlot(e, Intern(e, "Object"));
            return 1;
        // toSource answers only on the class value; on an instance it reports handled with an
        // undefined result.
        case AtomToSource:
            if (!self) *result = StaticText(e, "new Object()");
            return 1;
        default:
            return 0;
    }
}

// ---- Function ----------------------------------------------------------------------------

void FunctionConstruct(CScriptEngine& e, CScriptClass*, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    // Builds source text from the string arguments, with all but the last as parameter names and
    // the last as the body. For example, ("a","b","return a+b") becomes "function (a, b) {return
    // a+b}". Non-string names are skipped, and a non-string body leaves the body empty.
    int n = args.Count();
    std::string text = "function (";
    bool first = true;
    for (int i = 0; i + 1 < n; ++i) {
        if (args[i].tag != TagString) continue;
        if (!first) text += ", ";
        text += ToNarrow(args[i].s);
        first = false;
    }
    text += ") {";
    if (n >= 1 && args[n - 1].tag == TagString) text += ToNarrow(args[n - 1].s);
    text += "}";
    // The counter is read before compiling; the lookup below relies on the compiled function being
    // stored under the global name built from this number.
    uint32_t counter = AnonymousFunctionCounter(e);
    // When compiling fails, the result stays null.
    if (!RunSource(e, text, 0)) return;
    char name[32];
    std::snprintf(name, sizeof name, "@F_%u", counter);
    int32_t atom = FindAtom(e, name);
    // The slot must hold a function; anything else leaves the result null.
    if (atom >= 0 && e.globals[atom].tag == TagFunction) *result = e.globals[atom];
}

int FunctionMethod(CScriptEngine& e, CScriptClass*, void* self, uint32_t atom, CScriptValue* result,
                   const CArgBlock&) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Function]");
        return 1;
    }
    if (atom == AtomValueOf) {
        *result = self ? *static_cast<CScriptValue*>(self) : GlobalSlot(e, Intern(e, "Function"));
        return 1;
    }
    return 0;
}

// ---- global functions --------------------------------------------------------------------

int DigitValue(char16_t c) {
    // Letters of either case count as 10 to 35. Any other character gives 99, which is above every
    // radix, so the digit loop stops there.
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    return 99;
}

// Blanks are the space and the codes 9 to 13: tab, line feed, vertical tab, form feed and carriage
// return.
bool IsBlank(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }

CScriptValue ParseInteger(std::u16string_view s, int64_t radix) {
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    // At most one sign is taken.
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    auto hexPrefix = [&] { return i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X'); };
    // A radix of 0 means none was given. "0x" selects 16 and skips the prefix; a leading 0 selects
    // 8, and that zero is then read as a digit; anything else is base 10. So "012" gives 10 and
    // "0x1F" gives 31.
    if (radix == 0) {
        if (hexPrefix()) {
            radix = 16;
            i += 2;
        } else if (i < s.size() && s[i] == u'0') {
            radix = 8;
        } else {
            radix = 10;
        }
    } else if (radix == 16 && hexPrefix()) {
        i += 2;
    }
    // The radix range is checked only after the automatic choice, so an explicit 1 or 37 gives
    // NaN.
    if (radix < 2 || radix > 36) return MakeNaN();
    uint64_t acc = 0;
    double wide = 0;
    bool overflow = false;
    size_t digits = 0;
    // Two sums run side by side: an exact 64-bit one while it fits, and a double that is kept for
    // when the exact one overflows.
    for (; i < s.size(); ++i, ++digits) {
        int d = DigitValue(s[i]);
        if (d >= radix) break;
        wide = wide * double(radix) + d;
        if (!overflow) {
            // This tests acc*radix + d <= INT64_MAX without overflowing. "9223372036854775808"
            // trips it and comes back as a float.
            if (acc > (uint64_t(std::numeric_limits<int64_t>::max()) - uint64_t(d)) / uint64_t(radix))
                overflow = true;
            else
                acc = acc * uint64_t(radix) + uint64_t(d);
        }
    }
    // No digit read, as in "", "-" or "zz" in base 10, gives NaN.
    if (digits == 0) return MakeNaN();
    if (overflow) return MakeFloat(negative ? -wide : wide);
    // acc never exceeds INT64_MAX here, so its negation fits in an int64.
    return MakeInt(negative ? -int64_t(acc) : int64_t(acc));
}

void ParseIntCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    if (args.Count() < 1) {
        *result = MakeNaN();
        return;
    }
    CScriptValue text = ToString(e, args[0]);
    int64_t radix = 0;
    // An integer radix is used at its full 64-bit width, so huge values reach the range check and
    // give NaN; other values go through ToInt32.
    if (args.Count() >= 2) radix = args[1].tag == TagInteger ? args[1].i : ToInt32(e, args[1]);
    *result = ParseInteger(View(text), radix);
}

void ParseFloatCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    if (args.Count() < 1) {
        *result = MakeNaN();
        return;
    }
    // The whole argument goes through ToNumber; an integer result is turned into a float, and any
    // other result passes through.
    CScriptValue n = ToNumber(e, args[0]);
    *result = n.tag == TagInteger ? MakeFloat(double(n.i)) : n;
}

void EscapeCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    if (args.Count() < 1) {
        *result = MakeString(e, u"", 0);
        return;
    }
    *result = NewString(e, Escape(View(ToString(e, args[0]))));
}

void UnescapeCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (args.Count() < 1) return;
    *result = NewString(e, Unescape(View(ToString(e, args[0]))));
}

// Float NaNs left by plain arithmetic count as NaN too.
double NumericValue(CScriptEngine& e, const CScriptValue& v) {
    // Values that are already numbers skip conversion.
    CScriptValue n = IsNumber(v) ? v : ToNumber(e, v);
    return ToDouble(e, n);
}

void IsNaNCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (args.Count() < 1) return;
    *result = MakeBool(std::isnan(NumericValue(e, args[0])));
}

void IsFiniteCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (args.Count() < 1) return;
    *result = MakeBool(std::isfinite(NumericValue(e, args[0])));
}

void TraceCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    std::string line;
    // The arguments are joined with no separator into one narrow line.
    for (int i = 0; i < args.Count(); ++i) line += ToNarrow(ToString(e, args[i]));
    Trace(e, line);
    *result = MakeUndefined();
}

template <bool kDecode, bool kComponent>
void UriCall(CScriptEngine& e, CScriptClass*, void*, CScriptValue* result, const CArgBlock& args) {
    *result = MakeUndefined();
    if (args.Count() < 1) return;
    CScriptValue text = ToString(e, args[0]);
    // The direction and the component flag are fixed per template instance. A malformed string is
    // traced and leaves the result undefined.
    std::optional<std::u16string> out = kDecode ? DecodeUri(View(text), kComponent) : EncodeUri(View(text), kComponent);
    if (!out) {
        Trace(e, "Invalid URI string");
        return;
    }
    *result = NewString(e, *out);
}

void DefineFunction(CScriptEngine& e, const char* name, OnCallFn call) {
    // Each global function gets a class of its own.
    CScriptClass* cls = NewClass(e);
    // Nothing but the call: as values they convert like any host value without methods.
    cls->onCall = call;
    DefineGlobalClass(e, name, cls);
}

}  // namespace

void RegisterGlobals(CScriptEngine& e) {
    // NaN and Infinity are plain global values, not function classes.
    GlobalSlot(e, Intern(e, "NaN")) = MakeNaN();
    GlobalSlot(e, Intern(e, "Infinity")) = MakeFloat(std::numeric_limits<double>::infinity());
    DefineFunction(e, "parseInt", &ParseIntCall);
    DefineFunction(e, "parseFloat", &ParseFloatCall);
    DefineFunction(e, "escape", &EscapeCall);
    DefineFunction(e, "unescape", &UnescapeCall);
    DefineFunction(e, "isNaN", &IsNaNCall);
    DefineFunction(e, "isFinite", &IsFiniteCall);
    DefineFunction(e, "trace", &TraceCall);
    // The four URI functions are the four combinations of the decode and component flags.
    DefineFunction(e, "encodeURI", &UriCall<false, false>);
    DefineFunction(e, "encodeURIComponent", &UriCall<false, true>);
    DefineFunction(e, "decodeURI", &UriCall<true, false>);
    DefineFunction(e, "decodeURIComponent", &UriCall<true, true>);
}

void RegisterObjectAndFunction(CScriptEngine& e) {
    CScriptClass* object = NewClass(e);
    object->onCall = &ObjectCall;
    object->onConstruct = &ObjectConstruct;
    object->onMethod = &ObjectMethod;
    // The same handlers serve both object values, where self is set, and the global Object value,
    // where self is null.
    SetTypeClass(e, TagObject, object);
    DefineGlobalClass(e, "Object", object);

    CScriptClass* function = NewClass(e);
    function->onConstruct = &FunctionConstruct;
    function->onMethod = &FunctionMethod;
    SetTypeClass(e, TagFunction, function);
    DefineGlobalClass(e, "Function", function);
}

}  // namespace nerva
