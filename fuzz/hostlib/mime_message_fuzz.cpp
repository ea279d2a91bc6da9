// The MIME reader on any message: every part range lies inside the text, every body decodes,
// and writing the loaded message out again and reading that back keeps its parts.
#include <cstdlib>
#include <string>

#include "hostlib/mail/mail_message.h"

namespace {

using namespace vantor::hostlib::mail;

void CheckInside(const BodyRange& r, size_t size) {
    if (!r.Present()) return;
    if (r.end < r.start || uint64_t(r.end) > size) std::abort();
}

void CheckIndex(const MailMessage& m) {
    const PartIndex& index = m.Parts();
    size_t size = m.RawText().size();
    CheckInside(index.text, size);
    CheckInside(index.html, size);
    for (const auto* list : {&index.attachments, &index.htmlItems})
        for (const NamedPart& part : *list) {
            CheckInside(part.body, size);
            if (part.name.size() > kMaxPartLabel + 1 + kMaxPartLabel || part.contentType.size() > kMaxPartLabel)
                std::abort();
            m.Decoded(part.body);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MailMessage m;
    m.Load(std::string(reinterpret_cast<const char*>(data), size));
    CheckIndex(m);
    std::vector<uint8_t> text = m.Decoded(m.Parts().text);
    size_t attachments = m.Parts().attachments.size();
    m.MarkHeadersChanged();
    MailMessage again;
    again.Load(m.WrittenOut());
    CheckIndex(again);
    if (again.Parts().attachments.size() != attachments) std::abort();
    if (again.Decoded(again.Parts().text) != text) std::abort();
    return 0;
}
