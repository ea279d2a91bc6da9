// A mail message as the Mail class holds it: the raw message text (CR LF line ends), the header
// fields and the part index into that text. Header changes are pending until the message is
// written out; until then the text holds only the MIME entity (or a loaded message whose own
// header block the next write replaces).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/mail/mime_parts.h"
#include "hostlib/mail/mime_writer.h"

namespace vantor::hostlib::mail {

class MailMessage {
public:
    HeaderFields& Fields() { return fields_; }
    const HeaderFields& Fields() const { return fields_; }
    const PartIndex& Parts() const { return index_; }
    void MarkHeadersChanged() { pending_ = true; }
    bool HeadersPending() const { return pending_; }

    // The length of the message as it would be written out now.
    uint64_t Size() const;
    // The whole message; a pending header block is written in first (and no longer pending).
    const std::string& WrittenOut();
    const std::string& RawText() const { return text_; }

    // Replaces everything with the message text and reads its fields and parts; the pending
    // flag stays as it was.
    void Load(std::string text);
    // The text alone, without fields or parts (a message that did not arrive whole).
    void LoadUnparsed(std::string text);

    std::vector<uint8_t> Decoded(const BodyRange& body) const;

    void SetText(std::string text);
    void SetHtml(std::string html);
    void AddAttachment(NewFilePart part);
    void AddHtmlItem(NewFilePart part);
    bool RemoveAttachment(size_t index);
    bool RemoveHtmlItem(size_t index);

private:
    void Rebuild(const MimeEdit& edit);

    std::string text_;
    HeaderFields fields_;
    PartIndex index_;
    bool pending_ = false;
};

}  // namespace vantor::hostlib::mail
