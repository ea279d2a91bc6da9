// Socket: one non-blocking IPv4 socket whose readiness notifications arrive on the
// user-interface thread through the socket window and run the object's handlers. Data goes
// out of a StringStream's read position and comes into its write position.
//
// The state lives behind a shared pointer that each handler call holds, so a handler that
// closes or deletes its own socket does not pull the state from under the call.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>

#include "hostlib/common/byte_buffer.h"
#include "hostlib/common/class_glue.h"
#include "hostlib/common/handler_call.h"
#include "hostlib/common/script_text.h"
#include "hostlib/net/net_classes.h"
#include "hostlib/net/win/socket_window.h"
#include "runtime/classes/class_util.h"
#include "runtime/heap.h"
#include "runtime/member.h"

namespace vantor::hostlib {

using namespace nerva;

namespace {

// Method relies on this order: create through close come first and htonl to ntohs close the list,
// so member > k_ntohs marks a property and member >= k_htonl a byte-order call that needs no
// socket.
#define SOCKET_METHODS(X)                                                                                 \
    X(create) X(bind) X(listen) X(accept) X(connect) X(asyncSelect) X(send) X(sendTo) X(receive)         \
    X(receiveFrom) X(getPeerName) X(getSockName) X(getSockOpt) X(setSockOpt) X(ioctl) X(shutDown) X(close) \
    X(htonl) X(htons) X(ntohl) X(ntohs)
// After error, the handler properties must keep the order of kSlotEvents, because Property maps
// onAccept through onOOBData to handler slots 0 to 5 by subtracting k_onAccept.
#define SOCKET_PROPERTIES(X) X(error) X(onAccept) X(onClose) X(onConnect) X(onSend) X(onReceive) X(onOOBData)

// RegisterSocket builds its name list from the same two macros, so each registered name and its
// index here match one for one.
enum Member {
#define AS_ENUM(name) k_##name,
    SOCKET_METHODS(AS_ENUM) SOCKET_PROPERTIES(AS_ENUM)
#undef AS_ENUM
};

constexpr int kHandlerCount = 6;
// The event bit of each handler slot, in slot order.
constexpr int kSlotEvents[kHandlerCount] = {FD_ACCEPT, FD_CLOSE, FD_CONNECT, FD_WRITE, FD_READ, FD_OOB};
// The event mask create uses when its third argument is not an integer.
constexpr long kAllEvents = 63;
// One receive takes at most this much, whatever length the script asks for.
constexpr int64_t kMaxReceive = 1 << 20;

// Owned through the script object's SocketData; the socket window's listener holds only a weak
// reference, so the state ends when the object is released.
struct SocketState {
    ~SocketState() { Close(); }
    // Close can run any number of times, because INVALID_SOCKET marks a closed state. The listener
    // is dropped before closing, so notifications still queued for the handle find no listener.
    void Close() {
        if (socket == INVALID_SOCKET) return;
        net::ForgetSocket(socket);
        closesocket(socket);
        socket = INVALID_SOCKET;
    }

