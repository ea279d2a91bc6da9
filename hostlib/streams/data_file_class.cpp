// DataFile: saves global variables, nested arrays and objects included, as INI sections named
// by their access path ("list.0", "config.window.width") and loads them back. The file is
// read and written whole through IniDocument.
//
// Saving walks the values with a work list instead of recursion, so a deeply nested value
// cannot exhaust the native stack, and skips a container already open on the current path,
// so a value that contains itself is written once instead of forever.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/streams/ini_document.h"
#include "hostlib/streams/stream_classes.h"
#include "hostlib/streams/stream_file.h"
#include "hostlib/streams/stream_values.h"
#include "runtime/classes/class_util.h"
#include "port/code_page.h"
#include "runtime/classes/text_codecs.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

enum Member { k_save, k_load, k_remove };

// An array element loaded from a file may lie at most this far beyond the array's length; a
// file naming "list.99999999999" must not make a script loop over a length it never meant.
constexpr uint64_t kMaxIndexGap = uint64_t(1) << 20;

const char* TypeName(const CScriptValue& v) {
    switch (v.tag) {
        case TagString: return "string";
        case TagInteger: return "integer";
        case TagBoolean: return "boolean";
        case TagFloat: case TagNaN: return "float";
        case TagObject: return "object";
        case TagArray: return "array";
        default: return nullptr;
    }
}

std::string ValueText(CScriptEngine& e, const CScriptValue& v) {
    if (v.tag == TagString) {
        std::optional<std::u16string> escaped = EncodeUri(View(v), false);
        // The escaped form is plain ASCII.
        return escaped ? std::string(escaped->begin(), escaped->end()) : std::string();
    }
    return ToNarrow(ToString(e, v));
}

struct PendingValue {
    std::string path;
    CScriptValue value;
    size_t depth;  // containers open above it
};

void SaveValue(CScriptEngine& e, IniDocument& doc, std::string name, const CScriptValue& root) {
    std::vector<PendingValue> work{{std::move(name), root, 0}};
    std::vector<const void*> openPath;  // the containers on the way to the current value
    while (!work.empty()) {
        PendingValue item = std::move(work.back());
        work.pop_back();
        openPath.resize(item.depth);
        const char* type = TypeName(item.value);
        if (!type) continue;
        const void* container = item.value.tag == TagArray ? static_cast<const void*>(item.value.a)
                                : item.value.tag == TagObject ? static_cast<const void*>(item.value.o)
                                                              : nullptr;
        if (container && std::find(openPath.begin(), openPath.end(), container) != openPath.end()) continue;
        doc.Set(item.path, "type", type);
        if (!container) {
            doc.Set(item.path, "value", ValueText(e, item.value));
            continue;
        }
        openPath.push_back(container);
        // Members go on the work list last first, so they come off it in order.
        std::vector<PendingValue> members;
        if (item.value.tag == TagArray) {
            ForEachElement(item.value.a, [&](uint64_t index, CScriptValue& element) {
                members.push_back({item.path + "." + std::to_string(index), element, openPath.size()});
            });
        } else {
            CScriptObject* o = item.value.o;
            for (uint32_t i = 0; i < o->count; ++i) {
                const PropSlot& slot = o->slots[i];
                if (slot.key < 0 || uint32_t(slot.key) == AtomProto) continue;
                members.push_back({item.path + "." + AtomName(e, uint32_t(slot.key)), slot.value, openPath.size()});
            }
        }
        work.insert(work.end(), std::make_move_iterator(members.rbegin()), std::make_move_iterator(members.rend()));
    }
}

