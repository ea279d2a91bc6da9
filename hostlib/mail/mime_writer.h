// Writing a message out: the header block from the header fields, and the MIME entity (the
// body with its own Content-Type) from the part index, taking unchanged parts' encoded bytes
// from the current message text and encoding what is new.
//
// Every body is followed by the CR LF that opens the next delimiter line, so a reader that ends
// a part at its delimiter's line break gets each body back byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/mail/mime_parts.h"

namespace vantor::hostlib::mail {

// A file to add: its name as the part will carry it, its content type and its bytes.
struct NewFilePart {
    std::string name;
    std::string contentType;
    std::vector<uint8_t> bytes;
};

// What a rebuild changes besides what the index says.
struct MimeEdit {
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::optional<NewFilePart> attachment;
    std::optional<NewFilePart> htmlItem;  // name already "file*content-id"
};

// The header block, charset naming the bytes of the subject.
std::string HeaderBlock(const HeaderFields& fields, std::string_view charset);

// Appends the entity to out. Bodies not in the edit are copied from source by their ranges;
// afterwards index holds the ranges of every body inside out (and lists the new parts).
void WriteEntity(std::string_view source, PartIndex& index, const MimeEdit& edit, std::string_view charset,
                 std::string& out);

// Base64 of bytes in lines of lineLength characters, each (the last too) ended by CR LF.
std::string Base64Lines(std::span<const uint8_t> bytes, size_t lineLength);

}  // namespace vantor::hostlib::mail
