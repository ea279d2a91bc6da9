// Inet.Ftp (global name _InetFtp_): an FTP client over the system's Internet client library.
// The connection settings are kept from construction; connect opens the session. Transfers
// copy in blocks and report the percentage done to onDownload / onUpload, which may stop them.
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/handler_call.h"
#include "hostlib/common/script_text.h"
#include "hostlib/net/net_classes.h"
#include "hostlib/streams/stream_file.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"
#include "runtime/member.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// The method and property names are listed once here, and both the enum below and the name list
// given to DefineHostClass expand from it, so an enum value equals the index MemberIndex returns.
// Method accepts indexes up to k_upload and Property accepts k_currentDir and above, so new names
// must keep methods before properties.
#define FTP_METHODS(X) X(connect) X(close) X(createDir) X(removeDir) X(deleteFile) X(rename) X(getFileInfo) X(list) X(download) X(upload)
#define FTP_PROPERTIES(X) X(currentDir) X(onDownload) X(onUpload)

enum Member {
#define AS_ENUM(name) k_##name,
    FTP_METHODS(AS_ENUM) FTP_PROPERTIES(AS_ENUM)
#undef AS_ENUM
};

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";
// Each transfer loop moves at most this many bytes per read and calls the progress handler once
// per block.
constexpr DWORD kBlock = 64 * 1024;
// FILETIME counts 100 ns ticks from a different epoch; UnixMs divides by 10000 to get milliseconds
// and then subtracts this value to shift to the Unix epoch.
constexpr int64_t kWindowsToUnixMs = 11644473600000LL;

// Holds the settings taken at construction plus the two open handles. Close releases the
// connection before the session and nulls both, so calling it again, or through the destructor,
// does nothing more.
struct FtpState {
    ~FtpState() { Close(); }
    void Close() {
        if (connection) InternetCloseHandle(connection);
        if (session) InternetCloseHandle(session);
        connection = session = nullptr;
    }

    std::string server;
    INTERNET_PORT port = INTERNET_DEFAULT_FTP_PORT;
    // An empty optional means the argument was not a string. Construct sets user and password only
    // as a pair, and likewise proxyUser and proxyPassword.
    std::optional<std::string> user, password, proxy, proxyUser, proxyPassword;
    bool passive = false;
    HINTERNET session = nullptr, connection = nullptr;
    // Property stores only function values here and turns anything else into undefined. Mark
    // traces both so the collector keeps them alive.
    CScriptValue onDownload = MakeUndefined(), onUpload = MakeUndefined();
};

struct FtpData {
    // Shared ownership lets Method hold the state for the length of a call even if a handler drops
    // the script object.
    std::shared_ptr<FtpState> state;
};

// Owns one Internet handle and closes it on destruction. A null handle is accepted and left alone.
class FileHandle {
public:
    explicit FileHandle(HINTERNET h) : h_(h) {}
    ~FileHandle() {
        if (h_) InternetCloseHandle(h_);
    }
    HINTERNET get() const { return h_; }

private:
    HINTERNET h_;
};

bool Connect(FtpState& s) {
    // Any earlier session is closed first, so connect can be called again to reconnect with the
    // same settings.
    s.Close();
    // With no proxy setting the system's configuration is used, "direct" in any case forces a
    // direct connection, and any other text is passed as the proxy name.
    DWORD access = !s.proxy ? INTERNET_OPEN_TYPE_PRECONFIG
                 : _stricmp(s.proxy->c_str(), "direct") == 0 ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY;
    s.session = InternetOpenA(kUserAgent, access, access == INTERNET_OPEN_TYPE_PROXY ? s.proxy->c_str() : nullptr,
                              nullptr, 0);
    if (!s.session) return false;
    // Proxy credentials are applied only when both are present.
    if (s.proxyUser && s.proxyPassword) {
        InternetSetOptionA(s.session, INTERNET_OPTION_PROXY_USERNAME, s.proxyUser->data(), DWORD(s.proxyUser->size()));
        InternetSetOptionA(s.session, INTERNET_OPTION_PROXY_PASSWORD, s.proxyPassword->data(), DWORD(s.proxyPassword->size()));
    }
    s.connection = InternetConnectA(s.session, s.server.c_str(), s.port, s.user ? s.user->c_str() : nullptr,
                                    s.password ? s.password->c_str() : nullptr, INTERNET_SERVICE_FTP,
                                    s.passive ? INTERNET_FLAG_PASSIVE : 0, 0);
    // If the server connection fails, the session is closed as well, so either both handles are
    // set or neither is.
    if (!s.connection) s.Close();
    return s.connection != nullptr;
}

