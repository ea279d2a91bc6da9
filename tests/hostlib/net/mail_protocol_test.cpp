// The pieces of the SMTP and POP3 clients that need no server: reading replies whatever way
// they arrive, the envelope addresses, the AUTH line of EHLO, and the CRAM-MD5 digest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlib/mail/reply_reader.h"
#include "hostlib/mail/smtp_dialogue.h"

namespace vantor::hostlib::mail {
namespace {

// Delivers the script's bytes in pieces of the given size, then ends (or fails).
class ScriptedChannel : public net::ByteChannel {
public:
    // piece caps how many bytes each Receive hands over, so replies can be split at every offset.
    // failAtEnd chooses whether an exhausted script reports end of stream (0) or an error (-1).
    ScriptedChannel(std::string bytes, size_t piece, bool failAtEnd = false)
        : bytes_(std::move(bytes)), piece_(piece), failAtEnd_(failAtEnd) {}
    // Sending is only recorded, never transmitted, and always succeeds, so tests can check exactly
    // what would have gone out.
    bool SendAll(std::string_view bytes) override {
        sent += bytes;
        return true;
    }
    long Receive(char* buffer, size_t capacity) override {
        if (at_ == bytes_.size()) return failAtEnd_ ? -1 : 0;
        // Takes the smallest of the piece size, the caller's capacity and the bytes left. For
        // example, piece 7, capacity 4096 and 3 left gives 3.
        size_t n = std::min({piece_, capacity, bytes_.size() - at_});
        bytes_.copy(buffer, n, at_);
        at_ += n;
        return long(n);
    }
    std::string ErrorText() const override { return "scripted failure"; }
    std::string sent;

private:
    std::string bytes_;
    size_t piece_, at_ = 0;
    bool failAtEnd_;
};

TEST(MailReplies, SmtpRepliesStayInStepWhateverThePieces) {
    // Continuation lines of 3000 characters; with the small piece sizes, each line spans many
    // Receive calls.
    std::string longLine = "250-" + std::string(3000, 'x') + "\r\n";
    std::string replies = "220 ready\r\n" + longLine + longLine + "250 last\r\n354 go on\r\n";
    // Piece sizes run from a single byte to more than the whole script, and the reader must give
    // the same replies every time.
    for (size_t piece : {1u, 3u, 7u, 512u, 100000u}) {
        ScriptedChannel channel(replies, piece);
        ReplyReader reader(channel);
        EXPECT_EQ(reader.SmtpReplyText()->code, 220) << piece;
        std::optional<SmtpReply> multi = reader.SmtpReplyText();
        ASSERT_TRUE(multi) << piece;
        EXPECT_EQ(multi->code, 250);
        // The text of a multi-line reply keeps every line with its CRLF, up to and including the
        // line whose code is followed by a space.
        EXPECT_EQ(multi->text, longLine + longLine + "250 last\r\n");
        EXPECT_EQ(reader.SmtpReplyText()->code, 354) << piece;
        // The script ends cleanly after the 354 reply, so there is no further reply and
        // ChannelFailed stays false. This is what tells a closed channel from a broken one.
        EXPECT_FALSE(reader.SmtpReplyText()) << piece;
        EXPECT_FALSE(reader.ChannelFailed());
    }
}

TEST(MailReplies, EndlessOrBrokenRepliesFail) {
    // A single unbroken run longer than kMaxReplyBytes must be refused rather than buffered
    // without end.
    ScriptedChannel endless(std::string(kMaxReplyBytes + 10, 'x'), 4096);
    EXPECT_FALSE(ReplyReader(endless).SmtpReplyText());
    // Short continuation lines that together pass kMaxReplyBytes are refused too, even though a
    // closing line follows.
    ScriptedChannel endlessLines([] {
        std::string s;
        while (s.size() <= kMaxReplyBytes) s += "250-more\r\n";
        return s + "250 end\r\n";
    }(), 4096);
    EXPECT_FALSE(ReplyReader(endlessLines).SmtpReplyText());
    // The closing line is cut off and Receive then returns -1, which ChannelFailed reports.
    ScriptedChannel cut("250-first\r\n250 sec", 5, true);
    ReplyReader reader(cut);
    EXPECT_FALSE(reader.SmtpReplyText());
    EXPECT_TRUE(reader.ChannelFailed());
}

TEST(MailReplies, Pop3DataUnstuffsAcrossSeams) {
    // The data lines are dot-stuffed: "..one" becomes ".one", ".." becomes "." and "..." becomes
    // "..". "plain." is kept because its dot is not at the line start. The lone "." ends the data,
    // and "AFTER" must still be there for the next Line call.
    std::string data = "+OK\r\nSubject: x\r\n\r\n..one\r\n..\r\n...\r\nplain.\r\n.\r\nAFTER\r\n";
    for (size_t piece : {1u, 2u, 3u, 5u, 512u}) {
        ScriptedChannel channel(data, piece);
        ReplyReader reader(channel);
        ASSERT_EQ(reader.Line(), "+OK\r\n");
        std::string out;
        std::vector<size_t> reports;
        // The callback gets non-decreasing counts and must return true to continue.
        EXPECT_EQ(reader.DataLines(out, [&](size_t n) { reports.push_back(n); return true; }), TransferEnd::kComplete);
        EXPECT_EQ(out, "Subject: x\r\n\r\n.one\r\n.\r\n..\r\nplain.\r\n") << piece;
        EXPECT_FALSE(reports.empty());
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
        EXPECT_EQ(reader.Line(), "AFTER\r\n") << piece;
    }
    ScriptedChannel stopped(data, 4);
    ReplyReader reader(stopped);
    std::string out;
    // A callback that returns false ends the transfer with kStopped.
    EXPECT_EQ(reader.DataLines(out, [](size_t) { return false; }), TransferEnd::kStopped);
    ScriptedChannel cut("line\r\nmore", 3);
    ReplyReader cutReader(cut);
    // A stream that ends before the lone dot gives kFailed. A null callback is accepted.
    EXPECT_EQ(cutReader.DataLines(out, nullptr), TransferEnd::kFailed);
}

// 300 listing lines make roughly 3000 bytes, so the listing arrives over many 512-byte pieces
// before the closing dot.
TEST(MailReplies, Pop3ListingBeyondOneBuffer) {
    std::string listing = "+OK 300 messages\r\n";
    for (int n = 1; n <= 300; ++n) listing += std::to_string(n) + " " + std::to_string(n * 100) + "\r\n";
    ScriptedChannel channel(listing + ".\r\n-ERR next\r\n", 512);
    ReplyReader reader(channel);
    std::optional<std::string> reply = reader.MultiLine();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, listing + ".\r\n");
    // A "-ERR" status comes back as its single line, without waiting for a closing dot.
    EXPECT_EQ(reader.MultiLine(), "-ERR next\r\n");
}

TEST(SmtpEnvelope, AddressesAndRecipients) {
    // The first text inside angle brackets is taken when there is one; otherwise the item is
    // trimmed. An unclosed "<" gives the rest, and text after ">" is dropped. "q" shows that
    // brackets inside a quoted name are not skipped.
    struct Case { const char* item; const char* address; } cases[] = {
        {"Name <a@x.test>", "a@x.test"}, {"<b@x.test", "b@x.test"}, {" c@x.test ", "c@x.test"},
        {"d@x.test>junk", "d@x.test"},   {"\"Q <q>\" <e@x.test>", "q"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EnvelopeAddress(c.item), c.address) << c.item;
    // Items are split at commas and empty ones are dropped, but a blank " " item is kept.
    EXPECT_EQ(RecipientItems("a@x,,b@x, ,c@x,"), (std::vector<std::string>{"a@x", "b@x", " ", "c@x"}));
    EXPECT_TRUE(RecipientItems(",,,").empty());
}

TEST(SmtpEnvelope, AuthLineOfEhlo) {
    // Only a line that begins with the 250 code followed by AUTH as a whole word, with either a
    // space or "=" after it, is matched, in any letter case. Mechanisms come back lowercased.
    // XAUTH, a line with a leading space, and AUTH with nothing after it give none.
    struct Case { const char* reply; std::vector<std::string> offered; } cases[] = {
        {"250-host\r\n250-AUTH LOGIN PLAIN\r\n250 HELP\r\n", {"login", "plain"}},
        {"250-host\r\n250 AUTH=CRAM-MD5 LOGIN\r\n", {"cram-md5", "login"}},
        {"250-auth=login\r\n250-AUTH GSSAPI\r\n250 OK\r\n", {"login"}},
        {"250-host\r\n250-XAUTH LOGIN\r\n250-SIZE 10\r\n250 OK\r\n", {}},
        {"250-host\r\n 250-AUTH LOGIN\r\n250 OK\r\n", {}},
        {"250 AUTH", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(OfferedAuthMechanisms(c.reply), c.offered) << c.reply;
}

TEST(SmtpEnvelope, CramMd5DigestOfTheRfcExample) {
    // The result is 32 lowercase hex characters.
    EXPECT_EQ(CramMd5Digest("tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
              "b913a602c7eda7a495b4e6e7334d3890");
    // A 100-byte key, longer than the 64-byte HMAC-MD5 block, must still give a full digest.
    EXPECT_EQ(CramMd5Digest(std::string(100, 'k'), "c").size(), 32u);
}

// A server that answers a command with a line break inside an address never sees it.
TEST(SmtpEnvelope, LineBreaksInAddressesSendNothing) {
    ScriptedChannel channel("220 hi\r\n250 ok\r\n", 512);
    // A CR, LF or CRLF in the sender or recipients is refused before any command is written, so
    // channel.sent stays empty.
    EXPECT_FALSE(SendOverSmtp(channel, {"client", "a@x\r\nRCPT TO:<evil@x>", "b@x"}, std::nullopt, "x", {}));
    EXPECT_FALSE(SendOverSmtp(channel, {"client", "a@x", "b@x,c@x\nDATA"}, std::nullopt, "x", {}));
    EXPECT_EQ(channel.sent, "");
}

}  // namespace
}  // namespace vantor::hostlib::mail
