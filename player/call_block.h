// The block another process sends with WM_COPYDATA to call a global script function:
// zero-terminated ANSI strings ended by an empty one: the name of a file mapping for the
// answer, the function's name, then its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

struct CCallRequest {
    std::string mappingName;
    std::string function;
    std::vector<std::string> arguments;
};

// Reads the block within its byte count. nullopt when it is empty, when a string runs past
// the end unterminated, or when the function name is missing or empty. A block that ends
// without the closing empty string is accepted when its last string is terminated.
std::optional<CCallRequest> ParseCallBlock(const uint8_t* bytes, size_t size);

// The largest answer written into the caller's mapping: longer answers leave an empty text.
inline constexpr size_t kMaxAnswerBytes = 65536 - 5 + 1;

// The bytes to write at the start of a mapped view of viewSize bytes for the answer text: the
// text and its terminator, or a single zero byte when the text is too long for the protocol
// (more than 65,531 characters) or for the view; nothing when the view has no room at all.
std::vector<uint8_t> AnswerBytes(const std::string& text, size_t viewSize);

}  // namespace vantor
