// RegValue: a registry value detached from any key, with its name, type and data; RegKey reads
// values into it and writes it into keys.
#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/registry/registry_classes.h"
#include "hostlib/registry/value_data.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// The indexes follow the order of the names "name", "type" and "data" given at registration.
enum Member { k_name, k_type, k_data };

int Method(CScriptEngine& e, CScriptClass*, void*, uint32_t atom, CScriptValue* result, const CArgBlock&) {
    // toString is the only method; every other name is left to Property.
    if (atom != AtomToString) return 0;
    *result = StaticText(e, "[object RegValue]");
    return 1;
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    auto* d = static_cast<RegValueData*>(self);
    if (!d) return 0;
    int member = MemberIndex(cls->classData, atom);
    if (member < 0) return 0;
    if (!set) {
        switch (member) {
            // An unnamed value, such as a key's default value, reads as undefined.
            case k_name: *value = d->hasName ? NewString(e, d->name) : MakeUndefined(); break;
            case k_type: *value = MakeInt(d->type); break;
            default: *value = DataToScript(e, d->type, d->bytes); break;
        }
        return 1;
    }
    // An assignment of the wrong kind is ignored but still reported as handled.
    if (member == k_name && IsString(*value)) {
        d->hasName = true;
        d->name = std::u16string(View(*value));
    }
    if (member == k_type && IsInteger(*value)) d->type = uint32_t(value->u);
    // Data is encoded with the type current at assignment, so the type must be set first. With
    // type 1, "A" stores 41 00; with type 3 it stores 41. A later type change does not re-encode
    // the bytes.
    if (member == k_data) {
        if (std::optional<std::string> bytes = DataFromScript(e, d->type, *value)) d->bytes = std::move(*bytes);
    }
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock&, CScriptValue* result) {
    // Arguments are ignored. A new value has no name, type 1 and no data.
    DefineHostValue(e, result, cls, new RegValueData);
}

}  // namespace

void RegisterRegValue(CScriptEngine& e) {
    DefineHostClass(e, {"name", "type", "data"}, {&Method, &Property, &Construct, nullptr, &ReleaseAs<RegValueData>},
                    {"RegValue"});
}

CScriptValue NewRegValue(CScriptEngine& e, RegValueData data) {
    CScriptClass* cls = ClassByGlobalName(e, "RegValue");
    // Comparing the property handler makes sure the global "RegValue" is this class and not
    // another class given that name.
    if (!cls || cls->onProperty != &Property) return MakeNull();
    CScriptValue v;
    DefineHostValue(e, &v, cls, new RegValueData(std::move(data)));
    return v;
}

RegValueData* RegValueOf(const CScriptValue& v) {
    // The same handler check identifies instances, so any other host object gives null.
    if (v.tag != TagHost || !v.h->data || !v.h->cls || v.h->cls->onProperty != &Property) return nullptr;
    return static_cast<RegValueData*>(v.h->data);
}

}  // namespace vantor::hostlib