IniDocument ReadDocument(std::u16string_view path) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) bytes.clear();
    return IniDocument::Parse({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

void Save(CScriptEngine& e, const CArgBlock& args) {
    if (args.Count() < 2) return;
    for (int i = 0; i < args.Count(); ++i)
        if (!IsString(args[i])) return;
    IniDocument doc = ReadDocument(View(args[0]));
    for (int i = 1; i < args.Count(); ++i) {
        if (args[i].s->length == 0) continue;
        SaveDataFileVariable(e, doc, ToNarrow(args[i]));
    }
    WriteWholeFile(View(args[0]), doc.Text());
}

// Where a section's value goes: a global, an object's property or an array's element.
struct Target {
    CScriptValue* global = nullptr;
    CScriptObject* object = nullptr;
    CScriptArray* array = nullptr;
    uint32_t atom = 0;
    uint64_t index = 0;

    CScriptValue Get(CScriptEngine& e) const {
        if (global) return *global;
        CScriptValue v = MakeUndefined();
        if (object) GetProperty(e, object, atom, v);
        if (array) {
            if (CScriptValue* cell = GetElement(array, index)) v = *cell;
        }
        return v;
    }
    void Set(CScriptEngine& e, const CScriptValue& v) const {
        if (global) *global = v;
        if (object) SetProperty(e, object, atom, v);
        if (array) {
            PutElement(e, array, index, v);
            if (index >= array->length) array->length = index + 1;
        }
    }
};

std::vector<std::string> PathComponents(std::string_view section) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < section.size()) {
        size_t end = section.find_first_of(". ", at);
        if (end == std::string_view::npos) end = section.size();
        if (end > at) parts.emplace_back(section.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Null when the path leads through a value that is neither object nor array, or names an
// element it must not create.
bool Resolve(CScriptEngine& e, std::string_view section, Target& target) {
    std::vector<std::string> parts = PathComponents(section);
    if (parts.empty()) return false;
    target = Target{};
    target.global = &GlobalSlot(e, Intern(e, parts[0]));
    for (size_t i = 1; i < parts.size(); ++i) {
        CScriptValue current = target.Get(e);
        // Each step makes the member it names if missing, so the next step can read it.
        if (current.tag == TagObject) {
            uint32_t atom = Intern(e, parts[i]);
            if (!FindSlot(current.o, atom)) SetProperty(e, current.o, atom, MakeUndefined());
            target = Target{nullptr, current.o, nullptr, atom, 0};
        } else if (current.tag == TagArray) {
            uint64_t index = 0;
            const std::string& text = parts[i];
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
            if (error != std::errc() || end != text.data() + text.size()) return false;
            CScriptArray* a = current.a;
            if (index >= a->length + kMaxIndexGap) return false;
            target = Target{nullptr, nullptr, a, 0, index};
            if (!GetElement(a, index)) target.Set(e, MakeUndefined());
        } else {
            return false;
        }
    }
    return true;
}

int64_t ParseInteger(const std::string& text) {
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    return int64_t(v);
}

bool IsTrueText(const std::string& text) {
    if (text.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (char(text[i] | 0x20) != "true"[i]) return false;
    return true;
}

void LoadSection(CScriptEngine& e, const IniDocument& doc, const std::string& section) {
    Target target;
    if (!Resolve(e, section, target)) return;
    std::string type = doc.Get(section, "type").value_or("string");
    std::optional<std::string> value = doc.Get(section, "value");
    if (type == "boolean") {
        target.Set(e, MakeBool(IsTrueText(value.value_or("false"))));
    } else if (type == "integer") {
        target.Set(e, MakeInt(ParseInteger(value.value_or("0"))));
    } else if (type == "string") {
        std::u16string text = vantor::AnsiToWide(value.value_or(""));
        // Text that is not valid escaped text is kept as it stands rather than dropped.
        std::optional<std::u16string> decoded = DecodeUri(text, false);
        target.Set(e, NewString(e, decoded ? *decoded : text));
    } else if (type == "float") {
        target.Set(e, MakeFloat(std::strtod(value.value_or("0.").c_str(), nullptr)));
    } else if (type == "array") {
        target.Set(e, NewArrayValue(e, 0));
    } else if (type == "object") {
        target.Set(e, MakeObjectValue(NewObject(e)));
    }
}

bool Load(CScriptEngine& e, const CArgBlock& args) {
    if (!IsString(args[0])) return false;
    LoadDataFileSections(e, ReadDocument(View(args[0])));
    return true;
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object DataFile]");
        return 1;
    }
    switch (MemberIndex(cls->classData, atom)) {
        case k_save: Save(e, args); return 1;
        case k_load: *result = MakeBool(Load(e, args)); return 1;
        case k_remove:
            if (IsString(args[0])) RemoveStreamFile(View(args[0]));
            return 1;
        default: return 0;
    }
}

}  // namespace

void LoadDataFileSections(CScriptEngine& e, const IniDocument& doc) {
    for (const std::string& section : doc.SectionNames()) LoadSection(e, doc, section);
}

void SaveDataFileVariable(CScriptEngine& e, IniDocument& doc, const std::string& name) {
    SaveValue(e, doc, name, GlobalSlot(e, Intern(e, name)));
}

void RegisterDataFile(CScriptEngine& e) {
    DefineHostClass(e, {"save", "load", "remove"}, {&Method, nullptr, &ConstructDatalessInstance}, {"DataFile"});
}

}  // namespace vantor::hostlib
