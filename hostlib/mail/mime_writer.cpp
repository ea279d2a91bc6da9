/*
 * Produces the outgoing message text: HeaderBlock writes the header fields with the subject as
 * base64 encoded words, and WriteEntity picks nested multipart levels from the part index and the
 * edit. EntityWriter appends everything to one output string and, as each body goes out, rewrites
 * that body's range in the index to its offsets in the output. Unchanged bodies are copied,
 * already encoded, from the source by their old ranges; replaced text is encoded quoted-printable
 * and added files base64.
 */
#include "hostlib/mail/mime_writer.h"

#include <atomic>
#include <chrono>
#include <cstdio>

#include "hostlib/common/base64.h"
#include "hostlib/common/quoted_printable.h"

#ifdef _WIN32
#include <process.h>
#define VANTOR_PROCESS_ID _getpid
#else
#include <unistd.h>
#define VANTOR_PROCESS_ID getpid
#endif

namespace vantor::hostlib::mail {

namespace {

constexpr size_t kFileLineLength = 76;
// An encoded word may be 75 characters long and a header line should stay within 78; 39
// subject bytes make 52 base64 characters, which leaves room for the charset names.
constexpr size_t kEncodedWordBytes = 39;

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The pattern with each "%s" replaced by the next text, in order.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> texts) {
    std::string out;
    auto text = texts.begin();
    // Inserted text is never scanned again, and a "%s" left over once the texts run out stays
    // literal: Fill("--%s--", {"b"}) gives "--b--".
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i, 2) == "%s" && text != texts.end()) {
            out += *text++;
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

std::string Hex(unsigned value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%X", value);
    return std::string(digits, size_t(n));
}

// Each multipart level of every message gets a boundary of its own.
std::string NewBoundary() {
    // One counter for the whole process, bumped atomically on every call, so boundaries made in
    // the same millisecond still differ.
    static std::atomic<unsigned> level{0};
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return "====_VANTOR_MAIL_PART_" + Hex(unsigned(VANTOR_PROCESS_ID())) + "." + Hex(unsigned(ms.count())) + "." +
           Hex(++level) + "_====";
}

// Each body range is read for copying from source just before Body overwrites it with offsets into
// out. Source, index, edit and out are held by reference and must outlive the writer.
class EntityWriter {
public:
    EntityWriter(std::string_view source, PartIndex& index, const MimeEdit& edit, std::string_view charset,
                 std::string& out)
        : source_(source), index_(index), edit_(edit), charset_(charset), out_(out) {}

    void Write() {
        // WriteEntity has already marked edited bodies present, so HTML given only in the edit
        // counts for h.
        bool a = !index_.attachments.empty() || edit_.attachment, i = !index_.htmlItems.empty() || edit_.htmlItem;
        bool h = index_.html.Present(), t = index_.text.Present();
        // With attachments, mixed is outermost and the text stands alone or inside
        // related/alternative. Without them, related is outermost when there is HTML or an item.
        // Failing both, the message is one bare text part with no multipart.
        if (a) {
            std::string b1 = NewBoundary();
            out_ += Fill("Content-Type: multipart/mixed;\r\n\tboundary=\"%s\"\r\n\r\n", {b1});
            out_ += "This is a multi-part message in MIME format.\r\n\r\n";
            // The first part follows this line directly; later ones start with Delimiter, whose
            // leading CR LF ends the previous body.
            out_ += Fill("--%s\r\n", {b1});
            if (!h && !i) TextLeaf(index_.text, "text/plain", edit_.text);
            else RelatedLevel();
            List(index_.attachments, b1, false);
        } else if (h || i) {
            // Items without an HTML part still go beside an (empty) HTML part.
            std::string b1 = NewBoundary();
            out_ += Fill("Content-Type: multipart/related;\r\n\ttype=\"multipart/alternative\";\r\n\tboundary=\"%s\"\r\n\r\n", {b1});
            out_ += "This is a multi-part message in MIME format.\r\n\r\n";
            out_ += Fill("--%s\r\n", {b1});
            if (i) {
                AlternativeLevel();
                List(index_.htmlItems, b1, true);
            } else {
                // HTML without items nests another related level inside this one, and its empty
                // item list writes only a closing line.
                RelatedLevel();
                Closing(b1);
            }
        } else {
            (void)t;  // a message of nothing at all is an empty text part
            TextLeaf(index_.text, "text/plain", edit_.text);
        }
    }

private:
    void RelatedLevel() {
        std::string b2 = NewBoundary();
        out_ += Fill("Content-Type: multipart/related;\r\n\tboundary=\"%s\";\r\n\ttype=\"multipart/alternative\"\r\n\r\n", {b2});
        out_ += Fill("--%s\r\n", {b2});
        AlternativeLevel();
        List(index_.htmlItems, b2, true);
    }

    void AlternativeLevel() {
        std::string b3 = NewBoundary();
        out_ += Fill("Content-Type: multipart/alternative;\r\n\tboundary=\"%s\"\r\n\r\n", {b3});
        out_ += Fill("--%s\r\n", {b3});
        TextLeaf(index_.text, "text/plain", edit_.text);
        Delimiter(b3);
        TextLeaf(index_.html, "text/html", edit_.html);
        Closing(b3);
    }

    void TextLeaf(BodyRange& range, const char* type, const std::optional<std::string>& replacement) {
        // Replacement text is always quoted-printable. Stored bodies keep their old encoding,
        // since their bytes are copied already encoded, and the range records whichever encoding
        // was used.
        int encoding = replacement ? kQuotedPrintable : range.encoding;
        out_ += Fill("Content-Type: %s; charset=\"%s\"\r\n", {type, charset_});
        out_ += Fill("Content-Transfer-Encoding: %s\r\n\r\n", {TransferEncodingName(encoding)});
        range.encoding = encoding;
        // An absent body with no replacement gives an empty part whose range becomes -1 to -1.
        if (replacement) Body(range, QuotedPrintableEncode(Bytes(*replacement)));
        else if (range.Present()) Body(range, StoredBytes(range));
        else range.start = range.end = -1;
    }

    void List(std::vector<NamedPart>& parts, const std::string& boundary, bool items) {
        const std::optional<NewFilePart>& added = items ? edit_.htmlItem : edit_.attachment;
        // The new part is appended to the index list with an empty range, so the index lists it
        // afterwards; being last is what isNew relies on.
        if (added) parts.push_back({{-1, -1, kBase64}, added->contentType, added->name});
        for (size_t n = 0; n < parts.size(); ++n) {
            NamedPart& part = parts[n];
            Delimiter(boundary);
            // An item named "logo.png*img1" gets name "logo.png" and Content-ID <img1>; without a
            // '*' the Content-ID is empty. An attachment's name is used as both name and filename.
            std::string fileName = items ? part.name.substr(0, part.name.find('*')) : part.name;
            std::string third = items ? part.name.substr(std::min(part.name.size(), fileName.size() + 1)) : fileName;
            out_ += Fill(items ? "Content-Type: %s; name=\"%s\"\r\nContent-Transfer-Encoding: %s\r\nContent-ID: <%s>\r\n\r\n"
                                 : "Content-Type: %s; name=\"%s\"\r\nContent-Transfer-Encoding: %s\r\nContent-Disposition: attachment; filename=\"%s\"\r\n\r\n",
                         {part.contentType, items ? fileName : part.name, TransferEncodingName(part.body.encoding), third});
            bool isNew = added && n + 1 == parts.size();
            Body(part.body, isNew ? Base64Lines(added->bytes, kFileLineLength) : StoredBytes(part.body));
        }
        Closing(boundary);
    }

    void Body(BodyRange& range, const std::string& bytes) {
        // Offsets count from the start of out, including whatever it held before WriteEntity was
        // called.
        range.start = int64_t(out_.size());
        out_ += bytes;
        range.end = int64_t(out_.size());
    }

    std::string StoredBytes(const BodyRange& range) const {
        if (!range.Present() || range.end < range.start || uint64_t(range.end) > source_.size()) return {};
        return std::string(source_.substr(size_t(range.start), size_t(range.end - range.start)));
    }

    void Delimiter(const std::string& boundary) { out_ += Fill("\r\n--%s\r\n", {boundary}); }
    void Closing(const std::string& boundary) { out_ += Fill("\r\n--%s--\r\n\r\n", {boundary}); }

    std::string_view source_;
    PartIndex& index_;
    const MimeEdit& edit_;
    std::string_view charset_;
    std::string& out_;
};

// From and To are written even when absent, as the label and two spaces; other absent fields are
// left out.
void Field(std::string& out, const char* label, const std::optional<std::string>& value, bool always) {
    if (value) out += std::string(label) + ": " + *value + "\r\n";
    else if (always) out += std::string(label) + ":  \r\n";
}

// Long subjects fold into several encoded words on continuation lines, so no word is broken
// across lines.
std::string SubjectLine(const std::optional<std::string>& subject, std::string_view charset) {
    // A present but empty subject still takes one turn of the loop and gives one empty encoded
    // word.
    if (!subject) return "Subject: \r\n";
    std::string out = "Subject:";
    size_t at = 0;
    do {
        std::string_view chunk = std::string_view(*subject).substr(at, kEncodedWordBytes);
        // Each later chunk starts a continuation line: a 100-byte subject gives chunks of 39, 39
        // and 22 bytes as three words on three lines.
        if (at > 0) out += "\r\n";
        out += " =?" + std::string(charset) + "?B?" + Base64Encode(Bytes(chunk)) + "?=";
        at += kEncodedWordBytes;
    } while (at < subject->size());
    return out + "\r\n";
}

}  // namespace

