/*
 * Buffers received bytes in pending_ and cuts replies out of it by line, so bytes beyond one reply
 * stay for the next call. Only Fill receives, and it records whether the last receive failed
 * rather than closed.
 */
#include "hostlib/mail/reply_reader.h"

#include <cstdlib>

namespace vantor::hostlib::mail {

namespace {

constexpr size_t kReceiveChunk = 512;

// "250 OK\r\n" is last because its fourth character is a space, and "250-X\r\n" is not; a line
// under six bytes, such as "250\r\n", always is.
bool IsLastSmtpLine(std::string_view line) { return line.size() < 4 + 2 || line[3] != '-'; }

}  // namespace

bool ReplyReader::Fill() {
    char buffer[kReceiveChunk];
    long n = channel_.Receive(buffer, sizeof buffer);
    if (n <= 0) {
        failed_ = n < 0;
        return false;
    }
    pending_.append(buffer, size_t(n));
    return true;
}

std::optional<std::string> ReplyReader::Line() {
    size_t searchFrom = 0;
    for (;;) {
        size_t end = pending_.find("\r\n", searchFrom);
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end + 2);
            pending_.erase(0, end + 2);
            return line;
        }
        if (pending_.size() > kMaxReplyBytes) return std::nullopt;
        // Resume the search one byte back, so a CR at the end of the old bytes pairs with an LF at
        // the start of the new ones.
        searchFrom = pending_.empty() ? 0 : pending_.size() - 1;
        if (!Fill()) return std::nullopt;
    }
}

std::optional<SmtpReply> ReplyReader::SmtpReplyText() {
    SmtpReply reply;
    for (;;) {
        std::optional<std::string> line = Line();
        if (!line) return std::nullopt;
        reply.text += *line;
        if (reply.text.size() > kMaxReplyBytes) return std::nullopt;
        if (IsLastSmtpLine(*line)) break;
    }
    // atoi stops at the first non-digit, so "250-..." gives 250 and a non-numeric reply gives 0.
    reply.code = std::atoi(reply.text.c_str());
    return reply;
}

std::optional<std::string> ReplyReader::MultiLine() {
    std::optional<std::string> status = Line();
    if (!status || status->rfind("+OK", 0) != 0) return status;
    std::string reply = *status;
    for (;;) {
        std::optional<std::string> line = Line();
        if (!line) return std::nullopt;
        reply += *line;
        if (*line == ".\r\n") return reply;
        if (reply.size() > kMaxReplyBytes) return std::nullopt;
    }
}

bool ReplyReader::StoreWholeLines(std::string& out) {
    size_t used = 0;
    for (size_t end; (end = pending_.find("\r\n", used)) != std::string::npos; used = end + 2) {
        std::string_view line(pending_.data() + used, end + 2 - used);
        // "..x\r\n.\r\nrest" stores ".x\r\n", returns true and leaves "rest" pending for the next
        // reply; a line still without its CR LF also stays pending.
        if (line == ".\r\n") {
            pending_.erase(0, end + 2);
            return true;
        }
        if (line.front() == '.') line.remove_prefix(1);
        out += line;
    }
    pending_.erase(0, used);
    return false;
}

TransferEnd ReplyReader::DataLines(std::string& out, const std::function<bool(size_t)>& progress) {
    // A line is stored once it is whole, so a dot or a terminator split across receives is
    // still seen at the start of its line. What arrived with the status line is the first
    // chunk.
    for (bool first = true;; first = false) {
        // The cap applies to pending_, that is to a line still without its CR LF; out grows with
        // the data.
        if (!first && (pending_.size() > kMaxReplyBytes || !Fill())) return TransferEnd::kFailed;
        bool ended = StoreWholeLines(out);
        // On the first pass, progress is called only if something was stored or the transfer
        // ended.
        if ((!first || ended || !out.empty()) && progress && !progress(out.size())) return TransferEnd::kStopped;
        if (ended) return TransferEnd::kComplete;
    }
}

}  // namespace vantor::hostlib::mail
