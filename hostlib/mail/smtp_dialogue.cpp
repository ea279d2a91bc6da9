/*
 * Runs one SMTP submission: greeting, EHLO or HELO, optional authentication, envelope, the
 * dot-stuffed message and QUIT. Dialogue pairs the channel with one ReplyReader, so every
 * command's reply is read in order, and reports each command, reply and channel error to the
 * listener. The free functions parse the envelope and the EHLO reply and compute the CRAM-MD5
 * answer; SmtpCommand sends one raw command through a caller's reader.
 */
#include "hostlib/mail/smtp_dialogue.h"

#include <algorithm>

#include "hostlib/common/base64.h"
#include "hostlib/crypto/md5.h"

namespace vantor::hostlib::mail {

namespace {

// Without a listener, stuffed lines are gathered into sends of about this many bytes.
constexpr size_t kLineBatch = 64 * 1024;

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string Lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return out;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

class Dialogue {
public:
    Dialogue(net::ByteChannel& channel, const MailReporter& report) : channel_(channel), reader_(channel), report_(report) {}

    // Sends the line (reported) and reads its reply (reported); true when the reply's code
    // lies in the expected hundred.
    bool Command(const std::string& line, int hundred, SmtpReply* reply = nullptr) {
        if (!Send(line)) return false;
        report_(kReportCommand, line);
        return Expect(hundred, reply);
    }

    bool Expect(int hundred, SmtpReply* reply = nullptr) {
        std::optional<SmtpReply> got = reader_.SmtpReplyText();
        if (!got) {
            if (reader_.ChannelFailed()) report_(kReportError, channel_.ErrorText());
            return false;
        }
        report_(kReportReply, got->text);
        // The reply is reported and handed back whatever its code; Command("DATA\r\n", 3) accepts
        // 354, since 354 / 100 is 3.
        bool ok = got->code / 100 == hundred;
        if (reply) *reply = std::move(*got);
        return ok;
    }

    bool Send(std::string_view bytes) {
        if (channel_.SendAll(bytes)) return true;
        report_(kReportError, channel_.ErrorText());
        return false;
    }

    bool Authenticate(const std::vector<std::string>& offered, const SmtpCredentials& c) {
        // The preference is CRAM-MD5, then LOGIN, then PLAIN. offered holds only those three names
        // and SendOverSmtp passes it only when non-empty, so reaching PLAIN means it was offered.
        auto has = [&](const char* m) { return std::find(offered.begin(), offered.end(), m) != offered.end(); };
        if (has("cram-md5")) return CramMd5(c);
        if (has("login")) {
            return Command("AUTH LOGIN\r\n", 3) && Command(Base64Encode(Bytes(c.username)) + "\r\n", 3) &&
                   Command(Base64Encode(Bytes(c.password)) + "\r\n", 2);
        }
        // PLAIN's payload is an empty authorization identity, then the username and the password,
        // each after a NUL byte.
        std::string plain = std::string(1, '\0') + c.username + std::string(1, '\0') + c.password;
        return Command("AUTH PLAIN " + Base64Encode(Bytes(plain)) + "\r\n", 2);
    }

    bool CramMd5(const SmtpCredentials& c) {
        SmtpReply challenge;
        if (!Command("AUTH CRAM-MD5\r\n", 3, &challenge) || challenge.text.size() < 4) return false;
        // The challenge is the base64 text after the reply's first four characters, the code and
        // its separator.
        std::vector<uint8_t> decoded = Base64Decode(std::string_view(challenge.text).substr(4));
        std::string answer = c.username + " " + CramMd5Digest(c.password, {reinterpret_cast<const char*>(decoded.data()), decoded.size()});
        return Command(Base64Encode(Bytes(answer)) + "\r\n", 2);
    }

    // The message lines, each ended by CR LF and dot-stuffed; a listener hears every line's
    // length as it goes and may stop the transfer.
    bool MessageLines(std::string_view message) {
        std::string batch;
        for (size_t at = 0; at < message.size();) {
            size_t end = message.find("\r\n", at);
            // Lines split only at CR LF; a last line without one gets it added, so the "." that
            // follows starts its own line.
            std::string line(message.substr(at, end == std::string_view::npos ? std::string_view::npos : end + 2 - at));
            at = end == std::string_view::npos ? message.size() : end + 2;
            if (end == std::string_view::npos) line += "\r\n";
            // Dot-stuffing: ".x" goes out as "..x", so a lone "." in the message cannot end the
            // data.
            if (line.front() == '.') line.insert(0, 1, '.');
            batch += line;
            // With a listener, every line is sent at once and then reported, and a false answer
            // stops the transfer; the reported length includes any added dot and the CR LF.
            if (report_.listening || batch.size() >= kLineBatch) {
                if (!Send(batch)) return false;
                batch.clear();
            }
            if (report_.listening && !report_(kReportProgress, std::to_string(line.size()))) return false;
        }
        return batch.empty() || Send(batch);
    }

