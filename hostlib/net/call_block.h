// The block another process sends with WM_COPYDATA to call a global script function:
// zero-terminated ANSI strings ended by an empty one: the name of a file mapping for the
// answer, the function's name, then its arguments. The projector answers by writing the
// function's result, as a zero-terminated text, at the start of that mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::hostlib {

struct CCallRequest {
    std::string mappingName;
    std::string function;
    std::vector<std::string> arguments;
};

// Reads the block within its byte count. nullopt when it is empty, when a string runs past
// the end unterminated, or when the function name is missing or empty. A block that ends
// without the closing empty string is accepted when its last string is terminated.
std::optional<CCallRequest> ParseCallBlock(const uint8_t* bytes, size_t size);

// The block for a request; the function name must not be empty and no string may hold a zero.
std::vector<uint8_t> MakeCallBlock(const CCallRequest& request);

// The largest answer written into the caller's mapping: longer answers leave an empty text.
inline constexpr size_t kMaxAnswerBytes = 65536 - 5 + 1;

// The bytes to write at the start of a mapped view of viewSize bytes for the answer text: the
// text and its terminator, or a single zero byte when the text is too long for the protocol
// (more than 65,531 characters) or for the view; nothing when the view has no room at all.
std::vector<uint8_t> AnswerBytes(const std::string& text, size_t viewSize);

// The answer a caller reads back from its view of viewSize bytes after a call that returned
// code: the text before the first zero, at most code bytes of it; nullopt when the code is not
// positive or the text is empty (an answer too long for the protocol, or none written).
std::optional<std::string> ReadAnswer(const uint8_t* view, size_t viewSize, long long code);

}  // namespace vantor::hostlib
