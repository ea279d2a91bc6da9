/*
 * Parses raw mail text into header fields and a part index. ParseMessage reads the top header
 * block for the named fields, decoding encoded words, then StructureReader walks the MIME tree
 * recursively. It descends into multipart bodies by their boundary and sorts each leaf into the
 * first HTML body, HTML items, the first text body or the attachments. Bodies stay as byte ranges
 * into the text; DecodeBody decodes one on demand. The header helpers unfold continuation lines
 * and pull out parameters.
 */
#include "hostlib/mail/mime_reader.h"

#include <algorithm>
#include <cstdlib>

#include "hostlib/common/base64.h"
#include "hostlib/common/quoted_printable.h"

namespace vantor::hostlib::mail {

namespace {

// A multipart entity nested deeper than this is not entered and adds no parts.
constexpr int kMaxNesting = 16;
constexpr std::string_view kLineBreak = "\r\n";
// The empty line that separates a header block from its body.
constexpr std::string_view kBlankLine = "\r\n\r\n";

// ASCII-only lowering, so the result does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    // Both sides are lowered; a prefix longer than s never matches.
    return s.size() >= prefix.size() && Lowered(s.substr(0, prefix.size())) == Lowered(prefix);
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The value up to its first ";", trimmed.
std::string MainValue(const std::optional<std::string>& value) {
    if (!value) return {};
    // Without a ";" the whole value is kept: "text/plain; charset=utf-8" gives "text/plain".
    return std::string(Trimmed(std::string_view(*value).substr(0, value->find(';'))));
}

// The file name alone: whatever folders a sender put before it are dropped.
std::string BareName(std::string name) {
    // Both slash kinds count: "C:\docs\a.pdf" gives "a.pdf". The rest is then cut to kMaxPartLabel
    // characters.
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > kMaxPartLabel) name.resize(kMaxPartLabel);
    return name;
}

class StructureReader {
public:
    // message_ is only a view, so the text must outlive the reader; index is filled in place.
    StructureReader(std::string_view message, PartIndex& index) : message_(message), index_(index) {}

    void Entity(size_t start, size_t end, int depth) {
        std::string_view entity = message_.substr(start, end - start);
        // The header keeps the CR LF ending its last line but not the blank line. With no blank
        // line the whole entity is header and the body is empty (bodyStart equals end).
        size_t headerEnd = entity.find(kBlankLine);
        std::string_view header = entity.substr(0, headerEnd == std::string_view::npos ? entity.size() : headerEnd + 2);
        size_t bodyStart = headerEnd == std::string_view::npos ? end : start + headerEnd + kBlankLine.size();
        std::optional<std::string> contentType = HeaderValue(header, "Content-Type");
        std::string type = Lowered(MainValue(contentType));
        if (StartsWithNoCase(type, "multipart/")) {
            // Searching from the blank line lets its second CR LF serve as the line break a first
            // delimiter needs: a body that starts with "--b" matches "\r\n--b". A multipart with
            // no blank line gives no parts.
            if (depth < kMaxNesting && headerEnd != std::string_view::npos)
                Multipart(contentType.value(), start + headerEnd, end, depth);
            return;
        }
        Leaf(header, contentType, type, bodyStart, end);
    }

private:
    // Parts lie between delimiter lines; each ends at the line break that opens the next
    // delimiter, which belongs to the delimiter and not to the part.
    void Multipart(const std::string& contentType, size_t searchFrom, size_t end, int depth) {
        std::optional<std::string> boundary = HeaderParameter(contentType, "boundary");
        if (!boundary || boundary->empty()) return;
        // The delimiter includes the line break before it, so boundary text in the middle of a
        // line never matches.
        std::string delimiter = "\r\n--" + *boundary;
        // Searches stop at this entity's end, so an inner multipart never reads into the parts of
        // its parent.
        std::string_view level = message_.substr(0, end);
        size_t at = level.find(delimiter, searchFrom);
        while (at != std::string_view::npos) {
            size_t after = at + delimiter.size();
            // "--" right after the boundary closes this multipart.
            if (level.substr(after, 2) == "--") return;
            // Boundary text followed by anything else is not a delimiter, such as "--b2" when the
            // boundary is "b"; the search goes on past it.
            if (level.substr(after, 2) != kLineBreak) {
                at = level.find(delimiter, after);
                continue;
            }
            size_t partStart = after + 2;
            size_t next = NextDelimiter(level, delimiter, partStart);
            // A part with no delimiter or closing line after it is dropped.
            if (next == std::string_view::npos) return;
            Entity(partStart, next, depth + 1);
            at = next;
        }
    }

    static size_t NextDelimiter(std::string_view level, const std::string& delimiter, size_t from) {
        // Only a match followed by CR LF or "--" counts, so a longer boundary sharing this prefix
        // is skipped.
        for (size_t at = level.find(delimiter, from); at != std::string_view::npos; at = level.find(delimiter, at + 1)) {
            std::string_view rest = level.substr(at + delimiter.size(), 2);
            if (rest == kLineBreak || rest == "--") return at;
        }
        return std::string_view::npos;
    }

