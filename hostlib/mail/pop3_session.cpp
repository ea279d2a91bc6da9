/*
 * Runs single POP3 commands through one ReplyReader, so bytes read past one reply wait for the
 * next command. Each command goes out through SendCommand and its reply through Accepted, which
 * reports a non-"+OK" reply as a reply and a channel error as an error; either way the caller gets
 * nothing or kFailed. Open must come first, since it consumes the server greeting.
 */
#include "hostlib/mail/pop3_session.h"

#include <cstdlib>

namespace vantor::hostlib::mail {

namespace {

bool IsOk(std::string_view reply) { return reply.rfind("+OK", 0) == 0; }

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// "number rest" of one listing line; nothing for a line that does not start with a number.
std::optional<std::pair<int64_t, std::string>> ListingLine(std::string_view line) {
    line = WithoutLineEnd(line);
    std::string text(line);
    char* end = nullptr;
    // strtoll needs a terminated string, hence the copy, and it skips leading blanks. "3 1205\r\n"
    // gives (3, "1205"), "3 a b" gives (3, "a"), and a number alone gives nothing.
    long long number = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return std::nullopt;
    std::string_view rest = std::string_view(text).substr(size_t(end - text.c_str()));
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::string value(rest.substr(0, rest.find(' ')));
    if (value.empty()) return std::nullopt;
    return std::make_pair(int64_t(number), value);
}

}  // namespace

bool Pop3Session::SendCommand(const std::string& command) {
    if (channel_.SendAll(command)) return true;
    report_(kReportError, channel_.ErrorText());
    return false;
}

bool Pop3Session::Accepted(const std::optional<std::string>& reply) {
    // A closed channel or an over-long reply fails without a report; only a channel error is
    // reported.
    if (!reply) {
        if (reader_.ChannelFailed()) report_(kReportError, channel_.ErrorText());
        return false;
    }
    if (IsOk(*reply)) return true;
    report_(kReportReply, *reply);
    return false;
}

bool Pop3Session::Open(const std::optional<std::pair<std::string, std::string>>& credentials) {
    // Only the greeting's arrival counts, not its status; PASS goes out only after USER is
    // accepted.
    std::optional<std::string> greeting = reader_.Line();
    if (!greeting) return false;
    if (!credentials) return true;
    return Simple("USER " + credentials->first + "\r\n") && Simple("PASS " + credentials->second + "\r\n");
}

std::optional<std::string> Pop3Session::Simple(const std::string& command) {
    if (!SendCommand(command)) return std::nullopt;
    std::optional<std::string> reply = reader_.Line();
    if (!Accepted(reply)) return std::nullopt;
    return reply;
}

std::optional<std::string> Pop3Session::StatusText(const std::string& command) {
    std::optional<std::string> reply = Simple(command);
    if (!reply) return std::nullopt;
    std::string_view text = WithoutLineEnd(*reply);
    // "+OK 2 320\r\n" gives "2 320"; a bare "+OK" gives an empty string.
    text.remove_prefix(std::min<size_t>(4, text.size()));
    return std::string(text);
}

std::optional<std::vector<std::pair<int64_t, std::string>>> Pop3Session::Listing(const std::string& command) {
    if (!SendCommand(command)) return std::nullopt;
    std::optional<std::string> reply = reader_.MultiLine();
    if (!Accepted(reply)) return std::nullopt;
    std::vector<std::pair<int64_t, std::string>> entries;
    // The status line is skipped; blank lines, the final "." and lines not starting with a number
    // are dropped.
    size_t lineStart = reply->find("\r\n") + 2;  // past the status line
    for (size_t lineEnd; (lineEnd = reply->find("\r\n", lineStart)) != std::string::npos; lineStart = lineEnd + 2) {
        std::string_view line(reply->data() + lineStart, lineEnd - lineStart);
        if (line.empty() || line == ".") continue;
        if (auto entry = ListingLine(line)) entries.push_back(std::move(*entry));
    }
    return entries;
}

TransferEnd Pop3Session::Transfer(const std::string& command, std::string& out) {
    if (!SendCommand(command)) return TransferEnd::kFailed;
    if (!Accepted(reader_.Line())) return TransferEnd::kFailed;
    // The listener's answer to each progress report decides whether the transfer goes on; with no
    // listener, DataLines gets no callback.
    auto progress = [this](size_t stored) { return report_(kReportProgress, std::to_string(stored)); };
    TransferEnd end = reader_.DataLines(out, report_.listening ? std::function<bool(size_t)>(progress) : nullptr);
    if (end == TransferEnd::kFailed && reader_.ChannelFailed()) report_(kReportError, channel_.ErrorText());
    return end;
}

std::optional<std::string> SingleListingValue(const std::string& reply) {
    std::string_view rest = WithoutLineEnd(reply);
    if (!IsOk(rest)) return std::nullopt;
    rest.remove_prefix(3);
    // "+OK 2 320\r\n" loses "+OK" and its spaces, leaving "2 320" for ListingLine, which yields
    // "320".
    std::optional<std::pair<int64_t, std::string>> entry = ListingLine(rest.substr(rest.find_first_not_of(' ') == std::string_view::npos ? rest.size() : rest.find_first_not_of(' ')));
    if (!entry) return std::nullopt;
    return entry->second;
}

}  // namespace vantor::hostlib::mail
