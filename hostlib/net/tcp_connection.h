// A blocking TCP connection for the protocol clients that run a whole dialogue inside one
// script call (SMTP, POP3, the DNS look-up): connect with time-outs, send everything, receive
// what is there. The stream interface lets protocol code run over anything that delivers
// bytes, a fuzzer's input included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantor::hostlib::net {

class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    // False when not every byte could be sent.
    virtual bool SendAll(std::string_view bytes) = 0;
    // Bytes received (at most capacity), 0 when the peer closed, -1 on an error or time-out.
    virtual long Receive(char* buffer, size_t capacity) = 0;
    // The system's description of the last failure.
    virtual std::string ErrorText() const = 0;
};

class TcpConnection : public ByteChannel {
public:
    ~TcpConnection() override;
    // Resolves host (a name first, then a dotted address), connects, and sets send and receive
    // time-outs; null on any failure.
    static std::unique_ptr<TcpConnection> Open(const std::string& host, uint16_t port, int timeoutMs);

    bool SendAll(std::string_view bytes) override;
    long Receive(char* buffer, size_t capacity) override;
    std::string ErrorText() const override;

private:
    explicit TcpConnection(intptr_t socket) : socket_(socket) {}
    intptr_t socket_;
    int lastError_ = 0;
};

// The machine's host name, or the dotted address of "localhost" when it has none.
std::string LocalHostName();

}  // namespace vantor::hostlib::net
