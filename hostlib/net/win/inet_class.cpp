// Inet: network utilities that run to completion inside one call, reporting progress to the
// instance's handlers: ping through the system's ICMP functions, the MX look-up over DNS,
// the configured DNS servers, the IP configuration, FTP objects, and HTTP downloads and header queries through the system's
// Internet client library (loaded on first use). Called on the class value they run without
// handlers.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wininet.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstdio>
#include <memory>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/handler_call.h"
#include "hostlib/common/script_text.h"
#include "hostlib/net/dns_mx.h"
#include "hostlib/net/net_classes.h"
#include "hostlib/net/win/dns_servers.h"
#include "hostlib/streams/stream_file.h"
#include "port/code_page.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"
#include "runtime/member.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// The member list is expanded once into the Member enum and once into the registered names, so
// each enum value is the index of its name. Methods are the indices up to k_getIPConfig, and
// properties are those after it.
#define INET_METHODS(X)                                                                                   \
    X(ping) X(isInetConnected) X(mxfind) X(getDNS) X(getUrl) X(getHttpFileSize) X(getHttpFileStatus)     \
    X(getHttpFileLastModifiedTime) X(getHttpFileHeader) X(openFtp) X(getIPConfig)
#define INET_PROPERTIES(X) X(onPinging) X(onGetUrl)

enum Member {
#define AS_ENUM(name) k_##name,
    INET_METHODS(AS_ENUM) INET_PROPERTIES(AS_ENUM)
#undef AS_ENUM
};

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";
constexpr DWORD kEchoTimeoutMs = 5000;
constexpr WORD kEchoBytes = 32;
constexpr uint8_t kEchoFill = 170;
// Size of each read while downloading; the handler hears the running total after each block.
constexpr DWORD kDownloadBlock = 64 * 1024;
// The host isInetConnected asks without one of its own; the environment may name another.
constexpr char kConnectivityHost[] = "www.example.com";
constexpr char kConnectivityHostVariable[] = "VANTOR_CONNECTIVITY_HOST";

struct InetHandlers {
    CScriptValue onPinging = MakeUndefined();
    CScriptValue onGetUrl = MakeUndefined();
};
// The handlers sit behind a shared_ptr so a call can keep them alive after the object itself is
// released.
struct InetData {
    std::shared_ptr<InetHandlers> handlers = std::make_shared<InetHandlers>();
};

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[512];
    int n = std::snprintf(text, sizeof text, format, args...);
    // snprintf returns the length it wanted. The clamp keeps a truncated text to the 511
    // characters actually written, and turns a negative result into an empty text.
    return std::string(text, size_t(std::clamp(n, 0, int(sizeof text) - 1)));
}

// Calls a handler as a plain function; the handler value is rooted for the call.
bool Report(CScriptEngine& e, const CScriptValue& handler, std::initializer_list<CScriptValue> args) {
    // With no function handler, the report counts as accepted. Otherwise the call must succeed and
    // its result must be truthy; GetUrl uses this to stop a download, while Ping ignores it.
    if (handler.tag != TagFunction) return true;
    CScriptValue result = MakeUndefined();
    return CallHandler(e, MakeUndefined(), handler, args, &result) && ToBoolean(result);
}

std::string SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    // When wininet.dll is loaded, its messages are searched so its Internet error codes get texts;
    // FROM_SYSTEM still covers ordinary system codes.
    HMODULE wininet = GetModuleHandleW(L"wininet.dll");
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 (wininet ? FORMAT_MESSAGE_FROM_HMODULE : 0),
                             wininet, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When formatting fails, n is 0 and the message is empty. Trailing line breaks are stripped
    // below.
    std::u16string message(reinterpret_cast<const char16_t*>(text ? text : L""), n);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r')) message.pop_back();
    return WideToAnsi(message);
}

// --- ping -----------------------------------------------------------------------------------

bool ResolveIPv4(const std::string& host, IN_ADDR& address) {
    // Winsock is started once, on the first resolve, and the outcome is kept for every later call.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return false;
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
        return true;
    }
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

