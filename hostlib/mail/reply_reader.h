// Reading SMTP and POP3 replies off a channel: every reply is read to its terminator, with a
// cap on its size, and bytes that arrive past a reply wait for the next read, so replies of
// any length never put the dialogue out of step.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "hostlib/net/tcp_connection.h"

namespace vantor::hostlib::mail {

// Replies longer than this end the dialogue as failed.
constexpr size_t kMaxReplyBytes = 1 << 20;

struct SmtpReply {
    int code = 0;
    std::string text;  // every line, CR LF included
};

enum class TransferEnd { kComplete, kFailed, kStopped };

class ReplyReader {
public:
    explicit ReplyReader(net::ByteChannel& channel) : channel_(channel) {}

    // An SMTP reply: lines up to the one whose fourth character is not "-". Nothing when the
    // channel fails or closes first or the reply exceeds the cap.
    std::optional<SmtpReply> SmtpReplyText();
    // One line with its CR LF.
    std::optional<std::string> Line();
    // A POP3 multi-line reply: the status line and, when it is "+OK", every line up to the
    // terminating "." line, all with CR LF.
    std::optional<std::string> MultiLine();
    // The data lines of a POP3 multi-line reply after its status line, with the leading dot of
    // stuffed lines removed, into out; progress(total stored) after each received chunk may stop
    // the transfer by returning false.
    TransferEnd DataLines(std::string& out, const std::function<bool(size_t)>& progress);

    bool ChannelFailed() const { return failed_; }

private:
    // Receives more bytes into pending_; false when the channel closed or failed.
    bool Fill();
    // Moves the whole lines of pending_ to out, unstuffed; true at the terminating line.
    bool StoreWholeLines(std::string& out);

    net::ByteChannel& channel_;
    std::string pending_;
    bool failed_ = false;
};

}  // namespace vantor::hostlib::mail
