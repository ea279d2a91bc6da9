// Mail: the script face of a MailMessage. Texts cross as ANSI bytes; files are read and
// written whole by script path.
#include "hostlib/mail/mail_class.h"

#include <cstdio>
#include <cstdint>
#include <memory>
#include <optional>

#include "hostlib/common/class_glue.h"
#include "hostlib/common/script_text.h"
#include "hostlib/mail/system_mail_info.h"
#include "hostlib/streams/byte_stream.h"
#include "hostlib/streams/stream_file.h"
#include "hostlib/streams/stream_values.h"
#include "port/code_page.h"
#include "port/large_pages.h"
#include "runtime/classes/class_util.h"

namespace vantor::hostlib {

using namespace nerva;
using mail::MailMessage;

namespace {

// Methods are listed first and properties second. Method accepts only indices up to
// k_removeHtmlItem, and Property only from k_from on, so both the split and the order within each
// list carry meaning.
#define MAIL_METHODS(X)                                                                                  \
    X(asText) X(save) X(load) X(getAttachmentContentType) X(getAttachmentName) X(saveAttachment)        \
    X(addAttachment) X(removeAttachment) X(getHtmlItemName) X(getHtmlItemID) X(saveHtmlItem) X(addHtmlItem) \
    X(removeHtmlItem)
#define MAIL_PROPERTIES(X)                                                                               \
    X(from) X(replyTo) X(to) X(subject) X(cc) X(bcc) X(date) X(priority) X(size) X(text) X(html)        \
    X(attachmentCount) X(htmlItemCount)

enum Member {
#define AS_ENUM(name) k_##name,
    MAIL_METHODS(AS_ENUM) MAIL_PROPERTIES(AS_ENUM)
#undef AS_ENUM
};

// Maps the seven header members to their optional fields in the message. Any other member gives
// null, which is how SetProperty and Property tell header fields apart.
std::optional<std::string>* HeaderField(MailMessage& m, int member) {
    mail::HeaderFields& f = m.Fields();
    switch (member) {
        case k_from: return &f.from;
        case k_replyTo: return &f.replyTo;
        case k_to: return &f.to;
        case k_subject: return &f.subject;
        case k_cc: return &f.cc;
        case k_bcc: return &f.bcc;
        case k_date: return &f.date;
        default: return nullptr;
    }
}

// A line break inside an address or date would start a header line (or an SMTP command) of
// the sender's choosing; such values are refused. The subject is always encoded.
bool AcceptableFieldValue(int member, std::string_view value) {
    return member == k_subject || value.find_first_of("\r\n") == std::string_view::npos;
}

std::string FileName(std::u16string_view path) {
    std::string name = WideToAnsi(path);
    // Either separator ends the folder part, so "C:\in\a.pdf" and "in/a.pdf" both give "a.pdf".
    size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string ExtensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    // The extension keeps its dot and is taken from the last one: "a.tar.gz" gives ".gz", and a
    // name with no dot gives an empty string.
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The file as a new part; nothing when it cannot be read.
std::optional<mail::NewFilePart> FilePart(std::u16string_view path) {
    mail::NewFilePart part;
    if (!ReadWholeFile(path, part.bytes)) return std::nullopt;
    part.name = FileName(path);
    // Names longer than mail::kMaxPartLabel bytes are cut to that length before the content type
    // is chosen from their extension.
    if (part.name.size() > mail::kMaxPartLabel) part.name.resize(mail::kMaxPartLabel);
    // The content type is chosen from the extension by mail::ContentTypeForExtension.
    part.contentType = mail::ContentTypeForExtension(ExtensionOf(part.name));
    return part;
}

CScriptValue BytesAsText(CScriptEngine& e, const std::vector<uint8_t>& bytes) {
    return FromNarrow(e, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void SaveBytes(const CScriptValue& path, const std::vector<uint8_t>& bytes) {
    WriteWholeFile(View(path), {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// The whole file as text, read in one piece into storage of its size (messages with large
// attachments run to tens of megabytes).
std::optional<std::string> FileText(std::u16string_view path) {
    // The file is closed through fclose on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenStreamFile(path, "rb"), &std::fclose);
    if (!file) return std::nullopt;
    int64_t length = StreamLength(file.get());
    // A negative length (unknown) or one over kMaxStreamBytes gives nothing and reads no bytes.
    if (length < 0 || uint64_t(length) > kMaxStreamBytes) return std::nullopt;
    std::string text;
    text.reserve(size_t(length));
    // The buffer is reserved first so the advice applies to the storage the read will fill.
    AdviseLargePages(text.data(), size_t(length));
    text.resize(size_t(length));
    size_t n = std::fread(text.data(), 1, text.size(), file.get());
    // A short read shrinks the text to what arrived. The loop after it appends anything written
    // since the length was taken.
    text.resize(n);
    char more[4096];
    while ((n = std::fread(more, 1, sizeof more, file.get())) > 0) text.append(more, n);
    // A read error discards the whole text, rather than returning a partial message.
    if (std::ferror(file.get())) return std::nullopt;
    return text;
}

void Load(MailMessage& m, const CScriptValue& path) {
    if (!IsString(path)) return;
    // A file that can't be read leaves the message as it was.
    if (std::optional<std::string> text = FileText(View(path))) m.Load(std::move(*text));
}

// The indexed part for the methods that take an index first; null when out of range.
const mail::NamedPart* IndexedPart(const MailMessage& m, int member, const CScriptValue& index) {
    // This relies on the member order: getHtmlItemName and every member after it up to
    // removeHtmlItem concern HTML items, and the earlier ones concern attachments.
    bool items = member >= k_getHtmlItemName;
    const auto& list = items ? m.Parts().htmlItems : m.Parts().attachments;
    // Only an integer-tagged index counts, so 1.0 as a float finds nothing. Callers may therefore
    // use args[0].i once this returns a part.
    if (index.tag != TagInteger || index.i < 0 || uint64_t(index.i) >= list.size()) return nullptr;
    return &list[size_t(index.i)];
}

void PartMethod(CScriptEngine& e, MailMessage& m, int member, CScriptValue* result, const CArgBlock& args) {
    const mail::NamedPart* part = IndexedPart(m, member, args[0]);
    if (!part) return;
    // An HTML item's name is stored as "name*id". For example, "logo.png*img1" gives the name
    // "logo.png" and the ID "img1". With no star, the name is the whole text and the ID is empty.
    size_t star = part->name.find('*');
    switch (member) {
        case k_getAttachmentContentType: *result = FromNarrow(e, part->contentType); break;
        case k_getAttachmentName: *result = FromNarrow(e, part->name); break;
        case k_getHtmlItemName: *result = FromNarrow(e, part->name.substr(0, star)); break;
        case k_getHtmlItemID:
            *result = FromNarrow(e, star == std::string::npos ? std::string() : part->name.substr(star + 1));
            break;
        case k_saveAttachment:
        case k_saveHtmlItem:
            // The part's body is decoded before it is written, and no save is attempted when the
            // path is not a string.
            if (IsString(args[1])) SaveBytes(args[1], m.Decoded(part->body));
            break;
        case k_removeAttachment: m.RemoveAttachment(size_t(args[0].i)); break;
        case k_removeHtmlItem: m.RemoveHtmlItem(size_t(args[0].i)); break;
        default: break;
    }
}

int Method(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, CScriptValue* result,
           const CArgBlock& args) {
    *result = MakeUndefined();
    if (atom == AtomToString) {
        *result = StaticText(e, "[object Mail]");
        return 1;
    }
    int member = MemberIndex(cls->classData, atom);
    // Property indices are past k_removeHtmlItem, and -1 means an unknown name, so neither is
    // handled as a method here.
    if (!self || member < 0 || member > k_removeHtmlItem) return 0;
    MailMessage& m = *static_cast<MailMessage*>(self);
    switch (member) {
        case k_asText: *result = FromNarrow(e, m.WrittenOut()); break;
        case k_save:
            if (IsString(args[0])) WriteWholeFile(View(args[0]), m.WrittenOut());
            break;
        case k_load: Load(m, args[0]); break;
        case k_addAttachment:
            if (IsString(args[0]))
                if (auto part = FilePart(View(args[0]))) m.AddAttachment(std::move(*part));
            break;
        case k_addHtmlItem:
            if (IsString(args[0]) && IsString(args[1]))
                if (auto part = FilePart(View(args[0]))) {
                    // The ID is stored after a star in the part's name, in the form PartMethod
                    // takes apart.
                    part->name += "*" + ToNarrow(args[1]);
                    m.AddHtmlItem(std::move(*part));
                }
            break;
        // The remaining methods all take an index first. When the index finds no part, the result
        // stays undefined and the call still reports handled.
        default: PartMethod(e, m, member, result, args); break;
    }
    return 1;
}

void SetProperty(CScriptEngine& e, MailMessage& m, int member, const CScriptValue& value) {
    if (std::optional<std::string>* field = HeaderField(m, member)) {
        // Any value is turned into text first, so a number set as subject becomes its decimal
        // text.
        std::string text = ToNarrow(ToString(e, value));
        if (!AcceptableFieldValue(member, text)) return;
        *field = std::move(text);
        // Every accepted header change is marked, whether it was a field or the priority.
        m.MarkHeadersChanged();
    } else if (member == k_priority) {
        // A priority that is not integer-tagged is ignored.
        if (value.tag != TagInteger) return;
        m.Fields().priority = value.i;
        m.MarkHeadersChanged();
    } else if (member == k_text) {
        m.SetText(ToNarrow(ToString(e, value)));
    } else if (member == k_html) {
        m.SetHtml(ToNarrow(ToString(e, value)));
    }
}

int Property(CScriptEngine& e, CScriptClass* cls, void* self, uint32_t atom, int set, CScriptValue* value) {
    int member = MemberIndex(cls->classData, atom);
    // member < k_from excludes both the methods and -1 (an unknown name).
    if (!self || member < k_from) return 0;
    MailMessage& m = *static_cast<MailMessage*>(self);
    if (set) {
        // Writes to size and the two counts reach no branch in SetProperty, yet still report
        // handled.
        SetProperty(e, m, member, *value);
        return 1;
    }
    if (std::optional<std::string>* field = HeaderField(m, member)) {
        *value = FromNarrow(e, field->value_or(""));
        return 1;
    }
    switch (member) {
        case k_priority: *value = MakeInt(m.Fields().priority); break;
        case k_size: *value = MakeInt(int64_t(m.Size())); break;
        case k_text: *value = BytesAsText(e, m.Decoded(m.Parts().text)); break;
        case k_html: *value = BytesAsText(e, m.Decoded(m.Parts().html)); break;
        case k_attachmentCount: *value = MakeInt(int64_t(m.Parts().attachments.size())); break;
        // k_htmlItemCount is the member left for the default case.
        default: *value = MakeInt(int64_t(m.Parts().htmlItems.size())); break;
    }
    return 1;
}

void Construct(CScriptEngine& e, CScriptClass* cls, const CArgBlock&, CScriptValue* result) {
    // Each Mail starts as an empty message, and constructor arguments are ignored.
    DefineHostValue(e, result, cls, new MailMessage);
}

}  // namespace

void RegisterMail(CScriptEngine& e) {
    DefineHostClass(e, {
#define AS_NAME(name) #name,
        MAIL_METHODS(AS_NAME) MAIL_PROPERTIES(AS_NAME)
#undef AS_NAME
    }, {&Method, &Property, &Construct, nullptr, &ReleaseAs<MailMessage>}, {"Mail"});
}

MailMessage* MailOf(const CScriptValue& value) {
    if (value.tag != TagHost || !value.h->data || !value.h->cls) return nullptr;
    // A Mail value is recognised by its class's method hook being this file's Method, so a host
    // value of any other class gives null.
    return value.h->cls->onMethod == &Method ? static_cast<MailMessage*>(value.h->data) : nullptr;
}

CScriptValue NewMail(CScriptEngine& e) {
    CScriptClass* cls = ClassByGlobalName(e, "Mail");
    // Null when no class named "Mail" is registered, for example before RegisterMail has run.
    if (!cls) return MakeNull();
    CScriptValue v;
    DefineHostValue(e, &v, cls, new MailMessage);
    return v;
}

void RegisterMailClasses(CScriptEngine& e) {
    RegisterMail(e);
    // The Mail class is registered before the mail clients.
    RegisterMailClients(e);
}

}  // namespace vantor::hostlib