    CScriptEngine* engine = nullptr;
    SOCKET socket = INVALID_SOCKET;
    long events = 0;
    // Slots in kSlotEvents order; each holds either its initial value or a function, since
    // Property ignores any other value.
    CScriptValue handlers[kHandlerCount] = {};
    // The owning script object, given to CallHandler with each handler and kept alive by Mark.
    CScriptValue self = MakeUndefined();
};

struct SocketData {
    std::shared_ptr<SocketState> state;
};

// WSAStartup runs once per process and its result is cached, so a failed start is not retried and
// every later create fails.
bool StartSockets() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Any value that is not an integer, including a missing argument, gives the fallback.
int64_t IntArg(const CScriptValue& v, int64_t fallback) { return v.tag == TagInteger ? v.i : fallback; }

void Dispatch(const std::weak_ptr<SocketState>& weak, int event, int error) {
    std::shared_ptr<SocketState> state = weak.lock();
    if (!state) return;
    for (int slot = 0; slot < kHandlerCount; ++slot) {
        if (kSlotEvents[slot] != event) continue;
        // The handler is copied to a local, so a handler that reassigns its own slot does not
        // change the value being called.
        CScriptValue handler = state->handlers[slot];
        CallHandler(*state->engine, state->self, handler, {MakeInt(error)});
    }
}

// The mask is recorded so Accept can give it to accepted sockets. WSAAsyncSelect replaces any
// earlier mask for the socket, so each call sets the whole mask: asyncSelect($FD_READ) stops
// connect and close notifications.
bool Watch(const std::shared_ptr<SocketState>& state, long events) {
    state->events = events;
    std::weak_ptr<SocketState> weak = state;
    return net::WatchSocket(state->socket, events, [weak](int event, int error) { Dispatch(weak, event, error); });
}

// The port is cut to 16 bits, so 65537 becomes 1. An undefined address means any local address;
// dotted text is taken as written; other text goes through a name lookup that takes the first IPv4
// address, and false means the lookup failed.
bool FillAddress(CScriptEngine& e, const CScriptValue& address, int64_t port, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(uint16_t(port));
    if (address.tag == TagUndefined) {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    std::string host = ToNarrow(ToString(e, address));
    if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    out.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// The port is turned back to host order; length is set only for receiveFrom.
CScriptValue EndpointObject(CScriptEngine& e, const sockaddr_in& address, const CScriptValue* length = nullptr) {
    CScriptValue object = MakeObjectValue(NewObject(e));
    CValueRoot root(e, &object);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    SetMember(e, &object, Intern(e, "address"), FromNarrow(e, text));
    SetMember(e, &object, Intern(e, "port"), MakeInt(ntohs(address.sin_port)));
    if (length) SetMember(e, &object, Intern(e, "length"), *length);
    return object;
}

// The object owns the state through SocketData, and state->self points back at the object so
// handlers receive it.
CScriptValue NewSocketValue(CScriptEngine& e, CScriptClass* cls, SOCKET socket) {
    auto state = std::make_shared<SocketState>();
    state->engine = &e;
    state->socket = socket;
    CScriptValue v;
    DefineHostValue(e, &v, cls, new SocketData{state});
    state->self = v;
    return v;
}

// The arguments are port, type (2 for datagram, anything else for stream), event mask and address.
// Any earlier socket is closed first, so a second create drops the old handle and its listener. A
// failed bind returns false with the new socket left in the state.
bool Create(CScriptEngine& e, const std::shared_ptr<SocketState>& s, const CArgBlock& args) {
    if (!StartSockets()) return false;
    s->Close();
    int type = IntArg(args[1], 1) == 2 ? SOCK_DGRAM : SOCK_STREAM;
    s->socket = socket(AF_INET, type, 0);
    if (s->socket == INVALID_SOCKET) return false;
    sockaddr_in local;
    if (!FillAddress(e, args[3], IntArg(args[0], 0), local) ||
        bind(s->socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return false;
    return Watch(s, long(IntArg(args[2], kAllEvents)));
}

// Returns undefined when no connection is waiting. Otherwise the result is a new Socket of the
// same class, with its own state and empty handlers.
CScriptValue Accept(CScriptEngine& e, CScriptClass* cls, const std::shared_ptr<SocketState>& s) {
    SOCKET accepted = accept(s->socket, nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return MakeUndefined();
    CScriptValue v = NewSocketValue(e, cls, accepted);
    // The accepted socket shares the listening socket's notification set.
    Watch(static_cast<SocketData*>(v.h->data)->state, s->events);
    return v;
}

// send takes (buffer, count, flags); sendTo takes (buffer, count, port, address, flags). Only
// unread bytes go out: with 100 asked and 40 unread, n is 40, and if 25 are sent the read position
// moves by 25 and 25 is returned. Bad arguments give 0; a failed send or an unusable sendTo
// address gives -1.
int64_t Send(CScriptEngine& e, SocketState& s, bool to, const CArgBlock& args) {
    if (!IsByteBuffer(args[0]) || args[1].tag != TagInteger || args[1].i <= 0) return 0;
    std::span<const uint8_t> unread = ByteBufferUnread(args[0]);
    int n = int(std::min<int64_t>({args[1].i, int64_t(unread.size()), INT32_MAX}));
    if (n == 0) return 0;
    int sent;
    if (to) {
        sockaddr_in peer;
        if (args[3].tag != TagString || !FillAddress(e, args[3], IntArg(args[2], 0), peer)) return -1;
        sent = sendto(s.socket, reinterpret_cast<const char*>(unread.data()), n, int(IntArg(args[4], 0)),
                      reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    } else {
        sent = send(s.socket, reinterpret_cast<const char*>(unread.data()), n, int(IntArg(args[2], 0)));
    }
    if (sent == SOCKET_ERROR) return -1;
    AdvanceByteBufferRead(args[0], size_t(sent));
    return sent;
}

CScriptValue Receive(CScriptEngine& e, SocketState& s, bool from, const CArgBlock& args) {
    if (!IsByteBuffer(args[0]) || args[1].tag != TagInteger) return from ? MakeNull() : MakeInt(0);
    // The requested length is clamped: 0 becomes 1 and 5000000 becomes 1048576.
    std::vector<char> buffer(size_t(std::clamp<int64_t>(args[1].i, 1, kMaxReceive)));
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    int flags = int(IntArg(args[2], 0));
    int n = from ? recvfrom(s.socket, buffer.data(), int(buffer.size()), flags, reinterpret_cast<sockaddr*>(&peer), &peerLength)
                 : recv(s.socket, buffer.data(), int(buffer.size()), flags);
    if (n > 0) AppendToByteBuffer(args[0], {reinterpret_cast<const uint8_t*>(buffer.data()), size_t(n)});
    if (!from) return MakeInt(n);
    CScriptValue length = MakeInt(n);
    return EndpointObject(e, peer, &length);
}

CScriptValue Endpoint(CScriptEngine& e, SocketState& s, bool peer) {
    sockaddr_in address{};
    int length = sizeof address;
    int r = peer ? getpeername(s.socket, reinterpret_cast<sockaddr*>(&address), &length)
                 : getsockname(s.socket, reinterpret_cast<sockaddr*>(&address), &length);
    // Null when the call fails, for example getPeerName on an unconnected socket.
    return r == 0 ? EndpointObject(e, address) : MakeNull();
}

// Only the low 32 or 16 bits are used; on a little-endian host htons(4660) gives 13330.
CScriptValue ByteOrder(int member, const CScriptValue& v) {
    if (v.tag != TagInteger) return MakeUndefined();
    switch (member) {
        case k_htonl: return MakeInt(int64_t(htonl(uint32_t(v.u))));
        case k_ntohl: return MakeInt(int64_t(ntohl(uint32_t(v.u))));
        case k_htons: return MakeInt(int64_t(htons(uint16_t(v.u))));
        default: return MakeInt(int64_t(ntohs(uint16_t(v.u))));
    }
}

CScriptValue SocketMethod(CScriptEngine& e, CScriptClass* cls, const std::shared_ptr<SocketState>& s, int member,
                          const CArgBlock& args) {
    // The handle is read once here; create works on s directly because it replaces the handle.
    SOCKET h = s->socket;
    switch (member) {
        case k_create: return MakeBool(Create(e, s, args));
        case k_bind: {
            sockaddr_in local;
            return MakeBool(FillAddress(e, args[1], IntArg(args[0], 0), local) &&
                            bind(h, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0);
        }
        // The backlog is 5 unless an integer is given.
        case k_listen: return MakeBool(listen(h, int(IntArg(args[0], 5))) == 0);
        case k_accept: return Accept(e, cls, s);
        // Once WSAAsyncSelect has run, the socket is non-blocking, so connect usually reports
        // false with WSAEWOULDBLOCK and the outcome arrives through onConnect.
        case k_connect: {
            sockaddr_in peer;
            if (args[0].tag != TagString || args[0].s->length == 0) return MakeBool(false);
            return MakeBool(FillAddress(e, args[0], IntArg(args[1], 0), peer) &&
                            connect(h, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0);
        }
        case k_asyncSelect:
            // A mask that is not an integer leaves the watch unchanged and still reports true.
            if (args[0].tag != TagInteger) return MakeBool(true);
            return MakeBool(h != INVALID_SOCKET && Watch(s, long(args[0].i)));
        case k_send: return MakeInt(Send(e, *s, false, args));
        case k_sendTo: return MakeInt(Send(e, *s, true, args));
        case k_receive: return Receive(e, *s, false, args);
        case k_receiveFrom: return Receive(e, *s, true, args);
        case k_getPeerName: return Endpoint(e, *s, true);
        case k_getSockName: return Endpoint(e, *s, false);
        // The option comes first and the level second, defaulting to 65535; a failed call and a
        // stored value of 0 both give 0.
        case k_getSockOpt: {
            int value = 0, length = sizeof value;
            if (args[0].tag != TagInteger ||
                getsockopt(h, int(IntArg(args[1], 65535)), int(args[0].i), reinterpret_cast<char*>(&value), &length) != 0)
                return MakeInt(0);
            return MakeInt(value);
        }
        case k_setSockOpt: {
            int value = int(IntArg(args[1], 0));
            return MakeBool(args[0].tag == TagInteger &&
                            setsockopt(h, int(IntArg(args[2], 65535)), int(args[0].i), reinterpret_cast<char*>(&value),
                                       sizeof value) == 0);
        }
        // Returns the argument as ioctlsocket left it, which for a query such as FIONREAD holds
        // the answer.
        case k_ioctl: {
            u_long argument = u_long(IntArg(args[1], 0));
            if (args[0].tag != TagInteger) return MakeInt(0);
            ioctlsocket(h, long(args[0].i), &argument);
            return MakeInt(int64_t(argument));
        }
        // Without an integer argument, the how value is 1.
        case k_shutDown: return MakeBool(shutdown(h, int(IntArg(args[0], 1))) == 0);
        // After close the object stays usable, and create can open a new socket in it.
        case k_close: s->Close(); return MakeUndefined();
        default: return ByteOrder(member, args[0]);
    }
}

// 0 tells the caller the atom is no method handled here; the byte-order methods work even without
// a socket state.
int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Socket]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    if (member < 0 || member > k_ntohs) return 0;
    if (member >= k_htonl) {
        *result = ByteOrder(member, args[0]);
        return 1;
    }
    if (!self) return 0;
    // This copy of the shared pointer keeps the state alive for the whole call, even if the method
    // or a handler it triggers closes or drops the socket.
    std::shared_ptr<SocketState> state = static_cast<SocketData*>(self)->state;
    *result = SocketMethod(e, cls, state, member, args);
    return 1;
}

// Reading error gives WSAGetLastError of the calling thread, so it reflects the last Winsock call
// made on that thread; a set is accepted and ignored. Setting a handler to anything other than a
// function keeps the old handler.
int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    (void)e;
    int member = MemberIndex(cls->classData, atom);
    if (member == k_error) {
        if (!set) *value = MakeInt(WSAGetLastError());
        return 1;
    }
    if (!self || member < k_onAccept) return 0;
    CScriptValue& slot = static_cast<SocketData*>(self)->state->handlers[member - k_onAccept];
    if (set) {
        if (value->tag == TagFunction) slot = *value;
    } else {
        *value = slot;
    }
    return 1;
}

// Marking the handlers and self keeps them alive as long as the object holds them.
void Mark(CScriptEngine& e, CScriptClass*, void* data) {
    if (!data) return;
    SocketState& s = *static_cast<SocketData*>(data)->state;
    for (const CScriptValue& handler : s.handlers) MarkValue(e, handler);
    MarkValue(e, s.self);
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock&, CScriptValue* result) {
    *result = NewSocketValue(e, cls, INVALID_SOCKET);
}

}  // namespace

void RegisterSocket(CScriptEngine& e) {
    CScriptClass* cls = DefineHostClass(e, {
#define AS_NAME(name) #name,
        SOCKET_METHODS(AS_NAME) SOCKET_PROPERTIES(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, &CallAsConstructor, &ReleaseAs<SocketData>}, {"Socket"});
    cls->onMark = &Mark;
    const std::pair<const char*, int> constants[] = {
        {"$FD_READ", FD_READ},       {"$FD_WRITE", FD_WRITE}, {"$FD_OOB", FD_OOB},
        {"$FD_ACCEPT", FD_ACCEPT},   {"$FD_CONNECT", FD_CONNECT}, {"$FD_CLOSE", FD_CLOSE},
        {"$SOCK_STREAM", SOCK_STREAM}, {"$SOCK_DGRAM", SOCK_DGRAM},
    };
    // Each constant becomes a global named with a $ prefix, for example $FD_READ.
    for (const auto& [name, value] : constants) GlobalSlot(e, Intern(e, name)) = MakeInt(value);
}

}  // namespace vantor::hostlib