    ReplyReader& Reader() { return reader_; }

private:
    net::ByteChannel& channel_;
    ReplyReader reader_;
    const MailReporter& report_;
};

// A line break could end the command line early and start another, so SendOverSmtp refuses such
// input before sending anything.
bool UsableAddress(std::string_view address) { return address.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

// "\"x\" <a@b>" gives "a@b"; without '<', the item up to any '>' is trimmed of spaces and tabs.
std::string EnvelopeAddress(std::string_view item) {
    size_t open = item.find('<');
    if (open != std::string_view::npos) item = item.substr(open + 1);
    return std::string(Trimmed(item.substr(0, item.find('>'))));
}

std::vector<std::string> RecipientItems(std::string_view list) {
    std::vector<std::string> items;
    // "a, b,,c" gives "a", " b" and "c": empty items are skipped and spaces stay for
    // EnvelopeAddress to trim; an empty list gives none.
    for (size_t at = 0; at <= list.size();) {
        size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) items.emplace_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

std::vector<std::string> OfferedAuthMechanisms(std::string_view reply) {
    std::vector<std::string> offered;
    for (size_t lineStart = 0; lineStart < reply.size();) {
        size_t lineEnd = std::min(reply.find("\r\n", lineStart), reply.size());
        std::string line = Lowered(reply.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 2;
        // Accepts "250 AUTH ..." or "250-AUTH ...", also in the "AUTH=" form, in any case.
        // "250-AUTH LOGIN PLAIN" yields login and plain; other mechanisms are ignored.
        if (line.size() < 9 || line.compare(0, 3, "250") != 0 || (line[3] != ' ' && line[3] != '-') ||
            line.compare(4, 4, "auth") != 0 || (line[8] != ' ' && line[8] != '='))
            continue;
        for (size_t at = 9; at < line.size();) {
            size_t space = std::min(line.find(' ', at), line.size());
            std::string word = line.substr(at, space - at);
            if (word == "login" || word == "plain" || word == "cram-md5") offered.push_back(word);
            at = space + 1;
        }
    }
    return offered;
}

std::string CramMd5Digest(std::string_view password, std::string_view challenge) {
    // HMAC-MD5 with a 64-byte block: a longer password is replaced by its MD5 digest, and a
    // shorter one is zero-padded.
    uint8_t key[64] = {};
    if (password.size() > sizeof key) {
        Md5Digest hashed = Md5Of(Bytes(password));
        std::copy(hashed.begin(), hashed.end(), key);
    } else {
        std::copy(password.begin(), password.end(), key);
    }
    uint8_t inner[64], outer[64];
    for (size_t i = 0; i < 64; ++i) {
        inner[i] = key[i] ^ 0x36;
        outer[i] = key[i] ^ 0x5c;
    }
    // MD5 of the inner-padded key and the challenge, then MD5 of the outer-padded key and that
    // digest, returned as hex.
    Md5 first;
    first.Update(inner);
    first.Update(Bytes(challenge));
    Md5Digest innerDigest = first.Finish();
    Md5 second;
    second.Update(outer);
    second.Update(innerDigest);
    return HexDigest(second.Finish());
}

bool SendOverSmtp(net::ByteChannel& channel, const SmtpEnvelope& envelope,
                  const std::optional<SmtpCredentials>& credentials, std::string_view message,
                  const MailReporter& report) {
    Dialogue d(channel, report);
    std::string from = EnvelopeAddress(envelope.from);
    std::vector<std::string> recipients = RecipientItems(envelope.to);
    if (!UsableAddress(envelope.from) || !UsableAddress(envelope.to) || !UsableAddress(envelope.localName)) return false;
    d.Expect(2);  // the greeting's code is not judged
    SmtpReply ehlo;
    if (d.Command("EHLO " + envelope.localName + "\r\n", 2, &ehlo)) {
        std::vector<std::string> offered = OfferedAuthMechanisms(ehlo.text);
        // Authentication happens only after a successful EHLO, when the server offers a known
        // mechanism and credentials are given; otherwise sending goes on without it.
        if (!offered.empty() && credentials && !d.Authenticate(offered, *credentials)) return false;
    } else if (!d.Command("HELO " + envelope.localName + "\r\n", 2)) {
        return false;
    }
    if (!d.Command("MAIL FROM:<" + from + ">\r\n", 2)) return false;
    // Refused recipients do not stop the transaction; DATA and the final "." decide the result.
    for (const std::string& item : recipients) d.Command("RCPT TO:<" + EnvelopeAddress(item) + ">\r\n", 2);
    if (!d.Command("DATA\r\n", 3) || !d.MessageLines(message) || !d.Command(".\r\n", 2)) return false;
    d.Command("QUIT\r\n", 2);
    return true;
}

// Sends the command as given and returns the whole reply text whatever its code, without
// reporting; the caller's reader keeps pending bytes in step with other reads.
std::optional<std::string> SmtpCommand(net::ByteChannel& channel, ReplyReader& reader, std::string_view command) {
    if (!channel.SendAll(command)) return std::nullopt;
    std::optional<SmtpReply> reply = reader.SmtpReplyText();
    if (!reply) return std::nullopt;
    return reply->text;
}

}  // namespace vantor::hostlib::mail