const char* TransferEncodingName(int encoding) {
    switch (encoding) {
        case kQuotedPrintable: return "quoted-printable";
        case kBase64: return "base64";
        default: return "binary";
    }
}

std::string Base64Lines(std::span<const uint8_t> bytes, size_t lineLength) {
    std::string flat = Base64Encode(bytes), out;
    // lineLength must be nonzero. 100 bytes give 136 characters, lines of 76 and 60, and 140
    // characters out, matching this reserve; empty input gives an empty string.
    out.reserve(flat.size() + flat.size() / lineLength * 2 + 2);
    for (size_t at = 0; at < flat.size(); at += lineLength) {
        out.append(flat, at, lineLength);
        out += "\r\n";
    }
    return out;
}

// No blank line ends the block, so Content-Type lines appended next stay in the same header.
std::string HeaderBlock(const HeaderFields& fields, std::string_view charset) {
    std::string out;
    Field(out, "From", fields.from, true);
    Field(out, "To", fields.to, true);
    Field(out, "Reply-To", fields.replyTo, false);
    Field(out, "CC", fields.cc, false);
    Field(out, "BCC", fields.bcc, false);
    out += SubjectLine(fields.subject, charset);
    Field(out, "Date", fields.date, false);
    out += "MIME-Version: 1.0\r\nX-Mailer: Vantor.Nerva\r\n";
    out += "X-Priority: " + std::to_string(fields.priority) + "\r\n";
    return out;
}

void WriteEntity(std::string_view source, PartIndex& index, const MimeEdit& edit, std::string_view charset,
                 std::string& out) {
    // This must precede Write, which picks its layout from which bodies are present; an edit
    // adding HTML to a text-only message thus gets the alternative levels.
    if (edit.text) index.text.start = 0;  // present from now on; the writer sets the range
    if (edit.html) index.html.start = 0;
    EntityWriter(source, index, edit, charset, out).Write();
}

}  // namespace vantor::hostlib::mail