struct IcmpFunctions {
    decltype(&IcmpCreateFile) create = nullptr;
    decltype(&IcmpSendEcho) send = nullptr;
    decltype(&IcmpCloseHandle) close = nullptr;
};

const IcmpFunctions* Icmp() {
    // The ICMP functions are looked up once: in icmp.dll first, then in iphlpapi.dll, taking the
    // first module that exports all three. When neither does, Icmp returns null.
    static const IcmpFunctions functions = [] {
        IcmpFunctions f;
        for (const wchar_t* name : {L"icmp.dll", L"iphlpapi.dll"}) {
            HMODULE module = LoadLibraryW(name);
            if (!module) continue;
            f.create = reinterpret_cast<decltype(f.create)>(reinterpret_cast<void*>(GetProcAddress(module, "IcmpCreateFile")));
            f.send = reinterpret_cast<decltype(f.send)>(reinterpret_cast<void*>(GetProcAddress(module, "IcmpSendEcho")));
            f.close = reinterpret_cast<decltype(f.close)>(reinterpret_cast<void*>(GetProcAddress(module, "IcmpCloseHandle")));
            if (f.create && f.send && f.close) return f;
        }
        return IcmpFunctions{};
    }();
    return functions.create ? &functions : nullptr;
}

// Echo requests to the host; the number of replies. handler may be undefined (no reports).
int64_t Ping(CScriptEngine& e, const std::string& host, int64_t count, const CScriptValue& handler) {
    // The handler receives kind, value and text. Kind 2 is a failure before pinging, 3 the header
    // line, 4 a reply with its round-trip time, 0 a time-out with value 1000, and 1 any other
    // failure.
    auto report = [&](int kind, int64_t value, const std::string& text) {
        Report(e, handler, {MakeInt(kind), MakeInt(value), FromNarrow(e, text)});
    };
    IN_ADDR address;
    if (!ResolveIPv4(host, address)) {
        report(2, 0, Format("Unkown host %s", host.c_str()));
        return 0;
    }
    const IcmpFunctions* icmp = Icmp();
    // A missing ICMP library is reported the same way as a failed create.
    HANDLE file = icmp ? icmp->create() : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        report(2, 0, "socket error");
        return 0;
    }
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    report(3, 0, Format("Pinging %s [%s]: with %d bytes of data:\n\n", host.c_str(), dotted, int(kEchoBytes)));
    uint8_t request[kEchoBytes];
    std::fill(std::begin(request), std::end(request), kEchoFill);
    // The reply record is 40 bytes on x64 (28 on 32-bit systems), then the echoed data and
    // room for an ICMP error.
    uint8_t reply[sizeof(ICMP_ECHO_REPLY) + kEchoBytes + 8 + 64];
    int64_t replies = 0;
    for (int64_t i = 0; i < count; ++i) {
        // Each echo waits up to kEchoTimeoutMs, and the same reply buffer is reused for every
        // request.
        DWORD n = icmp->send(file, address.S_un.S_addr, request, kEchoBytes, nullptr, reply, sizeof reply, kEchoTimeoutMs);
        const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply);
        if (n > 0 && echo->Status == IP_SUCCESS) {
            ++replies;
            // The address is in network order, so its bytes in memory print directly as the dotted
            // form.
            const uint8_t* from = reinterpret_cast<const uint8_t*>(&echo->Address);
            report(4, echo->RoundTripTime,
                   Format("Reply from %d.%d.%d.%d: bytes=%d time=%dms TTL=%d", from[0], from[1], from[2], from[3],
                          int(echo->DataSize), int(echo->RoundTripTime), int(echo->Options.Ttl)));
        } else if (n == 0 && GetLastError() == IP_REQ_TIMED_OUT) {
            report(0, 1000, "Request timed out");
        } else {
            report(1, 0, "Destination host unreachable");
        }
    }
    icmp->close(file);
    return replies;
}

// --- HTTP through the Internet client library ---------------------------------------------

