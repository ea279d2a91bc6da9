// The SMTP dialogue that sends one message over an open connection: greeting, EHLO (or HELO),
// authentication when offered and credentials are set (CRAM-MD5, else LOGIN, else PLAIN),
// MAIL FROM, one RCPT per recipient, DATA with dot-stuffed lines, the final dot and QUIT.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/mail/mail_report.h"
#include "hostlib/mail/reply_reader.h"

namespace vantor::hostlib::mail {

struct SmtpCredentials {
    std::string username, password;
};

struct SmtpEnvelope {
    std::string localName;
    std::string from;
    std::string to;  // comma-separated list as the Mail holds it
};

// The address of one list item: inside its first "<...>", else the item up to any ">", with
// surrounding blanks removed.
std::string EnvelopeAddress(std::string_view item);
// The non-empty items of a comma-separated list.
std::vector<std::string> RecipientItems(std::string_view list);
// The mechanisms an EHLO reply offers on its AUTH line, lower-cased.
std::vector<std::string> OfferedAuthMechanisms(std::string_view ehloReply);
// HMAC-MD5 (RFC 2104) of the challenge keyed with the password, as 32 hex digits.
std::string CramMd5Digest(std::string_view password, std::string_view challenge);

bool SendOverSmtp(net::ByteChannel& channel, const SmtpEnvelope& envelope,
                  const std::optional<SmtpCredentials>& credentials, std::string_view message,
                  const MailReporter& report);

// One command sent as it stands and its reply read; nothing when sending fails or no
// complete reply arrives.
std::optional<std::string> SmtpCommand(net::ByteChannel& channel, ReplyReader& reader, std::string_view command);

}  // namespace vantor::hostlib::mail
