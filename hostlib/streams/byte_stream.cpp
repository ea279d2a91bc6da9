/*
 * Implements an in-memory byte stream with separate read and write positions over one growing
 * vector. Reads move readPos_. A short read calls HitEnd, which sets both eof_ and failed_, and
 * CanRead then blocks further reads until ClearState or a seek. Peek and the text readers set only
 * eof_ when they stop at the end. Writes move writePos_, grow the vector and ignore the read
 * flags.
 */
#include "hostlib/streams/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace vantor::hostlib {

int ByteStream::Get() {
    if (!CanRead()) {
        failed_ = true;
        return -1;
    }
    if (readPos_ >= bytes_.size()) {
        HitEnd();
        return -1;
    }
    return bytes_[readPos_++];
}

// At the end this sets only eof_, not failed_, and it never moves the position.
int ByteStream::Peek() {
    if (!CanRead()) return -1;
    if (readPos_ >= bytes_.size()) {
        eof_ = true;
        return -1;
    }
    return bytes_[readPos_];
}

// With 10 bytes, position 8 and room for 4, n is 2, the position becomes 10, and the short read
// sets both flags. An empty span reads nothing and sets no flags.
size_t ByteStream::Read(std::span<uint8_t> out) {
    if (!CanRead()) {
        failed_ = true;
        return 0;
    }
    size_t available = bytes_.size() - std::min(readPos_, bytes_.size());
    size_t n = std::min(out.size(), available);
    if (n) std::memcpy(out.data(), bytes_.data() + readPos_, n);
    readPos_ += n;
    if (n < out.size()) HitEnd();
    return n;
}

// out is sized to what is left, so Read itself never comes up short. That is why this line raises
// the flags when count is larger: count 100 with 40 left reads 40 and sets both flags.
size_t ByteStream::ReadUpTo(uint64_t count, std::vector<uint8_t>& out) {
    size_t left = bytes_.size() - std::min(readPos_, bytes_.size());
    out.resize(size_t(std::min<uint64_t>(count, left)));
    size_t got = Read(out);
    if (got < count) HitEnd();
    return got;
}

bool ByteStream::ReadExact(uint8_t* out, size_t n) { return Read({out, n}) == n; }

bool ByteStream::ReadLine(std::string& line) {
    line.clear();
    // Scanning below reads bytes_ directly rather than through Get, so no flags are set in the
    // middle of a line. For example, "a\rb\r\nc" gives "ab" and moves the position to 5.
    if (Peek() < 0) return false;
    const size_t end = bytes_.size();
    size_t at = readPos_;
    bool endedByLineFeed = false;
    while (at < end) {
        uint8_t c = bytes_[at++];
        if (c == '\n') {
            endedByLineFeed = true;
            break;
        }
        if (c == '\r') {
            // Is this CR the end of a line (before LF or the end) or a stray one to drop?
            if (at < end && bytes_[at] == '\n') {
                ++at;
                endedByLineFeed = true;
                break;
            }
            if (at >= end) break;
            continue;
        }
        line.push_back(char(c));
    }
    readPos_ = at;
    // A line that had to look at the end of the stream to finish leaves the end-of-file flag
    // set, as the byte-wise reading of a string stream does.
    if (!endedByLineFeed) eof_ = true;
    return true;
}

bool ByteStream::ReadUntilNul(std::string& out) {
    out.clear();
    if (Peek() < 0) return false;
    const uint8_t* begin = bytes_.data() + readPos_;
    size_t left = bytes_.size() - readPos_;
    const void* nul = std::memchr(begin, 0, left);
    size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - begin) : left;
    out.assign(reinterpret_cast<const char*>(begin), n);
    // In "ab\0cd" this reads "ab" and moves 3 bytes, past the NUL.
    readPos_ += nul ? n + 1 : n;
    if (!nul) eof_ = true;
    return true;
}

bool ByteStream::ReadUnitsUntilZero(std::u16string& out) {
    out.clear();
    if (Peek() < 0) return false;
    uint8_t pair[2];
    while (true) {
        // Units are little-endian. Running out of input goes through Read's HitEnd, which sets
        // both flags and drops an odd trailing byte, unlike ReadUntilNul, which sets only eof_.
        size_t n = Read(pair);
        if (n < 2) break;
        char16_t unit = char16_t(pair[0] | (pair[1] << 8));
        if (unit == 0) break;
        out.push_back(unit);
    }
    return true;
}

bool ByteStream::Unget() { return StepBack(nullptr); }
bool ByteStream::Unget(uint8_t byte) { return StepBack(&byte); }

bool ByteStream::StepBack(const uint8_t* replacement) {
    // eof_ is cleared even when stepping back fails.
    eof_ = false;
    bool possible = (mode_ & kStreamIn) && !failed_ && readPos_ > 0;
    // A different byte can only be put back into a stream that may be written.
    if (possible && replacement && bytes_[readPos_ - 1] != *replacement && !(mode_ & kStreamOut)) possible = false;
    if (!possible) {
        failed_ = true;
        return false;
    }
    --readPos_;
    if (replacement) bytes_[readPos_] = *replacement;
    return true;
}

bool ByteStream::Write(std::span<const uint8_t> bytes) {
    if (!(mode_ & kStreamOut)) return false;
    if (bytes.empty()) return true;
    // The comparison is written this way so that writePos_ + size cannot overflow. Writes inside
    // the existing content overwrite it in place.
    if (bytes.size() > kMaxStreamBytes - writePos_) return false;
    size_t end = writePos_ + bytes.size();
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + writePos_, bytes.data(), bytes.size());
    writePos_ = end;
    return true;
}

void ByteStream::SeekRead(size_t pos) {
    ClearState();
    // Position bytes_.size(), the end, is allowed.
    if (pos > bytes_.size()) {
        failed_ = true;
        return;
    }
    readPos_ = pos;
}

void ByteStream::SeekWrite(size_t pos) {
    ClearState();
    if (pos > bytes_.size()) {
        failed_ = true;
        return;
    }
    writePos_ = pos;
}

}  // namespace vantor::hostlib