class InternetHandle {
public:
    // Owns one Internet handle and closes it when destroyed; copying is deleted, so the handle is
    // closed only once.
    explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
    ~InternetHandle() {
        if (h_) InternetCloseHandle(h_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

std::string Canonical(const std::string& url) {
    // The first buffer allows three bytes per character plus 64. When it is too small, the call
    // leaves the needed size in size and is retried once with that. If the retry also fails, the
    // URL is used as given.
    DWORD size = DWORD(url.size() * 3 + 64);
    std::string out(size, '\0');
    if (!InternetCanonicalizeUrlA(url.c_str(), out.data(), &size, ICU_BROWSER_MODE)) {
        out.resize(size + 1);
        if (!InternetCanonicalizeUrlA(url.c_str(), out.data(), &size, ICU_BROWSER_MODE)) return url;
    }
    out.resize(size);
    return out;
}

HINTERNET OpenSession() { return InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0); }

bool GetUrl(CScriptEngine& e, const std::string& url, const std::u16string& path, const CScriptValue& handler) {
    // The session is declared before the resource, so the resource handle is destroyed and closed
    // first.
    InternetHandle session(OpenSession());
    InternetHandle resource(session ? InternetOpenUrlA(session.get(), Canonical(url).c_str(), nullptr, 0,
                                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                                    : nullptr);
    if (!resource) {
        // A failed session or open is reported as kind 0 with the system's text; the handler's
        // result is not consulted here.
        Report(e, handler, {MakeInt(0), FromNarrow(e, SystemErrorText(GetLastError()))});
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenStreamFile(path, "wb"), &std::fclose);
    // A file that cannot be created fails without a report.
    if (!file) return false;
    std::vector<char> block(kDownloadBlock);
    uint64_t total = 0;
    for (;;) {
        DWORD n = 0;
        if (!InternetReadFile(resource.get(), block.data(), kDownloadBlock, &n)) return false;
        // At the end of the data, the download succeeds only if the buffered writes reach the
        // file.
        if (n == 0) return std::fflush(file.get()) == 0;
        if (std::fwrite(block.data(), 1, n, file.get()) != n) return false;
        total += n;
        // Kind 1 reports the bytes written so far as decimal text. A handler returning a falsy
        // value aborts the download and leaves the partial file.
        if (handler.tag == TagFunction && !Report(e, handler, {MakeInt(1), FromNarrow(e, std::to_string(total))}))
            return false;
    }
}

// A GET request for the URL, sent, with the handles it needs; closed in reverse order.
struct HttpRequest {
    ~HttpRequest() {
        // Closes the request, then the connection, then the session, skipping any that were never
        // opened.
        for (HINTERNET h : {request, connection, session})
            if (h) InternetCloseHandle(h);
    }
    HINTERNET session = nullptr, connection = nullptr, request = nullptr;
};

// Null when the URL is not HTTP(S) or anything fails.
std::unique_ptr<HttpRequest> SendGet(const std::string& url) {
    std::string canonical = Canonical(url);
    char host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {}, path[INTERNET_MAX_PATH_LENGTH + 1] = {},
         extra[INTERNET_MAX_PATH_LENGTH + 1] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    // InternetCrackUrlA copies the host, path and extra parts into these fixed buffers, whose
    // sizes are passed in the length fields.
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    // An unparsable URL gives null.
    if (!InternetCrackUrlA(canonical.c_str(), 0, 0, &parts)) return nullptr;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return nullptr;
    auto r = std::make_unique<HttpRequest>();
    r->session = OpenSession();
    // Each early return destroys r, which closes whatever handles were opened so far.
    if (!r->session) return nullptr;
    r->connection = InternetConnectA(r->session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!r->connection) return nullptr;
    const char* accept[] = {"*/*", nullptr};
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                  (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
    // The object name is the path with any extra part appended, so a query such as "?x=1" travels
    // with the request.
    std::string object = std::string(path) + extra;
    r->request = HttpOpenRequestA(r->connection, "GET", object.c_str(), nullptr, nullptr, accept, flags, 0);
    // The request is sent with no extra headers or body, after which its response headers can be
    // queried.
    if (!r->request || !HttpSendRequestA(r->request, nullptr, 0, nullptr, 0)) return nullptr;
    return r;
}

// For HTTP_QUERY_CUSTOM, the buffer holds the header name on input and receives the value on
// output, so the name is copied back in before each attempt. A buffer that is too small gets the
// needed size from the first call and one more try.
std::optional<std::string> HeaderText(HINTERNET request, DWORD query, const std::string& name = {}) {
    std::string buffer = name;
    // The buffer is at least 20 bytes and leaves room for the name's terminator.
    buffer.resize(std::max<size_t>(20, name.size() + 1));
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD size = DWORD(buffer.size());
        if (!name.empty()) {
            std::copy(name.begin(), name.end(), buffer.begin());
            buffer[name.size()] = '\0';
        }
        if (HttpQueryInfoA(request, query, buffer.data(), &size, nullptr)) {
            // On success, size is the length written, without the terminator.
            buffer.resize(size);
            return buffer;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
        buffer.resize(size + 1);
    }
    return std::nullopt;
}

CScriptValue HttpQuery(CScriptEngine& e, int member, const CArgBlock& args) {
    // The failure values are null for a header, 0 for the last-modified time, and -1 for the size
    // and the status.
    CScriptValue failure = member == k_getHttpFileHeader ? MakeNull()
                         : member == k_getHttpFileLastModifiedTime ? MakeInt(0) : MakeInt(-1);
    if (!IsString(args[0]) || (member == k_getHttpFileHeader && !IsString(args[1]))) return failure;
    std::unique_ptr<HttpRequest> r = SendGet(ToNarrow(args[0]));
    if (!r) return failure;
    HINTERNET request = r->request;
    if (member == k_getHttpFileLastModifiedTime) {
        SYSTEMTIME time{};
        DWORD size = sizeof time;
        if (!HttpQueryInfoA(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &time, &size, nullptr))
            return failure;
        FILETIME ft;
        SystemTimeToFileTime(&time, &ft);
        uint64_t ticks = uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
        // FILETIME counts 100-nanosecond ticks since 1601. Dividing by 10,000 gives milliseconds,
        // and subtracting 11,644,473,600,000 moves the origin to the Unix epoch of 1970.
        return MakeInt(int64_t(ticks / 10000) - 11644473600000LL);
    }
    std::optional<std::string> text =
        member == k_getHttpFileHeader ? HeaderText(request, HTTP_QUERY_CUSTOM, ToNarrow(args[1]))
        : HeaderText(request, member == k_getHttpFileSize ? HTTP_QUERY_CONTENT_LENGTH : HTTP_QUERY_STATUS_CODE);
    if (!text) return failure;
    if (member == k_getHttpFileHeader) return FromNarrow(e, *text);
    // strtoll reads only the leading digits, so a value that does not start with a number gives 0.
    return MakeInt(std::strtoll(text->c_str(), nullptr, 10));
}

// --- the class -----------------------------------------------------------------------------

CScriptValue MxFind(CScriptEngine& e, const CArgBlock& args) {
    // Wrong arguments and a failed look-up both return this same empty array.
    CScriptValue array = NewArrayValue(e, 0);
    if (!IsString(args[0]) || !IsString(args[1])) return array;
    // The array is rooted before records are built, and each record stays rooted until it is
    // stored, so allocations made while filling the array cannot collect them.
    CValueRoot root(e, &array);
    // The second argument names the DNS server to ask, on the default port 53.
    std::vector<net::MxRecord> records = net::LookUpMx(ToNarrow(args[0]), ToNarrow(args[1]));
    for (size_t i = 0; i < records.size(); ++i) {
        CScriptValue record = MakeObjectValue(NewObject(e));
        CValueRoot recordRoot(e, &record);
        SetMember(e, &record, Intern(e, "name"), FromNarrow(e, records[i].name));
        SetMember(e, &record, Intern(e, "pref"), MakeInt(records[i].preference));
        SetIndex(e, &array, MakeInt(int64_t(i)), record);
    }
    return array;
}

CScriptValue StringArray(CScriptEngine& e, const std::vector<std::string>& texts) {
    CScriptValue array = NewArrayValue(e, 0);
    CValueRoot root(e, &array);
    for (size_t i = 0; i < texts.size(); ++i) SetIndex(e, &array, MakeInt(int64_t(i)), FromNarrow(e, texts[i]));
    return array;
}

std::string ConnectivityHost(const CScriptValue& given) {
    if (IsString(given)) return ToNarrow(given);
    char configured[256] = {};
    DWORD n = GetEnvironmentVariableA(kConnectivityHostVariable, configured, sizeof configured);
    // An unset, empty or too-long variable falls back to kConnectivityHost. When the buffer is too
    // small, GetEnvironmentVariableA returns the size it needs, which fails the n < size check.
    return n > 0 && n < sizeof configured ? std::string(configured, n) : kConnectivityHost;
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    // toString is answered before the member look-up, so it works on the class value and on
    // instances alike.
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Inet]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    // Indices past k_getIPConfig are the properties, which cannot be called.
    if (member < 0 || member > k_getIPConfig) return 0;
    // openFtp and getIPConfig make new objects and need no handlers.
    if (member == k_openFtp || member == k_getIPConfig) {
        *result = member == k_openFtp ? OpenFtp(e, args) : NewIpConfig(e);
        return 1;
    }
    // Held for the call: a handler may drop the last reference to this object.
    std::shared_ptr<InetHandlers> handlers = self ? static_cast<InetData*>(self)->handlers : std::make_shared<InetHandlers>();
    // Copies of the handlers are rooted for the call, so a handler replaced during it stays valid
    // for the call. On the class value, where self is null, both handlers are undefined.
    CScriptValue held[2] = {handlers->onPinging, handlers->onGetUrl};
    CValueRoot root(e, held, 2);
    switch (member) {
        case k_ping:
            *result = MakeInt(IsString(args[0]) && args[1].tag == TagInteger ? Ping(e, ToNarrow(args[0]), args[1].i, held[0]) : 0);
            break;
        // Sends four echoes with no handler; the host counts as connected when at least one is
        // answered.
        case k_isInetConnected: *result = MakeBool(Ping(e, ConnectivityHost(args[0]), 4, MakeUndefined()) > 0); break;
        case k_mxfind: *result = MxFind(e, args); break;
        case k_getDNS: *result = StringArray(e, net::ConfiguredDnsServers()); break;
        case k_getUrl:
            *result = MakeBool(IsString(args[0]) && IsString(args[1]) &&
                               GetUrl(e, ToNarrow(args[0]), std::u16string(View(args[1])), held[1]));
            break;
        // The remaining four members are the HTTP queries.
        default: *result = HttpQuery(e, member, args); break;
    }
    return 1;
}

int Property(CScriptEngine&, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    int member = MemberIndex(cls->classData, atom);
    // On the class value there is no handler to read or set.
    if (!self || (member != k_onPinging && member != k_onGetUrl)) return 0;
    InetHandlers& h = *static_cast<InetData*>(self)->handlers;
    CScriptValue& slot = member == k_onPinging ? h.onPinging : h.onGetUrl;
    if (!set) *value = slot;
    else if (value->tag == TagFunction) slot = *value;
    return 1;
}

void Mark(CScriptEngine& e, CScriptClass*, void* data) {
    if (!data) return;
    // Only the stored handlers are marked here; the copies held during a call are rooted
    // separately.
    MarkValue(e, static_cast<InetData*>(data)->handlers->onPinging);
    MarkValue(e, static_cast<InetData*>(data)->handlers->onGetUrl);
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock&, CScriptValue* result) {
    // Each instance gets its own InetData, freed through ReleaseAs<InetData>.
    DefineHostValue(e, result, cls, new InetData);
}

}  // namespace

void RegisterInet(CScriptEngine& e) {
    CScriptClass* cls = DefineHostClass(e, {
#define AS_NAME(name) #name,
        INET_METHODS(AS_NAME) INET_PROPERTIES(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, nullptr, &ReleaseAs<InetData>}, {"Inet"});
    // Mark keeps the stored handlers alive while the instance lives.
    cls->onMark = &Mark;
}

}  // namespace vantor::hostlib
