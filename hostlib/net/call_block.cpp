/*
 * Reads and writes the call block and its answer. ParseCallBlock walks the zero-terminated strings
 * with NextString, which never reads past the given byte count, and MakeCallBlock writes the same
 * layout back. AnswerBytes and ReadAnswer are the two ends of the answer in the caller's file
 * mapping, and both hold it to the protocol's limit of 65,531 characters.
 */
#include "hostlib/net/call_block.h"

#include <algorithm>
#include <cstring>

namespace vantor::hostlib {

namespace {

// The zero-terminated string at `at`, moving past its terminator; nullopt when it runs past
// the end of the block.
std::optional<std::string> NextString(const uint8_t* bytes, size_t size, size_t& at) {
    // memchr searches only the size - at bytes that are left, so an unterminated tail gives
    // nullopt instead of a read past the block.
    if (at >= size) return std::nullopt;
    const void* end = std::memchr(bytes + at, 0, size - at);
    if (!end) return std::nullopt;
    size_t length = static_cast<const uint8_t*>(end) - (bytes + at);
    std::string text(reinterpret_cast<const char*>(bytes + at), length);
    // Steps past the terminator as well: for the block "a\0b\0", at goes from 0 to 2 to 4.
    at += length + 1;
    return text;
}

}  // namespace

std::optional<CCallRequest> ParseCallBlock(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0) return std::nullopt;
    size_t at = 0;
    CCallRequest request;
    std::optional<std::string> mapping = NextString(bytes, size, at);
    std::optional<std::string> function = NextString(bytes, size, at);
    // An empty mapping name is accepted; only the function name must be non-empty.
    if (!mapping || !function || function->empty()) return std::nullopt;
    request.mappingName = std::move(*mapping);
    request.function = std::move(*function);
    while (at < size) {
        std::optional<std::string> argument = NextString(bytes, size, at);
        if (!argument) return std::nullopt;  // unterminated: never read past the block
        // Any bytes after the closing empty string are ignored.
        if (argument->empty()) break;        // the closing empty string
        request.arguments.push_back(std::move(*argument));
    }
    return request;
}

std::vector<uint8_t> AnswerBytes(const std::string& text, size_t viewSize) {
    if (viewSize == 0) return {};
    // With 65536 - 5, a text may hold at most 65,531 characters. A text of 65,532 gives a single
    // zero byte, and so does a text whose terminator would not fit the view.
    if (text.size() + 5 > 65536 || text.size() + 1 > viewSize) return {0};
    std::vector<uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::vector<uint8_t> MakeCallBlock(const CCallRequest& request) {
    std::vector<uint8_t> block;
    auto put = [&block](const std::string& text) {
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(0);
    };
    put(request.mappingName);
    put(request.function);
    for (const std::string& argument : request.arguments) put(argument);
    block.push_back(0);
    return block;
}

std::optional<std::string> ReadAnswer(const uint8_t* view, size_t viewSize, long long code) {
    if (!view || code <= 0) return std::nullopt;
    // The code bounds the text as well as the view: with code 3 and a view holding "hello\0", the
    // answer is "hel". When no zero lies within the limit, the whole limit is taken.
    size_t limit = std::min<size_t>({viewSize, size_t(code), kMaxAnswerBytes - 1});
    const void* end = std::memchr(view, 0, limit);
    size_t length = end ? static_cast<const uint8_t*>(end) - view : limit;
    if (length == 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(view), length);
}

}  // namespace vantor::hostlib
