// POSIX sockets.
#include "hostlib/net/tcp_connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace vantor::hostlib::net {

namespace {

// Looks the host up for IPv4 stream use and takes the first address found. Only when that fails is
// the text read as a dotted address.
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

void SetTimeouts(int fd, int timeoutMs) {
    // Splits the milliseconds into seconds and microseconds: 10,500 ms becomes 10 s and 500,000
    // microseconds.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

std::unique_ptr<TcpConnection> TcpConnection::Open(const std::string& host, uint16_t port, int timeoutMs) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (!Resolve(host, peer.sin_addr)) return nullptr;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return nullptr;
    SetTimeouts(fd, timeoutMs);
    // When connect fails, the descriptor is closed here, because no TcpConnection owns it yet.
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<TcpConnection>(new TcpConnection(fd));
}

// The connection owns the descriptor and closes it once, when it is destroyed.
TcpConnection::~TcpConnection() { close(int(socket_)); }

bool TcpConnection::SendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of raising SIGPIPE. A partial
        // send leaves the rest for the next pass.
        ssize_t n = send(int(socket_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // An interrupted send is retried. A zero return, like an error, ends with false and keeps
        // errno for ErrorText.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lastError_ = errno;
            return false;
        }
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

long TcpConnection::Receive(char* buffer, size_t capacity) {
    for (;;) {
        ssize_t n = recv(int(socket_), buffer, capacity, 0);
        // Only an interrupted receive is retried. A 0 (peer closed) and a time-out error go back
        // to the caller, with errno kept for ErrorText.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) lastError_ = errno;
        return long(n);
    }
}

std::string TcpConnection::ErrorText() const { return std::strerror(lastError_); }

std::string LocalHostName() {
    char name[256] = {};
    // One byte is held back and the buffer is zeroed, so the name stays terminated even when
    // gethostname truncates it.
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) return name;
    return "127.0.0.1";
}

}  // namespace vantor::hostlib::net