int64_t UnixMs(const FILETIME& ft) {
    // Example: a tick count of 10000 is 1 ms before the epoch shift.
    uint64_t ticks = uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
    return int64_t(ticks / 10000) - kWindowsToUnixMs;
}

CScriptValue FileInfo(CScriptEngine& e, FtpState& s, const std::string& name) {
    WIN32_FIND_DATAA found{};
    // With no match the find handle is null and the result is null rather than an object.
    FileHandle find(FtpFindFirstFileA(s.connection, name.c_str(), &found, INTERNET_FLAG_RELOAD, 0));
    if (!find.get()) return MakeNull();
    CScriptValue info = MakeObjectValue(NewObject(e));
    // Rooted because Intern and SetMember can allocate and collect while the new object has no
    // other reference.
    CValueRoot root(e, &info);
    // The 64-bit size is assembled from the two 32-bit halves.
    SetMember(e, &info, Intern(e, "size"), MakeInt(int64_t(uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow)));
    SetMember(e, &info, Intern(e, "modifiedDate"), MakeInt(UnixMs(found.ftLastWriteTime)));
    return info;
}

CScriptValue List(CScriptEngine& e, FtpState& s) {
    // held[0] is the result, held[1] the file names and held[2] the folder names. All three are
    // rooted across the allocations in the loop.
    CScriptValue held[3] = {MakeObjectValue(NewObject(e)), NewArrayValue(e, 0), NewArrayValue(e, 0)};
    CValueRoot root(e, held, 3);
    WIN32_FIND_DATAA found{};
    FileHandle find(FtpFindFirstFileA(s.connection, "*", &found, INTERNET_FLAG_RELOAD, 0));
    int64_t counts[2] = {0, 0};
    // The first entry comes from FtpFindFirstFileA. The loop ends when InternetFindNextFileA
    // fails, and an empty or failed listing gives two empty arrays.
    for (bool more = find.get() != nullptr; more; more = InternetFindNextFileA(find.get(), &found)) {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        // folder selects both the array and its counter: a directory goes to held[2] at index
        // counts[1].
        int folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
        SetIndex(e, &held[1 + folder], MakeInt(counts[folder]++), FromNarrow(e, name));
    }
    SetMember(e, &held[0], Intern(e, "files"), held[1]);
    SetMember(e, &held[0], Intern(e, "folders"), held[2]);
    return held[0];
}

// The percentage done as the handlers get it: 100 for a transfer of unknown or no size.
bool Progress(CScriptEngine& e, const CScriptValue& handler, uint64_t done, uint64_t size) {
    // Without a function handler the transfer always continues.
    if (handler.tag != TagFunction) return true;
    // Example: 32768 of 65536 bytes gives 50. The min caps the value at 100 when more bytes arrive
    // than the server reported.
    uint64_t percent = size == 0 ? 100 : std::min<uint64_t>(100, done * 100 / size);
    CScriptValue result = MakeUndefined();
    // The transfer continues only if the call succeeds and the handler returns a truthy value, so
    // a handler that returns nothing stops it.
    return CallHandler(e, MakeUndefined(), handler, {FromNarrow(e, std::to_string(percent))}, &result) &&
           ToBoolean(result);
}

