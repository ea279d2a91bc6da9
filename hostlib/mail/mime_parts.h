// What a mail message is made of besides its raw text: the header fields scripts set and
// read, and the part index, byte ranges of the encoded bodies inside the message text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::hostlib::mail {

enum TransferEncoding : int { kBinary = 0, kQuotedPrintable = 1, kBase64 = 2 };

// Encoding names as Content-Transfer-Encoding writes them, and their numbers when read.
const char* TransferEncodingName(int encoding);
int TransferEncodingOf(std::string_view name);

// An encoded body inside the message text: [start, end), start -1 when there is none.
struct BodyRange {
    int64_t start = -1;
    int64_t end = -1;
    int encoding = kQuotedPrintable;
    bool Present() const { return start >= 0; }
};

// An attachment (name is the file name) or an HTML item (name is "file*content-id").
struct NamedPart {
    BodyRange body;
    std::string contentType;
    std::string name;
};

struct PartIndex {
    BodyRange text;
    std::string textType = "text/plain";
    BodyRange html;
    std::vector<NamedPart> attachments;
    std::vector<NamedPart> htmlItems;
};

struct HeaderFields {
    std::optional<std::string> from, replyTo, to, subject, cc, bcc, date;
    int64_t priority = 3;
};

// Content types and names keep at most this many characters.
constexpr size_t kMaxPartLabel = 259;

}  // namespace vantor::hostlib::mail
