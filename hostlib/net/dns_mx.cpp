/*
 * Builds a DNS MX query by hand and parses its answer. MxQuery writes the header and the domain as
 * length-prefixed labels. LookUpMx sends the query with the two-byte length prefix DNS uses over
 * TCP, then reads the prefixed answer back. ParseMxAnswer walks the header, the questions and the
 * answer records with Reader, whose every read is checked against the message's bounds, and any
 * malformed part rejects the whole answer.
 */
#include "hostlib/net/dns_mx.h"

#include "hostlib/net/tcp_connection.h"

namespace vantor::hostlib::net {

namespace {

constexpr int kTimeoutMs = 10000;
constexpr uint16_t kTypeMx = 15;
constexpr uint16_t kClassInternet = 1;
// The identifier of every query: the two letters "FF".
constexpr uint8_t kQueryId[2] = {'F', 'F'};
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxNameLength = 255;

// Big-endian reads over one message, each checked against its end. Reader holds only a span, so
// the message must outlive it.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> message) : m_(message) {}

    bool U16(size_t& at, uint16_t& out) const {
        if (at + 2 > m_.size()) return false;
        // Network order: the first byte is the high one.
        out = uint16_t(m_[at] << 8 | m_[at + 1]);
        at += 2;
        return true;
    }

