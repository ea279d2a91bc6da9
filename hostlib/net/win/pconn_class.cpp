// PConn: a named meeting point between two projectors running on one machine. `listen`
// publishes this projector's main window in a named shared section; `send` finds the window of
// the projector that listens under a name and asks it, with a WM_COPYDATA call block, to run
// one of its global script functions, and reads the function's result back.
//
// The answer comes back through a mapping private to each request. The listening projector
// writes its answer at the start of whatever mapping the block names; were that the shared
// section, the answer would overwrite the window published in its first bytes and every later
// request to that name would go astray.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "hostlib/common/class_glue.h"
#include "hostlib/host_context.h"
#include "hostlib/net/call_block.h"
#include "hostlib/net/net_classes.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"
#include "runtime/member.h"
#include "runtime/object.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

enum Member { k_listen, k_send };

constexpr DWORD kSectionBytes = 65536;
// A listener that does not answer within this time, or whose thread has stopped taking
// messages, ends the request as if nobody listened.
constexpr UINT kAnswerTimeoutMs = 60000;
// Where a listener of the older layout puts its answer: after the window it published.
constexpr size_t kOlderAnswerOffset = 4;

class CSharedView {
public:
    CSharedView(HANDLE section, DWORD access) : view_(section ? MapViewOfFile(section, access, 0, 0, 0) : nullptr) {}
    ~CSharedView() {
        if (view_) UnmapViewOfFile(view_);
    }
    CSharedView(const CSharedView&) = delete;
    CSharedView& operator=(const CSharedView&) = delete;
    uint8_t* Bytes() const { return static_cast<uint8_t*>(view_); }

private:
    void* view_;
};

class CScopedHandle {
public:
    explicit CScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~CScopedHandle() { Reset(); }
    CScopedHandle(const CScopedHandle&) = delete;
    CScopedHandle& operator=(const CScopedHandle&) = delete;
    HANDLE Get() const { return handle_; }
    HANDLE Release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void Reset(HANDLE handle = nullptr) {
        if (handle_) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_;
};

struct PConnData {
    CScopedHandle section;
};

HANDLE CreateSection(const std::string& name) {
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSectionBytes, name.c_str());
}

bool Listen(PConnData& data, const std::string& name) {
    IHostContext* host = HostContext();
    if (!host || !host->MainWindow()) return false;
    CScopedHandle section(CreateSection(name));
    CSharedView view(section.Get(), FILE_MAP_WRITE);
    if (!view.Bytes()) return false;
    // Window handles keep their meaning in 32 bits, so every projector reads the same four bytes.
    uint32_t window = uint32_t(host->MainWindow());
    std::memcpy(view.Bytes(), &window, sizeof window);
    data.section.Reset(section.Release());
    return true;
}

std::optional<HWND> ListenerWindow(const std::string& name) {
    CScopedHandle section(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
    CSharedView view(section.Get(), FILE_MAP_READ);
    if (!view.Bytes()) return std::nullopt;
    uint32_t window = 0;
    std::memcpy(&window, view.Bytes(), sizeof window);
    HWND handle = reinterpret_cast<HWND>(uintptr_t(window));
    if (!window || !IsWindow(handle)) return std::nullopt;
    return handle;
}

// The items of a comma-separated list; empty items (runs of commas, commas at either end) are
// left out.
std::vector<std::string> SplitArguments(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

std::string PrivateAnswerName() {
    static std::atomic<unsigned> counter{0};
    return "VantorPConnAnswer." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++counter);
}

std::optional<std::string> Send(const std::string& name, const std::string& function, const std::string& arguments) {
    std::optional<HWND> listener = ListenerWindow(name);
    if (!listener) return std::nullopt;
    std::string answerName = PrivateAnswerName();
    CScopedHandle answer(CreateSection(answerName));
    CSharedView view(answer.Get(), FILE_MAP_READ);
    if (!view.Bytes()) return std::nullopt;

    std::vector<uint8_t> block = MakeCallBlock({answerName, function, SplitArguments(arguments)});
    COPYDATASTRUCT data{0, DWORD(block.size()), block.data()};
    IHostContext* host = HostContext();
    WPARAM sender = host ? WPARAM(host->MainWindow()) : 0;
    DWORD_PTR code = 0;
    if (!SendMessageTimeoutW(*listener, WM_COPYDATA, sender, LPARAM(&data), SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &code))
        return std::nullopt;
    long long result = static_cast<long long>(static_cast<LRESULT>(code));
    if (std::optional<std::string> text = ReadAnswer(view.Bytes(), kSectionBytes, result)) return text;
    return ReadAnswer(view.Bytes() + kOlderAnswerOffset, kSectionBytes - kOlderAnswerOffset, result);
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[PConn Object]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    if (member < 0 || !self) return 0;
    auto& data = *static_cast<PConnData*>(self);
    if (member == k_listen) {
        *result = MakeBool(args.Count() > 0 && Listen(data, ToNarrow(ToString(e, args[0]))));
        return 1;
    }
    if (args[0].tag != TagString || args[1].tag != TagString) return 1;
    std::string list = args[2].tag == TagString ? ToNarrow(args[2]) : std::string();
    if (std::optional<std::string> answer = Send(ToNarrow(args[0]), ToNarrow(args[1]), list))
        *result = FromNarrow(e, *answer);
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock&, CScriptValue* result) {
    DefineHostValue(e, result, cls, new PConnData);
}

// Called as a function, PConn gives an object without a section and without methods.
void CallWithoutData(CScriptEngine& e, CScriptClass* cls, void*, CScriptValue* result, const CArgBlock&) {
    DefineHostValue(e, result, cls, nullptr);
}

}  // namespace

void RegisterPConn(CScriptEngine& e) {
    DefineHostClass(e, {"listen", "send"}, {&Method, nullptr, &Construct, &CallWithoutData, &ReleaseAs<PConnData>},
                    {"PConn"});
}

}  // namespace vantor::hostlib