    void Leaf(std::string_view header, const std::optional<std::string>& contentType, std::string type,
              size_t bodyStart, size_t end) {
        // A part without Content-Type is plain text.
        if (!contentType) type = "text/plain";
        // A Content-Disposition of attachment sends the part to the attachments whatever its type.
        bool attachment = Lowered(MainValue(HeaderValue(header, "Content-Disposition"))) == "attachment";
        std::optional<std::string> name = contentType ? HeaderParameter(*contentType, "name") : std::nullopt;
        BodyRange body{int64_t(bodyStart), int64_t(std::max(bodyStart, end)),
                       TransferEncodingOf(MainValue(HeaderValue(header, "Content-Transfer-Encoding")))};
        // Order decides: the first non-attachment text/html becomes the HTML body; once there is
        // one, named parts become HTML items; the first other text part becomes the text body;
        // everything else is an attachment. A plain-then-HTML alternative gives text and html; a
        // second unnamed text/plain becomes an attachment.
        if (!attachment && type == "text/html" && !index_.html.Present()) {
            index_.html = body;
        } else if (!attachment && name && index_.html.Present()) {
            std::string id = ContentId(header);
            // Name "logo.png" with Content-ID "<img1>" gives "logo.png*img1".
            index_.htmlItems.push_back({body, Label(MainValue(contentType)), BareName(*name) + "*" + id});
        } else if (!attachment && type.rfind("text/", 0) == 0 && !index_.text.Present()) {
            index_.text = body;
            index_.textType = type;
        } else {
            Attachment(header, contentType, name, body);
        }
    }

    void Attachment(std::string_view header, const std::optional<std::string>& contentType,
                    std::optional<std::string> name, BodyRange body) {
        std::string type = MainValue(contentType);
        // A part without a Content-Type is labelled as generic binary data.
        if (type.empty()) type = "application/octet-stream";
        if (!name) {
            // Without a name parameter, the disposition's filename parameter is used.
            std::optional<std::string> disposition = HeaderValue(header, "Content-Disposition");
            if (disposition) name = HeaderParameter(*disposition, "filename");
        }
        // Unnamed attachments are numbered from 1 by position: the third becomes "attachment 3".
        std::string label = name ? BareName(*name) : "attachment " + std::to_string(index_.attachments.size() + 1);
        index_.attachments.push_back({body, Label(type), label});
    }

    static std::string ContentId(std::string_view header) {
        std::string id = HeaderValue(header, "Content-ID").value_or("");
        size_t open = id.find('<');
        // No "<" gives an empty id; a missing ">" keeps the rest of the value.
        if (open == std::string::npos) return {};
        size_t close = id.find('>', open);
        return Label(id.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
    }

    static std::string Label(std::string text) {
        if (text.size() > kMaxPartLabel) text.resize(kMaxPartLabel);
        return text;
    }

    std::string_view message_;
    PartIndex& index_;
};

// The raw (folded) lines of a field's value: from after the colon to the end of its last
// continuation line.
std::optional<std::string_view> RawHeaderValue(std::string_view block, std::string_view name) {
    size_t lineStart = 0;
    while (lineStart < block.size()) {
        size_t lineEnd = block.find(kLineBreak, lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = block.size();
        std::string_view line = block.substr(lineStart, lineEnd - lineStart);
        // The name must be followed directly by a colon, so "To" does not match "To-Do:" or "To
        // :"; case is ignored.
        if (line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name)) {
            size_t valueEnd = lineEnd;
            // Continuation lines start with a space or tab; valueEnd + 2 looks past the CR LF that
            // ends the current line.
            while (valueEnd + 2 < block.size() && (block[valueEnd + 2] == ' ' || block[valueEnd + 2] == '\t')) {
                size_t next = block.find(kLineBreak, valueEnd + 2);
                valueEnd = next == std::string_view::npos ? block.size() : next;
            }
            // The value starts right after the colon; its leading blank is kept here and trimmed
            // by HeaderValue.
            size_t valueStart = lineStart + name.size() + 1;
            return block.substr(valueStart, valueEnd - valueStart);
        }
        // The first matching field wins; later duplicates are never reached.
        lineStart = lineEnd + 2;
    }
    return std::nullopt;
}

// One encoded word at the start of s: its decoded bytes and its length, or nothing.
std::optional<std::pair<std::string, size_t>> EncodedWord(std::string_view s) {
    if (s.substr(0, 2) != "=?") return std::nullopt;
    size_t charsetEnd = s.find('?', 2);
    // Needs "=?charset?X?"; the charset text is skipped and the decoded bytes are kept as they
    // are.
    if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= s.size() || s[charsetEnd + 2] != '?')
        return std::nullopt;
    char kind = Lower(s[charsetEnd + 1]);
    if (kind != 'q' && kind != 'b') return std::nullopt;
    size_t textStart = charsetEnd + 3;
    size_t close = s.find("?=", textStart);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view text = s.substr(textStart, close - textStart);
    std::vector<uint8_t> bytes;
    if (kind == 'b') {
        bytes = Base64Decode(text);
    } else {
        std::string spaced(text);
        // In the Q form an underscore stands for a space.
        std::replace(spaced.begin(), spaced.end(), '_', ' ');
        bytes = QuotedPrintableDecode(spaced);
    }
    // The length counts up to and including "?=": "=?x?Q?a_b?=" gives "a b" and 11.
    return std::make_pair(std::string(bytes.begin(), bytes.end()), close + 2);
}

}  // namespace

