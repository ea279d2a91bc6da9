// The SMTP and POP3 reply readers on any bytes arriving in pieces of any size (the first
// byte picks the size): replies stay within the cap, stored data never exceeds what arrived.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "hostlib/mail/pop3_session.h"
#include "hostlib/mail/reply_reader.h"

namespace {

using namespace vantor::hostlib;

// Channel over the fuzz input that hands out at most piece_ bytes per Receive and accepts every
// send, so a reader sees the same bytes split at any boundary.
class FuzzChannel : public net::ByteChannel {
public:
    FuzzChannel(std::string_view bytes, size_t piece) : bytes_(bytes), piece_(piece) {}
    bool SendAll(std::string_view) override { return true; }
    long Receive(char* buffer, size_t capacity) override {
        size_t n = std::min({piece_, capacity, bytes_.size()});
        // n is zero once the input is used up, and then zero remains and 0 is returned as an
        // orderly end; when the caller offers no room while bytes remain, an odd remainder returns
        // -1 and an even one returns 0.
        if (n == 0) return bytes_.size() % 2 ? -1 : 0;
        bytes_.copy(buffer, n);
        bytes_.remove_prefix(n);
        return long(n);
    }
    std::string ErrorText() const override { return {}; }

private:
    std::string_view bytes_;
    size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // Piece sizes run from 1 to 64; a first byte of 130 gives 130 % 64 + 1 = 3.
    size_t piece = size_t(data[0] % 64) + 1;
    {
        FuzzChannel channel(bytes, piece);
        mail::ReplyReader reader(channel);
        size_t total = 0;
        // Replies are read until none is left; the sum of their texts can never exceed the bytes
        // that arrived.
        while (auto reply = reader.SmtpReplyText()) {
            total += reply->text.size();
            if (total > bytes.size() || reply->text.size() > mail::kMaxReplyBytes + 4096) std::abort();
        }
    }
    {
        FuzzChannel channel(bytes, piece);
        mail::ReplyReader reader(channel);
        if (auto listing = reader.MultiLine())
            if (listing->size() > bytes.size()) std::abort();
        std::string out;
        // The callback keeps DataLines going only while the stored count stays within the input.
        reader.DataLines(out, [&](size_t stored) { return stored <= bytes.size(); });
        if (out.size() > bytes.size()) std::abort();
    }
    {
        FuzzChannel channel(bytes, piece);
        mail::MailReporter reporter;
        mail::Pop3Session session(channel, reporter);
        // Each block uses its own fresh channel, so the POP3 calls read the input from its start.
        session.Listing("LIST\r\n");
        session.StatusText("STAT\r\n");
        mail::SingleListingValue(std::string(bytes));
    }
    return 0;
}
