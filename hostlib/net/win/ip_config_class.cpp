// IPConfig: the interface table read once when the object is made (Inet.getIPConfig).
#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/net/interface_table.h"
#include "hostlib/net/net_classes.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"
#include "runtime/member.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// The method names in member-index order. k_ifNum follows as the only property, and the name list
// in RegisterIpConfig must keep the same order.
#define IP_CONFIG_METHODS(X) X(ifType) X(ifIP) X(ifIPMask) X(ifDefaultGateway) X(ifMac) X(ifDesc)

enum Member {
#define AS_ENUM(name) k_##name,
    IP_CONFIG_METHODS(AS_ENUM) k_ifNum
#undef AS_ENUM
};

struct IpConfigData {
    // A snapshot taken when the object is made. Later changes to the system's interfaces are not
    // reflected.
    std::vector<net::InterfaceRow> rows;
};

// Rooted because each FromNarrow and SetIndex can allocate while the array is held only here.
CScriptValue TextArray(CScriptEngine& e, const std::vector<std::string>& texts) {
    CScriptValue array = NewArrayValue(e, 0);
    CValueRoot root(e, &array);
    for (size_t i = 0; i < texts.size(); ++i) SetIndex(e, &array, MakeInt(int64_t(i)), FromNarrow(e, texts[i]));
    return array;
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object IPConfig]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    // Property names and unknown names are left to other handlers by returning 0.
    if (!self || member < 0 || member >= k_ifNum) return 0;
    const auto& rows = static_cast<IpConfigData*>(self)->rows;
    *result = MakeNull();
    // The argument is a zero-based row index. A non-integer or out-of-range index still counts as
    // handled but returns null.
    if (args[0].tag != TagInteger || args[0].i < 0 || uint64_t(args[0].i) >= rows.size()) return 1;
    const net::InterfaceRow& row = rows[size_t(args[0].i)];
    switch (member) {
        case k_ifType: *result = FromNarrow(e, net::InterfaceTypeName(row.type)); break;
        case k_ifIP: *result = TextArray(e, row.addresses); break;
        case k_ifIPMask: *result = TextArray(e, row.masks); break;
        case k_ifDefaultGateway: *result = FromNarrow(e, row.gateway); break;
        case k_ifMac: *result = FromNarrow(e, net::PhysicalAddressText(row.physicalAddress)); break;
        // Only k_ifDesc reaches the default case.
        default: *result = FromNarrow(e, row.description); break;
    }
    return 1;
}

int Property(CScriptEngine&, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    if (!self || MemberIndex(cls->classData, atom) != k_ifNum) return 0;
    // ifNum is read-only: a set is accepted but changes nothing.
    if (!set) *value = MakeInt(int64_t(static_cast<IpConfigData*>(self)->rows.size()));
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock&, CScriptValue* result) {
    DefineHostValue(e, result, cls, new IpConfigData{net::ReadInterfaceTable()});
}

}  // namespace

void RegisterIpConfig(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        IP_CONFIG_METHODS(AS_NAME) "ifNum"
#undef AS_NAME
    }, {&Method, &Property, &Construct, nullptr, &ReleaseAs<IpConfigData>}, {"IPConfig"});
}

// Builds the same data as Construct without going through it, and gives null if the class has not
// been registered.
CScriptValue NewIpConfig(CScriptEngine& e) {
    CScriptClass* cls = ClassByGlobalName(e, "IPConfig");
    CScriptValue result = MakeNull();
    if (cls) DefineHostValue(e, &result, cls, new IpConfigData{net::ReadInterfaceTable()});
    return result;
}

}  // namespace vantor::hostlib
