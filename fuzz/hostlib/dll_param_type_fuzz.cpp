// The parameter type names of native calls, callback signatures included, on any text: a
// type either is refused or keeps the rules the call machinery relies on.
#include <cstdlib>
#include <string_view>

#include "hostlib/dll/param_type.h"

using vantor::hostlib::BaseType;
using vantor::hostlib::ParamType;

namespace {

void Check(const ParamType& t) {
    if (t.base == BaseType::Callback) {
        if (!t.callback || t.callback->params.size() > vantor::hostlib::kMaxCallbackParams) std::abort();
        if (t.callback->result.base == BaseType::Callback) std::abort();
        for (const ParamType& p : t.callback->params)
            if (p.base == BaseType::Void || p.base == BaseType::Callback) std::abort();
        return;
    }
    if (t.callback || t.base == BaseType::Buffer || t.size != vantor::hostlib::ScalarWidth(t.base)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto type = vantor::hostlib::ParseTypeName(text)) Check(*type);
    return 0;
}