// Succeeds when the copy reached the end of the remote file without an error; the size the
// server reports is used only for the percentages and may be 0.
bool Download(CScriptEngine& e, FtpState& s, const CScriptValue& handler, const std::string& remote,
              std::u16string_view local) {
    FileHandle in(FtpOpenFileA(s.connection, remote.c_str(), GENERIC_READ, FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0));
    if (!in.get()) return false;
    DWORD high = 0;
    DWORD low = FtpGetFileSize(in.get(), &high);
    // INVALID_FILE_SIZE is also a legal low word, so the last error decides between a real size
    // and a failure. A failure gives 0, which makes every reported percentage 100.
    uint64_t size = low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR ? 0 : uint64_t(high) << 32 | low;
    // The local file is truncated on open and closed by the unique_ptr on every return. A failed
    // or stopped transfer leaves the bytes written so far.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(OpenStreamFile(local, "wb"), &std::fclose);
    if (!out) return false;
    std::vector<char> block(kBlock);
    uint64_t done = 0;
    for (;;) {
        DWORD n = 0;
        if (!InternetReadFile(in.get(), block.data(), kBlock, &n)) return false;
        // A successful read of zero bytes marks the end of the remote file.
        if (n == 0) return std::fflush(out.get()) == 0;
        if (std::fwrite(block.data(), 1, n, out.get()) != n) return false;
        done += n;
        if (!Progress(e, handler, done, size)) return false;
    }
}

bool Upload(CScriptEngine& e, FtpState& s, const CScriptValue& handler, const std::string& remote,
            std::u16string_view local) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(OpenStreamFile(local, "rb"), &std::fclose);
    if (!in) return false;
    // Measured before the transfer. A negative value is clamped to 0 for the percentages, and the
    // final check compares against this value unclamped.
    int64_t size = StreamLength(in.get());
    FileHandle out(FtpOpenFileA(s.connection, remote.c_str(), GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0));
    if (!out.get()) return false;
    std::vector<char> block(kBlock);
    uint64_t done = 0;
    for (size_t n; (n = std::fread(block.data(), 1, kBlock, in.get())) > 0;) {
        // InternetWriteFile may accept fewer bytes than offered, so the rest of the block is
        // retried. A zero-byte write counts as failure, which keeps the loop from spinning.
        for (size_t written = 0; written < n;) {
            DWORD w = 0;
            if (!InternetWriteFile(out.get(), block.data() + written, DWORD(n - written), &w) || w == 0) return false;
            written += w;
        }
        done += n;
        if (!Progress(e, handler, done, uint64_t(std::max<int64_t>(size, 0)))) return false;
    }
    // Success needs a clean end of the local read and a byte total equal to the measured length.
    return !std::ferror(in.get()) && int64_t(done) == size;
}

CScriptValue FtpMethod(CScriptEngine& e, FtpState& s, int member, const CArgBlock& args) {
    if (member == k_connect) return MakeBool(Connect(s));
    if (member == k_close) {
        s.Close();
        return MakeUndefined();
    }
    bool twoStrings = member == k_rename || member == k_download || member == k_upload;
    // Without a connection every operation fails before its arguments are read: getFileInfo gives
    // null, list gives undefined and the rest give false.
    if (!s.connection) return member == k_getFileInfo ? MakeNull() : member == k_list ? MakeUndefined() : MakeBool(false);
    if (member == k_list) return List(e, s);
    // The first argument must always be a string, and the second too for rename, download and
    // upload.
    if (!IsString(args[0]) || (twoStrings && !IsString(args[1])))
        return member == k_getFileInfo ? MakeNull() : MakeBool(false);
    std::string first = ToNarrow(args[0]);
    switch (member) {
        case k_createDir: return MakeBool(FtpCreateDirectoryA(s.connection, first.c_str()));
        case k_removeDir: return MakeBool(FtpRemoveDirectoryA(s.connection, first.c_str()));
        case k_deleteFile: return MakeBool(FtpDeleteFileA(s.connection, first.c_str()));
        case k_rename: return MakeBool(FtpRenameFileA(s.connection, first.c_str(), ToNarrow(args[1]).c_str()));
        case k_getFileInfo: return FileInfo(e, s, first);
        case k_download: {
            // The handler is copied and rooted so that setting onDownload during the transfer
            // cannot free the function being called.
            CScriptValue handler = s.onDownload;
            CValueRoot root(e, &handler);
            return MakeBool(Download(e, s, handler, first, View(args[1])));
        }
        // Only k_upload reaches here: Method rejects indexes past it, and every other method
        // returns above.
        default: {
            CScriptValue handler = s.onUpload;
            CValueRoot root(e, &handler);
            return MakeBool(Upload(e, s, handler, first, View(args[1])));
        }
    }
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Inet.Ftp]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    // Returning 0 reports the atom as not handled by this class, which covers unknown names and
    // property names alike.
    if (!self || member < 0 || member > k_upload) return 0;
    // Held for the call: a handler may drop the last reference to this object.
    std::shared_ptr<FtpState> state = static_cast<FtpData*>(self)->state;
    *result = FtpMethod(e, *state, member, args);
    return 1;
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    int member = MemberIndex(cls->classData, atom);
    // member < k_currentDir covers both the methods and an unknown name (-1).
    if (!self || member < k_currentDir) return 0;
    FtpState& s = *static_cast<FtpData*>(self)->state;
    if (member == k_currentDir) {
        if (set) {
            // A set without a connection, or with a non-string value, is ignored. A refused
            // directory change is not reported either.
            if (s.connection && IsString(*value)) FtpSetCurrentDirectoryA(s.connection, ToNarrow(*value).c_str());
            return 1;
        }
        char dir[MAX_PATH + 1] = {};
        // The size is passed in bytes and updated by the call.
        DWORD size = sizeof dir;
        *value = s.connection && FtpGetCurrentDirectoryA(s.connection, dir, &size) ? FromNarrow(e, dir) : FromNarrow(e, "");
        return 1;
    }
    CScriptValue& slot = member == k_onDownload ? s.onDownload : s.onUpload;
    if (!set) *value = slot;
    else slot = value->tag == TagFunction ? *value : MakeUndefined();
    return 1;
}

