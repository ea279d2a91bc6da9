// Reading a message: header fields found at the start of their own lines inside the header
// block, encoded words decoded, and the body structure walked into a part index.
//
// Everything is bounded by the text it is given: a missing boundary, an unterminated header
// or nesting deeper than the reader follows end that branch of the walk, never the reading.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hostlib/mail/mime_parts.h"

namespace vantor::hostlib::mail {

struct ParsedMessage {
    HeaderFields fields;
    PartIndex index;
};

ParsedMessage ParseMessage(std::string_view message);

// The unfolded value of a header field (CR LF removed, tabs as spaces, trimmed) inside a
// header block; absent when no line starts with the name and a colon.
std::optional<std::string> HeaderValue(std::string_view headerBlock, std::string_view name);

// Every encoded word ("=?charset?Q?...?=" or "?B?") replaced by its bytes; blanks between two
// adjacent encoded words dropped. The charset is not converted.
std::string DecodeEncodedWords(std::string_view value);

// A parameter of a structured header value (name="value" or name=value after a ";").
std::optional<std::string> HeaderParameter(std::string_view value, std::string_view name);

// The bytes of a body decoded by its transfer encoding.
std::vector<uint8_t> DecodeBody(std::string_view encoded, int encoding);

}  // namespace vantor::hostlib::mail
