// Member access by value kind. Objects use their property tables only; host values and the
// built-in kinds go to their class first and fall back to their own property table, which
// chains to the class prototype.
#include "runtime/member.h"

#include <cmath>

#include "runtime/engine.h"
#include "runtime/engine_internal.h"
#include "runtime/heap.h"
#include "runtime/object.h"
#include "runtime/script_class.h"

namespace nerva {

namespace {

// An argument array whose first value is the integer 0. Both conversion calls pass it.
const CScriptValue kNoArgs[1] = {MakeInt(0)};

// Class hooks see a host value's data pointer and any other kind's value itself, the same split
// TryGetMember and SetMember make by hand.
void* SelfOf(CScriptValue* v) { return v->tag == TagHost ? HostOf(*v)->data : static_cast<void*>(v); }

// The table a host value's members live in: its own table, or for the class value (and a
// wrapper without one) the class prototype.
CScriptObject* HostTable(CScriptValue* v) {
    CHostObject* h = HostOf(*v);
    if (h->props) return h->props;
    // Null when neither exists, which every caller treats as having no members.
    return h->cls ? h->cls->protoObject : nullptr;
}

void WarnUndefinedProperty(CScriptEngine& e, uint32_t atom) {
    Warn(e, "Warning: using undefined property \"%s\"", AtomName(e, atom).c_str());
}

// The kinds that can carry a table of their own, reached through OwnTable.
bool HasOwnTableKind(uint32_t tag) { return tag == TagString || tag == TagArray || tag == TagFunction; }

// True only for a host with data whose class is the one registered under that global name.
// GetIndex turns indexing on such a host into an Item call.
bool IsActiveXInstance(CScriptEngine& e, CHostObject* h) {
    if (!h->data) return false;
    return h->cls && h->cls == ClassByGlobalName(e, "ActiveXObject");
}

}  // namespace

// Null for tags at or above kTagCount.
CScriptClass* ClassOf(CScriptEngine& e, const CScriptValue& v) {
    if (v.tag == TagHost) return HostOf(v)->cls;
    return v.tag < kTagCount ? e.typeClasses[v.tag] : nullptr;
}

bool TryGetMember(CScriptEngine& e, CScriptValue* obj, uint32_t atom, CScriptValue& out) {
    // A false return leaves out undefined, which GetMember and GetIndex rely on.
    out = MakeUndefined();
    switch (obj->tag) {
        case TagObject:
            return GetProperty(e, ObjectOf(*obj), atom, out);
        case TagHost: {
            CScriptClass* cls = HostOf(*obj)->cls;
            // The class hook runs first, with mode 0 for a read; SetMember passes 1.
            if (cls && cls->onProperty && cls->onProperty(e, cls, HostOf(*obj)->data, atom, 0, &out)) return true;
            CScriptObject* table = HostTable(obj);
            // For a host, the proto atom yields the table itself, and the result is false when
            // there is none.
            if (atom == AtomProto) {
                if (!table) return false;
                out = MakeObjectValue(table);
                return true;
            }
            return table && GetProperty(e, table, atom, out);
        }
        case TagString:
        case TagArray:
        case TagFunction:
        case TagBoolean:
        case TagInteger:
        case TagFloat:
        case TagNaN: {
            CScriptClass* cls = e.typeClasses[obj->tag];
            // Built-in kinds give the hook the value's address, not a data pointer.
            if (cls && cls->onProperty && cls->onProperty(e, cls, obj, atom, 0, &out)) return true;
            // Reading the proto atom creates the own table if it is missing.
            if (atom == AtomProto && HasOwnTableKind(obj->tag)) {
                out = MakeObjectValue(OwnTable(e, *obj, true));
                return true;
            }
            // An existing own table answers alone. The class prototype is searched directly only
            // without one, as for booleans and numbers.
            if (HasOwnTableKind(obj->tag))
                if (CScriptObject* own = OwnTable(e, *obj, false)) return GetProperty(e, own, atom, out);
            return cls && cls->protoObject && GetProperty(e, cls->protoObject, atom, out);
        }
        default:
            return false;
    }
}

// A miss warns and leaves out undefined.
void GetMember(CScriptEngine& e, CScriptValue* obj, uint32_t atom, CScriptValue& out) {
    if (!TryGetMember(e, obj, atom, out)) WarnUndefinedProperty(e, atom);
}

void SetMember(CScriptEngine& e, CScriptValue* obj, uint32_t atom, const CScriptValue& value) {
    // A copy, since the hook receives a writable pointer.
    CScriptValue v = value;
    switch (obj->tag) {
        case TagObject:
            SetProperty(e, ObjectOf(*obj), atom, v);
            return;
        case TagHost: {
            CScriptClass* cls = HostOf(*obj)->cls;
            if (cls && cls->onProperty && cls->onProperty(e, cls, HostOf(*obj)->data, atom, 1, &v)) return;
            // A non-object is refused with a warning. A host with its own table, or without a
            // class, gets that table replaced. Otherwise the class prototype itself is replaced,
            // for every value that reads through it.
            if (atom == AtomProto) {
                if (v.tag != TagObject) {
                    Warn(e, "Warning: can't set property \"%s\" with a wrong type", AtomName(e, atom).c_str());
                } else if (HostOf(*obj)->props || !cls) {
                    HostOf(*obj)->props = ObjectOf(v);
                } else {
                    cls->protoObject = ObjectOf(v);
                }
                return;
            }
            // With no table at all, the write is dropped without a warning.
            if (CScriptObject* table = HostTable(obj)) SetProperty(e, table, atom, v);
            return;
        }
        case TagString:
        case TagArray:
        case TagFunction:
        case TagBoolean:
        case TagInteger:
        case TagFloat:
        case TagNaN: {
            CScriptClass* cls = e.typeClasses[obj->tag];
            if (!cls) break;
            if (cls->onProperty && cls->onProperty(e, cls, obj, atom, 1, &v)) return;
            if (atom == AtomProto) {
                if (v.tag != TagObject) {
                    Warn(e, "Warning: can't set property \"%s\" with a wrong type", AtomName(e, atom).c_str());
                    return;
                }
                // Only strings, arrays and functions can take a new table. Other kinds fall to the
                // warning at the end.
                if (HasOwnTableKind(obj->tag)) {
                    CScriptObject** field = obj->tag == TagString ? &StringOf(*obj)->props
                                            : obj->tag == TagArray ? &ArrayOf(*obj)->props
                                                                   : &FunctionOf(*obj)->props;
                    *field = ObjectOf(v);
                    return;
                }
                break;
            }
            // Writes create the own table when needed. Booleans and numbers have no table and
            // warn.
            if (HasOwnTableKind(obj->tag)) {
                SetProperty(e, OwnTable(e, *obj, true), atom, v);
                return;
            }
            break;
        }
        default:
            break;
    }
    WarnUndefinedProperty(e, atom);
}

// Only updates a slot FindSlot already finds, or a write a class hook accepts. A false return
// tells the caller nothing was stored.
bool StoreIntoScope(CScriptEngine& e, CScriptValue* obj, uint32_t atom, const CScriptValue& value) {
    CScriptValue v = value;
    if (obj->tag == TagObject) {
        PropSlot* slot = FindSlot(ObjectOf(*obj), atom);
        if (!slot) return false;
        SetProperty(e, ObjectOf(*obj), atom, v);
        return true;
    }
    CScriptClass* cls = ClassOf(e, *obj);
    if (cls && cls->onProperty && cls->onProperty(e, cls, SelfOf(obj), atom, 1, &v)) return true;
    // Non-host kinds look for an own table without creating one.
    CScriptObject* table = obj->tag == TagHost ? HostTable(obj) : OwnTable(e, *obj, false);
    if (!table || !FindSlot(table, atom)) return false;
    SetProperty(e, table, atom, v);
    return true;
}

void GetIndex(CScriptEngine& e, CScriptValue* obj, const CScriptValue& key, CScriptValue& out) {
    out = MakeUndefined();
    switch (obj->tag) {
        case TagObject:
            if (key.tag == TagAtom)
                GetProperty(e, ObjectOf(*obj), uint32_t(key.u), out);
            else
                GetByKey(e, ObjectOf(*obj), key, out);
            return;
        case TagArray: {
            uint64_t index;
            // Integer keys wrap to 32 bits, so -1 becomes 4294967295.
            if (key.tag == TagInteger)
                index = uint32_t(uint64_t(IntOf(key)));
            else if (key.tag == TagFloat && std::isfinite(FloatOf(key)))
                index = uint32_t(uint64_t(int64_t(std::fmod(std::trunc(FloatOf(key)), 18446744073709551616.0))));
            else
                return;
            // A key past the length, or a missing cell, leaves out undefined.
            if (index < ArrayOf(*obj)->length)
                if (CScriptValue* cell = GetElement(ArrayOf(*obj), index)) out = *cell;
            return;
        }
        case TagString: {
            if (key.tag != TagInteger) {
                Warn(e, "Warning: invalid index for operator []");
                return;
            }
            if (IntOf(key) < 0 || uint64_t(IntOf(key)) >= StringOf(*obj)->length) {
                Warn(e, "Warning: string index out of range");
                return;
            }
            // The character comes back as its code, an integer.
            out = MakeInt(StringOf(*obj)->chars[IntOf(key)]);
            return;
        }
        case TagHost: {
            CHostObject* h = HostOf(*obj);
            // Indexing becomes an Item call with two arguments, the integer 1 and the key. Only a
            // native result is used.
            if (IsActiveXInstance(e, h)) {
                CScriptValue args[2] = {MakeInt(1), key};
                CScriptValue fresult = MakeUndefined();
                CScriptFunction* fn = nullptr;
                uint32_t item = Intern(e, "Item");
                if (ResolveMethod(e, obj, item, args, &fresult, &fn) == MethodResult::Native) out = fresult;
                return;
            }
            // Other hosts take only string keys, as member names. Any other key reads undefined
            // with no warning.
            if (key.tag != TagString) return;
            uint32_t atom = Intern(e, ToNarrow(StringOf(key)));
            // A class with a property hook suppresses the warning.
            if (!TryGetMember(e, obj, atom, out) && !(h->cls && h->cls->onProperty)) WarnUndefinedProperty(e, atom);
            return;
        }
        default:
            return;
    }
}

void SetIndex(CScriptEngine& e, CScriptValue* obj, const CScriptValue& key, const CScriptValue& value) {
    switch (obj->tag) {
        case TagObject:
            if (key.tag == TagAtom)
                SetProperty(e, ObjectOf(*obj), uint32_t(key.u), value);
            else
                SetByKey(e, ObjectOf(*obj), key, value);
            return;
        case TagArray: {
            uint64_t index;
            if (key.tag == TagInteger)
                index = uint32_t(uint64_t(IntOf(key)));
            else if (key.tag == TagFloat && std::isfinite(FloatOf(key)))
                index = uint32_t(uint64_t(int64_t(std::fmod(std::trunc(FloatOf(key)), 18446744073709551616.0))));
            else
                return;
            CScriptArray* a = ArrayOf(*obj);
            PutElement(e, a, index, value);
            // Example: writing at 9 on a 3-element array makes the length 10.
            if (index >= a->length) a->length = index + 1;
            return;
        }
        case TagString: {
            CScriptString* s = StringOf(*obj);
            if (s->flags & kStringStatic) {
                Warn(e, "Warning: can't change a static string");
                return;
            }
            if (key.tag != TagInteger || IntOf(key) < 0) {
                Warn(e, "Warning: invalid index for operator []");
                return;
            }
            char16_t unit;
            if (value.tag == TagInteger) {
                // Only the low 8 bits of an integer are kept, so 0x141 stores 0x41.
                unit = char16_t(IntOf(value) & 0xFF);
            } else if (value.tag == TagString) {
                // An empty string stores nothing; a longer one stores its first unit.
                if (StringOf(value)->length == 0) return;
                unit = StringOf(value)->chars[0];
            } else {
                Warn(e, "Warning: can't store a non-charactor value to string");
                return;
            }
            // Writing past the end pads with spaces up to the key. Keys from 2^30 up raise "Out of
            // memory".
            if (uint64_t(IntOf(key)) >= s->length) {
                if (IntOf(key) >= (int64_t(1) << 30)) RaiseRuntimeError(e, "Out of memory");
                ExtendString(e, s, uint32_t(IntOf(key)) + 1, u' ');
            }
            s->chars[IntOf(key)] = unit;
            return;
        }
        case TagHost: {
            // String keys become member writes. Integer keys are ignored without a warning, and
            // other keys warn.
            if (key.tag == TagString) {
                uint32_t atom = Intern(e, ToNarrow(StringOf(key)));
                SetMember(e, obj, atom, value);
            } else if (key.tag != TagInteger) {
                Warn(e, "Warning: invalid index for operator []");
            }
            return;
        }
        default:
            return;
    }
}

// Deletes only from arrays, with nonnegative integer keys, and from objects. Other receivers
// ignore it.
void DeleteIndex(CScriptEngine& e, CScriptValue* obj, const CScriptValue& key) {
    if (obj->tag == TagArray) {
        if (key.tag == TagInteger && IntOf(key) >= 0) RemoveElement(e, ArrayOf(*obj), uint64_t(IntOf(key)));
    } else if (obj->tag == TagObject) {
        if (key.tag == TagAtom)
            DeleteProperty(e, ObjectOf(*obj), uint32_t(key.u));
        else
            DeleteByKey(e, ObjectOf(*obj), key);
    }
}

// Native means a hook ran and result holds its value. Script means *function is set for the caller
// to run. Unknown means neither.
MethodResult ResolveMethod(CScriptEngine& e, CScriptValue* recv, uint32_t atom, const CScriptValue* args,
                           CScriptValue* result, CScriptFunction** function) {
    CArgBlock block(args);
    switch (recv->tag) {
        case TagHost: {
            CScriptClass* cls = HostOf(*recv)->cls;
            *result = MakeUndefined();
            if (cls && cls->onMethod && cls->onMethod(e, cls, HostOf(*recv)->data, atom, result, block))
                return MethodResult::Native;
            CScriptObject* table = HostTable(recv);
            if (table)
                if (PropSlot* s = FindSlot(table, atom); s && s->value.tag == TagFunction) {
                    *function = s->value.fn;
                    return MethodResult::Script;
                }
            return MethodResult::Unknown;
        }
        case TagObject: {
            // A slot FindSlot returns settles it: a function is a script method, and anything else
            // ends the search without asking the Object class hook.
            if (PropSlot* s = FindSlot(ObjectOf(*recv), atom)) {
                if (s->value.tag == TagFunction) {
                    *function = s->value.fn;
                    return MethodResult::Script;
                }
                return MethodResult::Unknown;
            }
            CScriptClass* cls = e.typeClasses[TagObject];
            *result = MakeUndefined();
            if (cls && cls->onMethod && cls->onMethod(e, cls, recv, atom, result, block)) return MethodResult::Native;
            return MethodResult::Unknown;
        }
        default: {
            // Tags past the class table have no methods.
            if (recv->tag >= kTagCount) return MethodResult::Unknown;
            CScriptClass* cls = e.typeClasses[recv->tag];
            if (!cls) return MethodResult::Unknown;
            *result = MakeUndefined();
            if (cls->onMethod && cls->onMethod(e, cls, recv, atom, result, block)) return MethodResult::Native;
            // Reads fall through to the class prototype, calls do not: a method is the class's
            // own or one stored on the value itself.
            CScriptObject* table = HasOwnTableKind(recv->tag) ? OwnTable(e, *recv, false) : nullptr;
            if (table)
                if (PropSlot* s = FindOwnSlot(table, atom); s && s->value.tag == TagFunction) {
                    *function = s->value.fn;
                    return MethodResult::Script;
                }
            return MethodResult::Unknown;
        }
    }
}

bool CallConversionMethod(CScriptEngine& e, const CScriptValue& value, uint32_t atom, CScriptValue& out) {
    // The value and the result slot sit in one array registered with CValueRoot for the whole
    // call, because the hook or the script call runs engine code.
    CScriptValue rooted[2] = {value, MakeUndefined()};
    CValueRoot root(e, rooted, 2);
    CScriptFunction* fn = nullptr;
    MethodResult r = ResolveMethod(e, &rooted[0], atom, kNoArgs, &rooted[1], &fn);
    if (r == MethodResult::Native) {
        out = rooted[1];
        return true;
    }
    if (r != MethodResult::Script) return false;
    CScriptValue fv = MakeFunctionValue(fn);
    // A script method is run through CallFromNative with the value and kNoArgs, and its success
    // decides the return.
    return CallFromNative(e, rooted[0], fv, kNoArgs, out);
}

// Asks only the class hook, never script methods. Returns false when there is no class or hook, or
// the hook declines.
bool CallClassMethod(CScriptEngine& e, const CScriptValue& value, uint32_t atom, CScriptValue& out) {
    CScriptValue rooted[2] = {value, MakeUndefined()};
    CValueRoot root(e, rooted, 2);
    CScriptClass* cls = ClassOf(e, value);
    if (!cls || !cls->onMethod) return false;
    if (!cls->onMethod(e, cls, SelfOf(&rooted[0]), atom, &rooted[1], CArgBlock(kNoArgs))) return false;
    out = rooted[1];
    return true;
}

}  // namespace nerva
