// Windows Sockets. The projector starts Windows Sockets at start-up; starting it here too
// (counted by the system) lets the classes work in any program that embeds them.
#include "hostlib/net/tcp_connection.h"

#include <winsock2.h>
#include <algorithm>
#include <ws2tcpip.h>

#include "port/code_page.h"

namespace vantor::hostlib::net {

namespace {

// Started once per process, separately from Socket's own start; the cached result means a failed
// start is not retried.
bool StartSockets() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// A name lookup comes first and its first IPv4 address is used; text the lookup rejects is then
// tried as a dotted address.
bool Resolve(const std::string& host, in_addr& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
        return true;
    }
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// These limits bound each blocking recv and send, but not connect.
void SetTimeouts(SOCKET s, int timeoutMs) {
    DWORD ms = DWORD(timeoutMs);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

}  // namespace

std::unique_ptr<TcpConnection> TcpConnection::Open(const std::string& host, uint16_t port, int timeoutMs) {
    if (!StartSockets()) return nullptr;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (!Resolve(host, peer.sin_addr)) return nullptr;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return nullptr;
    SetTimeouts(s, timeoutMs);
    if (connect(s, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        closesocket(s);
        return nullptr;
    }
    return std::unique_ptr<TcpConnection>(new TcpConnection(intptr_t(s)));
}

TcpConnection::~TcpConnection() { closesocket(SOCKET(socket_)); }

// Loops because send may take fewer bytes than offered, and each call offers at most 1 MiB, so a 3
// MiB string needs at least three calls. A result of 0 or less stops the loop and keeps the error
// for ErrorText.
bool TcpConnection::SendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        int chunk = int(std::min<size_t>(bytes.size(), 1 << 20));
        int n = send(SOCKET(socket_), bytes.data(), chunk, 0);
        if (n <= 0) {
            lastError_ = WSAGetLastError();
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// A result of 0 means the peer closed; a negative result, a timeout included, stores the error.
long TcpConnection::Receive(char* buffer, size_t capacity) {
    int n = recv(SOCKET(socket_), buffer, int(std::min<size_t>(capacity, 1 << 20)), 0);
    if (n < 0) lastError_ = WSAGetLastError();
    return n;
}

// The trailing CR and LF of the system text are removed; an unknown code gives an empty string
// because n is then 0.
std::string TcpConnection::ErrorText() const {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, DWORD(lastError_), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string message(reinterpret_cast<const char16_t*>(text ? text : L""), n);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r')) message.pop_back();
    return WideToAnsi(message);
}

std::string LocalHostName() {
    if (!StartSockets()) return "127.0.0.1";
    char name[256] = {};
    // One byte is held back so the name always ends in a zero; a failure or an empty name gives
    // the loopback address.
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) return name;
    return "127.0.0.1";
}

}  // namespace vantor::hostlib::net
