// Ini: one INI file through the wide-character private-profile functions. A relative file
// name means the title's folder (the folder of the running program): the profile functions
// would otherwise look for it in the Windows folder, where a title must never write.
#include <windows.h>

#include <vector>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/registry/registry_classes.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

#define INI_METHODS(X) \
    X(getInt) X(getString) X(getSection) X(getSectionNames) X(writeSection) X(writeString) X(deleteSection) X(deleteKey)

enum Member {
#define AS_ENUM(name) k_##name,
    INI_METHODS(AS_ENUM)
#undef AS_ENUM
};

constexpr DWORD kFirstBuffer = 1024;
// Texts beyond this many characters are not read in full: the profile functions cannot say
// how long a value is, only that the buffer was too small.
constexpr DWORD kLargestBuffer = 1u << 26;

struct IniData {
    std::wstring path;
};

std::wstring ProgramFolder() {
    std::vector<wchar_t> name(MAX_PATH);
    DWORD n;
    while ((n = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()))) == name.size() && name.size() < 32768)
        name.resize(name.size() * 2);
    std::wstring path(name.data(), n);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool IsRelative(const std::wstring& path) {
    bool rooted = !path.empty() && (path[0] == L'\\' || path[0] == L'/');
    bool drive = path.size() >= 2 && path[1] == L':';
    return !rooted && !drive;
}

// Calls read(buffer, size) with a growing buffer until the result fits (the result counts as
// cut when it reaches size - cutMargin).
template <typename Read>
std::wstring ReadGrowing(Read read, DWORD cutMargin) {
    std::vector<wchar_t> buffer(kFirstBuffer);
    while (true) {
        DWORD n = read(buffer.data(), DWORD(buffer.size()));
        if (n < buffer.size() - cutMargin || buffer.size() >= kLargestBuffer) return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

// A list of texts each ended by a NUL, the list by an empty one.
CScriptValue TextList(CScriptEngine& e, const std::wstring& packed) {
    CScriptValue list = NewArrayValue(e, 0);
    uint64_t n = 0;
    size_t at = 0;
    while (at < packed.size() && packed[at] != L'\0') {
        size_t end = packed.find(L'\0', at);
        if (end == std::wstring::npos) end = packed.size();
        PutElement(e, list.a, n, FromWide(e, std::wstring_view(packed).substr(at, end - at)));
        list.a->length = ++n;
        at = end + 1;
    }
    return list;
}

// The lines of writeSection: strings as they are; numbers as their text (their raw bytes
// would put NULs into the list and cut the section short); others skipped.
std::wstring PackedLines(CScriptEngine& e, const CScriptValue& lines) {
    std::wstring packed;
    ForEachElement(lines.a, [&](uint64_t, CScriptValue& line) {
        if (line.tag != TagString && line.tag != TagInteger && line.tag != TagFloat) return;
        std::wstring text = line.tag == TagString ? WideText(line) : WideText(ToString(e, line));
        if (text.empty() || text.find(L'\0') != std::wstring::npos) return;
        packed += text;
        packed.push_back(L'\0');
    });
    packed.push_back(L'\0');
    return packed;
}

bool AllStrings(const CArgBlock& args, int count) {
    if (args.Count() < count) return false;
    for (int i = 0; i < count; ++i)
        if (!IsString(args[i]) || View(args[i]).find(u'\0') != std::u16string_view::npos) return false;
    return true;
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object INI]");
        return 1;
    }
    auto* ini = static_cast<IniData*>(self);
    if (!ini) return 0;
    const wchar_t* file = ini->path.c_str();
    std::wstring section = WideText(args[0]), key = WideText(args[1]);
    switch (MemberIndex(cls->classData, atom)) {
        case k_getInt:
            if (AllStrings(args, 2)) *result = MakeInt(int32_t(GetPrivateProfileIntW(section.c_str(), key.c_str(), 0, file)));
            return 1;
        case k_getString:
            if (AllStrings(args, 2))
                *result = FromWide(e, ReadGrowing([&](wchar_t* b, DWORD n) {
                    return GetPrivateProfileStringW(section.c_str(), key.c_str(), L"key not found", b, n, file);
                }, 1));
            return 1;
        case k_getSection:
            if (AllStrings(args, 1))
                *result = TextList(e, ReadGrowing([&](wchar_t* b, DWORD n) {
                    return GetPrivateProfileSectionW(section.c_str(), b, n, file);
                }, 2));
            return 1;
        case k_getSectionNames:
            *result = TextList(e, ReadGrowing([&](wchar_t* b, DWORD n) { return GetPrivateProfileSectionNamesW(b, n, file); }, 2));
            return 1;
        case k_writeSection:
            if (AllStrings(args, 1) && args[1].tag == TagArray)
                WritePrivateProfileSectionW(section.c_str(), PackedLines(e, args[1]).c_str(), file);
            return 1;
        case k_writeString:
            if (AllStrings(args, 3))
                WritePrivateProfileStringW(section.c_str(), key.c_str(), WideText(args[2]).c_str(), file);
            return 1;
        case k_deleteSection:
            if (args.Count() == 1 && AllStrings(args, 1)) WritePrivateProfileStringW(section.c_str(), nullptr, nullptr, file);
            return 1;
        case k_deleteKey:
            if (AllStrings(args, 2)) WritePrivateProfileStringW(section.c_str(), key.c_str(), nullptr, file);
            return 1;
        default: return 0;
    }
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    if (!IsString(args[0])) return;
    std::wstring path = WideText(args[0]);
    if (path.empty() || path.find(L'\0') != std::wstring::npos) return;
    if (IsRelative(path)) path = ProgramFolder() + path;
    DefineHostValue(e, result, cls, new IniData{path});
}

}  // namespace

void RegisterIni(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        INI_METHODS(AS_NAME)
#undef AS_NAME
    }, {&Method, nullptr, &Construct, nullptr, &ReleaseAs<IniData>}, {"Ini"});
}

}  // namespace vantor::hostlib