void Mark(CScriptEngine& e, CScriptClass*, void* data) {
    if (!data) return;
    MarkValue(e, static_cast<FtpData*>(data)->state->onDownload);
    MarkValue(e, static_cast<FtpData*>(data)->state->onUpload);
}

// Non-string values, including absent arguments, become nullopt.
std::optional<std::string> OptionalText(const CScriptValue& v) {
    if (!IsString(v)) return std::nullopt;
    return ToNarrow(v);
}

// The arguments are server, port, user, password, passive, proxy, proxyUser and proxyPassword. No
// network call is made here, and a non-string server leaves the result null.
void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock& args, CScriptValue* result) {
    *result = MakeNull();
    if (!IsString(args[0])) return;
    auto s = std::make_shared<FtpState>();
    s->server = ToNarrow(args[0]);
    // Both prefixes are six characters long, which is the length compared and erased.
    for (const char* prefix : {"ftp://", "ftp:\\\\"})
        if (_strnicmp(s->server.c_str(), prefix, 6) == 0) s->server.erase(0, 6);
    // A non-integer port leaves the default FTP port in place.
    if (args[1].tag == TagInteger) s->port = INTERNET_PORT(args[1].i);
    if (IsString(args[2]) && IsString(args[3])) {
        s->user = ToNarrow(args[2]);
        s->password = ToNarrow(args[3]);
    }
    s->passive = ToBoolean(args[4]);
    s->proxy = OptionalText(args[5]);
    if (IsString(args[6]) && IsString(args[7])) {
        s->proxyUser = ToNarrow(args[6]);
        s->proxyPassword = ToNarrow(args[7]);
    }
    DefineHostValue(e, result, cls, new FtpData{s});
}

}  // namespace

void RegisterInetFtp(CScriptEngine& e) {
    CScriptClass* cls = DefineHostClass(e, {
#define AS_NAME(name) #name,
        FTP_METHODS(AS_NAME) FTP_PROPERTIES(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, nullptr, &ReleaseAs<FtpData>}, {"_InetFtp_"});
    // Set after registration so that each instance's handlers are traced.
    cls->onMark = &Mark;
}

// Builds an instance with the constructor's argument order. The result is null if the class has
// not been registered or the server is not a string.
CScriptValue OpenFtp(CScriptEngine& e, const CArgBlock& args) {
    CScriptClass* cls = ClassByGlobalName(e, "_InetFtp_");
    CScriptValue result = MakeNull();
    if (cls) Construct(e, cls, args, &result);
    return result;
}

}  // namespace vantor::hostlib