// Anything other than quoted-printable or base64, an empty name included, reads as binary.
int TransferEncodingOf(std::string_view name) {
    std::string lowered = Lowered(Trimmed(name));
    if (lowered == "quoted-printable") return kQuotedPrintable;
    if (lowered == "base64") return kBase64;
    return kBinary;
}

std::optional<std::string> HeaderValue(std::string_view headerBlock, std::string_view name) {
    std::optional<std::string_view> raw = RawHeaderValue(headerBlock, name);
    if (!raw) return std::nullopt;
    std::string value;
    value.reserve(raw->size());
    for (size_t i = 0; i < raw->size(); ++i) {
        char c = (*raw)[i];
        // Unfolding drops each CR LF but keeps the blank after it, and tabs become spaces:
        // "a\r\n\tb" gives "a b".
        if (c == '\r' && i + 1 < raw->size() && (*raw)[i + 1] == '\n') {
            ++i;
            continue;
        }
        value.push_back(c == '\t' ? ' ' : c);
    }
    return std::string(Trimmed(value));
}

std::string DecodeEncodedWords(std::string_view value) {
    std::string out;
    // Spaces between two encoded words are dropped; spaces before a first word or around plain
    // text are kept. "=?x?Q?a?= =?x?Q?b?=" gives "ab", while "x =?x?Q?a?=" keeps its space.
    bool afterWord = false;
    size_t pendingBlanks = 0;
    for (size_t i = 0; i < value.size();) {
        if (auto word = EncodedWord(value.substr(i))) {
            if (!afterWord) out.append(value.substr(i - pendingBlanks, pendingBlanks));
            out += word->first;
            i += word->second;
            afterWord = true;
            pendingBlanks = 0;
            continue;
        }
        if (value[i] == ' ') {
            ++pendingBlanks;
            ++i;
            continue;
        }
        out.append(value.substr(i - pendingBlanks, pendingBlanks));
        out.push_back(value[i++]);
        afterWord = false;
        pendingBlanks = 0;
    }
    // Trailing spaces are written back.
    out.append(pendingBlanks, ' ');
    return out;
}

std::optional<std::string> HeaderParameter(std::string_view value, std::string_view name) {
    // Each ";" starts a candidate. "names=1" shares the prefix "name" but is skipped, because "s"
    // rather than "=" follows it.
    for (size_t at = value.find(';'); at != std::string_view::npos; at = value.find(';', at + 1)) {
        std::string_view rest = Trimmed(value.substr(at + 1));
        if (!StartsWithNoCase(rest, name)) continue;
        std::string_view after = Trimmed(rest.substr(name.size()));
        if (after.empty() || after.front() != '=') continue;
        after = Trimmed(after.substr(1));
        if (!after.empty() && after.front() == '"') {
            // A quoted value runs to the next quote, with no escapes; an unclosed quote keeps the
            // rest.
            size_t close = after.find('"', 1);
            return std::string(after.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        }
        // An unquoted value stops at ";" or a space.
        return std::string(Trimmed(after.substr(0, after.find_first_of("; "))));
    }
    return std::nullopt;
}

std::vector<uint8_t> DecodeBody(std::string_view encoded, int encoding) {
    if (encoding == kQuotedPrintable) return QuotedPrintableDecode(encoded);
    if (encoding == kBase64) return Base64Decode(encoded);
    // Binary bodies are copied byte for byte.
    return {encoded.begin(), encoded.end()};
}

ParsedMessage ParseMessage(std::string_view message) {
    ParsedMessage parsed;
    size_t headerEnd = message.find(kBlankLine);
    std::string_view header = message.substr(0, headerEnd == std::string_view::npos ? message.size() : headerEnd + 2);
    HeaderFields& f = parsed.fields;
    std::pair<std::optional<std::string>*, const char*> named[] = {
        {&f.from, "From"}, {&f.replyTo, "Reply-To"}, {&f.to, "To"}, {&f.subject, "Subject"},
        {&f.cc, "CC"},     {&f.bcc, "BCC"},          {&f.date, "Date"},
    };
    // Field names match without regard to case, so "Cc" and "Bcc" are found too.
    for (auto& [field, name] : named)
        if (std::optional<std::string> value = HeaderValue(header, name)) *field = DecodeEncodedWords(*value);
    if (std::optional<std::string> priority = HeaderValue(header, "X-Priority"))
        f.priority = std::strtoll(priority->c_str(), nullptr, 10);
    // The whole message is walked as the top entity at depth 0.
    StructureReader(message, parsed.index).Entity(0, message.size(), 0);
    return parsed;
}

}  // namespace vantor::hostlib::mail
