// The MIME writer and reader: every layout the writer makes reads back to the same parts,
// header fields are found only at the start of their own lines, and damaged messages give
// what can be read, never more.
#include <gtest/gtest.h>

#include <string>

#include "hostlib/mail/mail_message.h"
#include "hostlib/mail/mime_reader.h"
#include "hostlib/mail/mime_writer.h"

namespace vantor::hostlib::mail {
namespace {

// Copies the decoded bytes into a string for comparison.
std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Builds a part from a name, a content type and bytes, in that order.
NewFilePart File(std::string name, std::string type, std::string_view bytes) {
    return {std::move(name), std::move(type), Bytes(bytes)};
}

// The values are i*7 mod 256. Since 7 shares no factor with 256, the first 256 values cover every
// byte value, so every byte passes through the body encoding.
std::string AllBytes() {
    std::string all;
    for (int i = 0; i < 600; ++i) all.push_back(char(i * 7 % 256));
    return all;
}

// Chooses which parts the message gets. The name becomes the test's suffix.
struct Layout {
    const char* name;
    bool text, html;
    int items, attachments;
};

class Layouts : public ::testing::TestWithParam<Layout> {};

// Builds the message the layout names, writes it out, and reads it back as a loaded message.
TEST_P(Layouts, ReadBackGivesEveryPart) {
    const Layout& layout = GetParam();
    MailMessage m;
    m.Fields().from = "Sender <sender@example.test>";
    m.Fields().to = "a@example.test, b@example.test";
    m.Fields().subject = "Layout";
    m.MarkHeadersChanged();
    // Holds a blank before CRLF, a line starting with ".", an empty line, a non-ASCII byte and a
    // trailing "=", each of which the quoted-printable writer must handle.
    std::string text = "First line \r\n.second\r\n\r\nlast caf\xe9 =";
    std::string html = "<p>caf\xe9</p>\r\n";
    if (layout.text) m.SetText(text);
    if (layout.html) m.SetHtml(html);
    // The whole "name*id" string is expected back unchanged as the item's name after loading.
    for (int i = 0; i < layout.items; ++i) m.AddHtmlItem(File("pic" + std::to_string(i) + ".png*id" + std::to_string(i), "image/png", AllBytes()));
    // substr(i) gives each attachment a different length, so attachments read back in the wrong
    // order would not match.
    for (int i = 0; i < layout.attachments; ++i) m.AddAttachment(File("file" + std::to_string(i) + ".bin", "application/octet-stream", AllBytes().substr(i)));
    std::string written = m.WrittenOut();

    MailMessage loaded;
    loaded.Load(written);
    // Decoded turns an index range into body bytes. A part the layout leaves out decodes to
    // nothing.
    EXPECT_EQ(Text(loaded.Decoded(loaded.Parts().text)), layout.text ? text : "");
    EXPECT_EQ(Text(loaded.Decoded(loaded.Parts().html)), layout.html ? html : "");
    ASSERT_EQ(loaded.Parts().htmlItems.size(), size_t(layout.items));
    for (int i = 0; i < layout.items; ++i) {
        EXPECT_EQ(loaded.Parts().htmlItems[i].name, "pic" + std::to_string(i) + ".png*id" + std::to_string(i));
        EXPECT_EQ(Text(loaded.Decoded(loaded.Parts().htmlItems[i].body)), AllBytes());
    }
    ASSERT_EQ(loaded.Parts().attachments.size(), size_t(layout.attachments));
    for (int i = 0; i < layout.attachments; ++i) {
        EXPECT_EQ(loaded.Parts().attachments[i].name, "file" + std::to_string(i) + ".bin");
        EXPECT_EQ(Text(loaded.Decoded(loaded.Parts().attachments[i].body)), AllBytes().substr(i));
    }
    EXPECT_EQ(loaded.Fields().subject, "Layout");
    EXPECT_EQ(loaded.Fields().to, "a@example.test, b@example.test");
    // The index kept while writing matches the one read back.
    EXPECT_EQ(Text(m.Decoded(m.Parts().text)), layout.text ? text : "");
    // Writing a loaded message out again with changed headers keeps every body.
    loaded.Fields().subject = "Again";
    // Editing Fields alone is not enough: MarkHeadersChanged is what makes WrittenOut carry the
    // new subject.
    loaded.MarkHeadersChanged();
    MailMessage again;
    again.Load(loaded.WrittenOut());
    EXPECT_EQ(again.Fields().subject, "Again");
    EXPECT_EQ(Text(again.Decoded(again.Parts().text)), layout.text ? text : "");
    EXPECT_EQ(again.Parts().attachments.size(), size_t(layout.attachments));
}

// The layouts cover text alone, HTML, HTML items with and without HTML, attachments, and all of
// them together. The lambda names each instance after its layout.
INSTANTIATE_TEST_SUITE_P(Mime, Layouts, ::testing::Values(
    Layout{"text", true, false, 0, 0}, Layout{"nothing", false, false, 0, 0},
    Layout{"textAttachment", true, false, 0, 2}, Layout{"attachmentOnly", false, false, 0, 1},
    Layout{"textHtml", true, true, 0, 0}, Layout{"htmlItems", true, true, 2, 0},
    Layout{"itemsWithoutHtml", false, false, 1, 0}, Layout{"everything", true, true, 2, 3},
    Layout{"htmlAttachment", false, true, 0, 1}), [](const auto& info) { return info.param.name; });

TEST(Mime, TextOnlyMessageIsOneLeaf) {
    MailMessage m;
    m.Fields().from = "me@example.test";
    m.Fields().to = "you@example.test";
    m.Fields().subject = "Hi";
    m.MarkHeadersChanged();
    m.SetText("Hello");
    // Size must equal the length of the written text.
    EXPECT_EQ(m.Size(), m.WrittenOut().size());
    // Even a plain ASCII subject is written as a B encoded word. The body ends with the same
    // closing soft break that QuotedPrintableEncode adds.
    EXPECT_EQ(m.WrittenOut(),
              "From: me@example.test\r\nTo: you@example.test\r\nSubject: =?iso-8859-1?B?SGk=?=\r\n"
              "MIME-Version: 1.0\r\nX-Mailer: Vantor.Nerva\r\nX-Priority: 3\r\n"
              "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
              "Hello=\r\n");
    // Writing out clears the pending-headers state that MarkHeadersChanged set.
    EXPECT_FALSE(m.HeadersPending());
}

TEST(Mime, MixedLayoutNestsAsWritten) {
    MailMessage m;
    m.SetText("t");
    m.SetHtml("h");
    // With text and HTML but no items, the outer part is multipart/related, whose type parameter
    // names multipart/alternative.
    std::string related = m.RawText();
    EXPECT_EQ(related.find("Content-Type: multipart/related;\r\n\ttype=\"multipart/alternative\";"), 0u);
    EXPECT_NE(related.find("Content-Type: multipart/related;\r\n\tboundary="), std::string::npos);
    // Adding an attachment wraps everything in multipart/mixed.
    m.AddAttachment(File("a.txt", "text/plain", std::string(100, 'x')));
    const std::string& mixed = m.RawText();
    EXPECT_EQ(mixed.find("Content-Type: multipart/mixed;\r\n\tboundary=\"====_VANTOR_MAIL_PART_"), 0u);
    // Three "x" bytes encode as "eHh4", so 19 repeats are 76 characters, or 57 bytes per base64
    // line.
    EXPECT_NE(mixed.find("Content-Disposition: attachment; filename=\"a.txt\"\r\n\r\n" + [] { std::string line; for (int i = 0; i < 19; ++i) line += "eHh4"; return line; }() + "\r\n"),
              std::string::npos);
}

TEST(Mime, HeaderFieldsStartTheirLine) {
    // The To value is folded with a tab and ends with a blank. "Reply-To:" and "X-To:" both
    // contain "To:" but not at a line start, and "subject" is written in lowercase.
    std::string header = "Reply-To: other@example.test\r\nTo: first@example.test,\r\n\tsecond@example.test \r\n"
                         "X-To: no\r\nsubject: =?utf-8?Q?caf=C3=A9_au?= =?utf-8?B?bGFpdA==?= end\r\n";
    // The fold becomes a single space and the trailing blank is dropped.
    EXPECT_EQ(HeaderValue(header, "To"), "first@example.test, second@example.test");
    EXPECT_EQ(HeaderValue(header, "Reply-To"), "other@example.test");
    EXPECT_EQ(HeaderValue(header, "CC"), std::nullopt);
    // Encoded words separated only by a blank are joined without it ("au" and "lait" become
    // "aulait"), while the blank before plain text is kept.
    EXPECT_EQ(DecodeEncodedWords(*HeaderValue(header, "Subject")), "caf\xc3\xa9 aulait end");
    // An unclosed "=?broken" is left as written, and text directly after "?=" is kept.
    EXPECT_EQ(DecodeEncodedWords("before =?x?B?QQ==?=after =?broken"), "before Aafter =?broken");
    // A parameter must match by whole name: "filename" does not satisfy "name".
    EXPECT_EQ(HeaderParameter("attachment; filename=\"a b.txt\"; name=x", "name"), "x");
    EXPECT_EQ(HeaderParameter("attachment; filename=\"a b.txt\"", "name"), std::nullopt);
}

TEST(Mime, LongSubjectsFoldIntoWholeEncodedWords) {
    HeaderFields fields;
    fields.subject = std::string(200, 's');
    std::string block = HeaderBlock(fields, "iso-8859-1");
    size_t lineStart = 0;
    while (lineStart < block.size()) {
        size_t end = block.find("\r\n", lineStart);
        // No header line may exceed 78 characters, not counting its CRLF.
        EXPECT_LE(end - lineStart, 78u) << block.substr(lineStart, end - lineStart);
        lineStart = end + 2;
    }
    // The folded words decode back to the full 200 characters, so no encoded word was split across
    // lines.
    EXPECT_EQ(DecodeEncodedWords(*HeaderValue(block, "Subject")), std::string(200, 's'));
}

// A message from elsewhere whose bodies touch their delimiters keeps every byte, and part
// names lose any folder a sender put in front.
TEST(Mime, ForeignMultipartKeepsBodiesAndDropsFolders) {
    // Each body runs right up to the CRLF before its delimiter. The names carry backslash and
    // slash folders, one part has only a disposition, and the last has no name at all.
    std::string message = "Content-Type: multipart/mixed; boundary=XYZ\r\n\r\n--XYZ\r\n"
                          "Content-Type: text/plain\r\n\r\nhello\r\n--XYZ\r\n"
                          "Content-Type: application/x-thing; name=\"..\\\\..\\\\evil.exe\"\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--XYZ\r\n"
                          "Content-Disposition: attachment; filename=\"/etc/passwd\"\r\n\r\nraw\r\n--XYZ\r\n"
                          "Content-Type: application/pdf\r\n\r\nnameless\r\n--XYZ--\r\n";
    ParsedMessage parsed = ParseMessage(message);
    // Index ranges are byte offsets into the raw message.
    auto body = [&](const BodyRange& r) { return message.substr(size_t(r.start), size_t(r.end - r.start)); };
    EXPECT_EQ(body(parsed.index.text), "hello");
    ASSERT_EQ(parsed.index.attachments.size(), 3u);
    // Only the last path component is kept, for backslash and slash folders alike.
    EXPECT_EQ(parsed.index.attachments[0].name, "evil.exe");
    EXPECT_EQ(Text(DecodeBody(body(parsed.index.attachments[0].body), kBase64)), "ABC");
    EXPECT_EQ(parsed.index.attachments[1].name, "passwd");
    // A part with only a disposition gets application/octet-stream.
    EXPECT_EQ(parsed.index.attachments[1].contentType, "application/octet-stream");
    // A nameless part is called "attachment" plus its 1-based position among the attachments.
    EXPECT_EQ(parsed.index.attachments[2].name, "attachment 3");
    EXPECT_EQ(parsed.index.attachments[2].contentType, "application/pdf");
}

TEST(Mime, DamagedMessagesGiveWhatCanBeRead) {
    struct Case { const char* name; std::string message; size_t attachments; bool text; } cases[] = {
        {"no boundary", "Content-Type: multipart/mixed\r\n\r\n--X\r\n\r\nbody\r\n--X--\r\n", 0, false},
        {"unterminated", "Content-Type: multipart/mixed; boundary=X\r\n\r\n--X\r\n\r\nbody", 0, false},
        {"header only", "Content-Type: multipart/mixed; boundary=X", 0, false},
        {"no header end", "Subject: x\r\nContent-Type: text/plain", 0, true},
        {"empty", "", 0, true},
        {"plain old mail", "Subject: x\r\n\r\nbody\r\n", 0, true},
        {"nested too deep", [] {
             // 40 multiparts, each nested inside the one before with its own boundary.
             std::string m;
             for (int i = 0; i < 40; ++i) {
                 std::string b = "B" + std::to_string(i);
                 m += "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n";
             }
             // Only the innermost multipart is closed, and the message must give no text and no
             // attachments.
             return m + "\r\nx\r\n--B39--\r\n";
         }(), 0, false},
    };
    for (const Case& c : cases) {
        ParsedMessage parsed = ParseMessage(c.message);
        EXPECT_EQ(parsed.index.attachments.size(), c.attachments) << c.name;
        // A multipart that cannot be read gives no text, while a message with no multipart type,
        // even an empty one or one whose header never ends, is read as text.
        EXPECT_EQ(parsed.index.text.Present(), c.text) << c.name;
        for (const BodyRange* r : {&parsed.index.text, &parsed.index.html})
            if (r->Present()) {
                // Any range that is present must end within the message.
                EXPECT_LE(size_t(r->end), c.message.size()) << c.name;
            }
    }
}

TEST(Mime, RemovingPartsKeepsTheOthers) {
    MailMessage m;
    m.SetText("body");
    for (std::string name : {"a.bin", "b.bin", "c.bin"}) m.AddAttachment(File(name, "application/octet-stream", name));
    // After removing the middle attachment, index 2 is out of range, so removing it again fails.
    ASSERT_TRUE(m.RemoveAttachment(1));
    EXPECT_FALSE(m.RemoveAttachment(2));
    ASSERT_EQ(m.Parts().attachments.size(), 2u);
    // The former third attachment, "c.bin", has moved to index 1.
    EXPECT_EQ(Text(m.Decoded(m.Parts().attachments[1].body)), "c.bin");
    ASSERT_TRUE(m.RemoveAttachment(0));
    ASSERT_TRUE(m.RemoveAttachment(0));
    // Once no attachment is left, the message is written again as a single text/plain part rather
    // than a multipart.
    EXPECT_EQ(m.RawText().find("Content-Type: text/plain"), 0u);
    EXPECT_EQ(Text(m.Decoded(m.Parts().text)), "body");
}

}  // namespace
}  // namespace vantor::hostlib::mail
