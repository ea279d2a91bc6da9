// POP3 commands one by one over an open connection, as RecvMail exposes them. Every reply is
// read to its end; one that does not start with "+OK" is reported and counts as failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostlib/mail/mail_report.h"
#include "hostlib/mail/reply_reader.h"

namespace vantor::hostlib::mail {

class Pop3Session {
public:
    Pop3Session(net::ByteChannel& channel, const MailReporter& report)
        : channel_(channel), reader_(channel), report_(report) {}

    // The greeting, then USER and PASS when credentials are given.
    bool Open(const std::optional<std::pair<std::string, std::string>>& credentials);

    // The "+OK" reply line of the command, CR LF included; nothing on failure.
    std::optional<std::string> Simple(const std::string& command);
    // The reply text after "+OK " up to the line end (STAT).
    std::optional<std::string> StatusText(const std::string& command);
    // The lines "number value" of a LIST or UIDL listing, by message number.
    std::optional<std::vector<std::pair<int64_t, std::string>>> Listing(const std::string& command);
    // The data of RETR or TOP, unstuffed; kStopped when the listener stopped it.
    TransferEnd Transfer(const std::string& command, std::string& out);

private:
    bool SendCommand(const std::string& command);
    bool Accepted(const std::optional<std::string>& reply);

    net::ByteChannel& channel_;
    ReplyReader reader_;
    const MailReporter& report_;
};

// "+OK n value" as a single-number LIST or UIDL reply gives: the value after the number.
std::optional<std::string> SingleListingValue(const std::string& reply);

}  // namespace vantor::hostlib::mail
