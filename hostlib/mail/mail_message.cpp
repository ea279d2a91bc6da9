/*
 * Keeps a mail message as raw text plus the fields and part index read from it, and writes header
 * changes in late. Load parses the text. Each body edit rewrites the MIME entity through
 * WriteEntity and marks the headers pending. WrittenOut then puts a fresh header block, in the
 * charset AnsiCharset gives, before the entity and clears the flag.
 */
#include "hostlib/mail/mail_message.h"

#include "hostlib/mail/mime_reader.h"
#include "hostlib/mail/system_mail_info.h"

namespace vantor::hostlib::mail {

uint64_t MailMessage::Size() const {
    uint64_t size = text_.size();
    // Measures the header block a write would add, without writing it, so Size matches a
    // WrittenOut made now.
    if (pending_) size += HeaderBlock(fields_, AnsiCharset()).size();
    return size;
}

const std::string& MailMessage::WrittenOut() {
    if (!pending_) return text_;
    std::string charset = AnsiCharset();
    std::string out = HeaderBlock(fields_, charset);
    WriteEntity(text_, index_, MimeEdit{}, charset, out);
    text_ = std::move(out);
    pending_ = false;
    return text_;
}

void MailMessage::Load(std::string text) {
    ParsedMessage parsed = ParseMessage(text);
    text_ = std::move(text);
    fields_ = std::move(parsed.fields);
    index_ = std::move(parsed.index);
}

void MailMessage::LoadUnparsed(std::string text) {
    text_ = std::move(text);
    fields_ = {};
    index_ = {};
}

std::vector<uint8_t> MailMessage::Decoded(const BodyRange& body) const {
    // An absent, reversed or out-of-range body decodes to nothing rather than reading past the
    // text.
    if (!body.Present() || body.end < body.start || uint64_t(body.end) > text_.size()) return {};
    return DecodeBody(std::string_view(text_).substr(size_t(body.start), size_t(body.end - body.start)), body.encoding);
}

void MailMessage::Rebuild(const MimeEdit& edit) {
    std::string out;
    WriteEntity(text_, index_, edit, AnsiCharset(), out);
    text_ = std::move(out);
    // The rebuilt text is the entity alone, so the next write must add a header block.
    pending_ = true;
}

void MailMessage::SetText(std::string text) {
    MimeEdit edit;
    edit.text = std::move(text);
    Rebuild(edit);
}
void MailMessage::SetHtml(std::string html) {
    MimeEdit edit;
    edit.html = std::move(html);
    Rebuild(edit);
}
void MailMessage::AddAttachment(NewFilePart part) {
    MimeEdit edit;
    edit.attachment = std::move(part);
    Rebuild(edit);
}
void MailMessage::AddHtmlItem(NewFilePart part) {
    MimeEdit edit;
    edit.htmlItem = std::move(part);
    Rebuild(edit);
}

bool MailMessage::RemoveAttachment(size_t index) {
    if (index >= index_.attachments.size()) return false;
    // The entry leaves the index first; the rebuild then writes only the parts still listed.
    index_.attachments.erase(index_.attachments.begin() + ptrdiff_t(index));
    Rebuild({});
    return true;
}

bool MailMessage::RemoveHtmlItem(size_t index) {
    if (index >= index_.htmlItems.size()) return false;
    index_.htmlItems.erase(index_.htmlItems.begin() + ptrdiff_t(index));
    Rebuild({});
    return true;
}

}  // namespace vantor::hostlib::mail