    // A name at `at` (labels and compression pointers), leaving `at` after its in-place part.
    // Each pointer must lead before the one followed last, so they cannot loop.
    bool Name(size_t& at, std::string* out) const {
        std::string name;
        // limit is where the last followed pointer led, and at first the name's own start. Each
        // further pointer must land strictly before it, so every jump moves backwards and the
        // chain ends.
        size_t pos = at, limit = at;
        bool jumped = false;
        for (;;) {
            if (pos >= m_.size()) return false;
            uint8_t length = m_[pos];
            if ((length & 0xC0) == 0xC0) {
                if (pos + 2 > m_.size()) return false;
                // The low 14 bits of the two bytes give the offset. For example, bytes C0 0C point
                // to offset 12, the first name after the header.
                size_t target = size_t(length & 0x3F) << 8 | m_[pos + 1];
                if (target >= limit) return false;
                // Only the first pointer sets where the caller goes on; later jumps read elsewhere
                // in the message.
                if (!jumped) at = pos + 2;
                jumped = true;
                pos = limit = target;
                continue;
            }
            // The prefixes 01 and 10 are neither labels nor pointers, so they are rejected.
            if (length & 0xC0) return false;
            if (length == 0) {
                if (!jumped) at = pos + 1;
                break;
            }
            if (pos + 1 + length > m_.size()) return false;
            if (!name.empty()) name += '.';
            name.append(reinterpret_cast<const char*>(&m_[pos + 1]), length);
            // The check counts the joining dots too, so a name is held to 255 characters.
            if (name.size() > kMaxNameLength) return false;
            pos += 1 + length;
        }
        if (out) *out = std::move(name);
        return true;
    }

private:
    std::span<const uint8_t> m_;
};

// Loops because Receive may return fewer bytes than asked for. A close or an error before every
// byte arrives is a failure.
bool ReceiveExactly(ByteChannel& channel, uint8_t* out, size_t size) {
    while (size > 0) {
        long n = channel.Receive(reinterpret_cast<char*>(out), size);
        if (n <= 0) return false;
        out += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

std::vector<uint8_t> MxQuery(std::string_view domain) {
    // The header holds the identifier, flags 0x0100 (recursion desired), one question and no other
    // records.
    std::vector<uint8_t> q = {kQueryId[0], kQueryId[1], 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    // The trailing dot is dropped, so "example.com." and "example.com" give the same query.
    if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
    // Subtracting 2 leaves room for the first label's length byte and the closing zero: a
    // 253-character domain writes exactly 255 bytes of name.
    if (domain.empty() || domain.size() > kMaxNameLength - 2) return {};
    // Each pass writes the label from at up to the next dot or the end. Using <= makes an empty
    // label, as in "a..b" or a leading dot, reach the length check. "mail.example.com" gives
    // labels of 4, 7 and 3 bytes.
    for (size_t at = 0; at <= domain.size();) {
        size_t dot = std::min(domain.find('.', at), domain.size());
        size_t length = dot - at;
        if (length == 0 || length > 63) return {};
        q.push_back(uint8_t(length));
        q.insert(q.end(), domain.begin() + ptrdiff_t(at), domain.begin() + ptrdiff_t(dot));
        at = dot + 1;
    }
    // The name's closing zero, then type 15 and class 1, each as two big-endian bytes.
    q.insert(q.end(), {0, 0, kTypeMx, 0, kClassInternet});
    return q;
}

std::optional<std::vector<MxRecord>> ParseMxAnswer(std::span<const uint8_t> m) {
    // Only messages carrying this query's identifier are read.
    if (m.size() < kHeaderSize || m[0] != kQueryId[0] || m[1] != kQueryId[1]) return std::nullopt;
    bool isResponse = m[2] & 0x80;
    int responseCode = m[3] & 0x0F;
    if (!isResponse || responseCode != 0) return std::nullopt;
    Reader r(m);
    size_t at = 4;
    uint16_t questions, answers;
    // The header size was checked above, so these two reads cannot fail. The reads at offsets 8
    // and 10 are skipped by the jump to 12.
    r.U16(at, questions);
    r.U16(at, answers);
    at = kHeaderSize;
    for (uint16_t i = 0; i < questions; ++i) {
        uint16_t type, cls;
        if (!r.Name(at, nullptr) || !r.U16(at, type) || !r.U16(at, cls)) return std::nullopt;
    }
    std::vector<MxRecord> records;
    for (uint16_t i = 0; i < answers; ++i) {
        uint16_t type, cls, ttlHigh, ttlLow, length;
        // length is the size of the record's data, which must lie within the message.
        if (!r.Name(at, nullptr) || !r.U16(at, type) || !r.U16(at, cls) || !r.U16(at, ttlHigh) || !r.U16(at, ttlLow) ||
            !r.U16(at, length) || at + length > m.size())
            return std::nullopt;
        size_t end = at + length;
        if (type == kTypeMx && cls == kClassInternet) {
            MxRecord record;
            uint16_t preference;
            size_t data = at;
            // MX data is a two-byte preference and then a name. The name may point elsewhere in
            // the message, but its in-place part must end within the record's data.
            if (!r.U16(data, preference) || !r.Name(data, &record.name) || data > end) return std::nullopt;
            record.preference = preference;
            records.push_back(std::move(record));
        }
        // Moving by the data length, not by where the name ended, keeps the walk on record
        // boundaries for records of any type.
        at = end;
    }
    return records;
}

std::vector<MxRecord> LookUpMx(std::string_view domain, const std::string& server, uint16_t port) {
    std::vector<uint8_t> query = MxQuery(domain);
    if (query.empty()) return {};
    std::unique_ptr<TcpConnection> connection = TcpConnection::Open(server, port, kTimeoutMs);
    if (!connection) return {};
    // Over TCP, DNS prefixes each message with its length in two big-endian bytes.
    std::string framed = {char(query.size() >> 8), char(query.size() & 0xFF)};
    framed.append(query.begin(), query.end());
    uint8_t prefix[2];
    if (!connection->SendAll(framed) || !ReceiveExactly(*connection, prefix, 2)) return {};
    // The answer's own prefix sizes the buffer, so it is at most 65,535 bytes.
    std::vector<uint8_t> answer(size_t(prefix[0]) << 8 | prefix[1]);
    if (!ReceiveExactly(*connection, answer.data(), answer.size())) return {};
    // A malformed answer gives the same empty list as a failed connection.
    return ParseMxAnswer(answer).value_or(std::vector<MxRecord>{});
}

}  // namespace vantor::hostlib::net
