// The in-memory byte stream behind StringStream: a growable buffer with independent read and
// write positions, an open mode and end-of-file and failure flags, behaving as a standard
// string stream does. Knows nothing of scripts.
//
// Reading past the end sets both flags and every later read fails until ClearState (the
// script's getPos and putPos writes). Writes do not look at the read flags: a script that
// read to the end and then appends keeps its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantor::hostlib {

enum StreamMode : int { kStreamIn = 1, kStreamOut = 2, kStreamInOut = 3 };

// A stream never grows beyond this; larger writes fail and leave the content as it was.
constexpr size_t kMaxStreamBytes = size_t(1) << 31;

class ByteStream {
public:
    explicit ByteStream(int mode = kStreamInOut) : mode_(mode) {}
    explicit ByteStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), writePos_(bytes_.size()) {}

    // -1 at the end or when reading is not possible (flags set).
    int Get();
    int Peek();
    // Reads up to out.size() bytes; a short read sets the flags. Returns the count read.
    size_t Read(std::span<uint8_t> out);
    // Reads up to count bytes into out, never more than the stream holds; fewer sets the flags.
    size_t ReadUpTo(uint64_t count, std::vector<uint8_t>& out);
    // Reads exactly n bytes into out or, at the end, what is left (flags set); false when short.
    bool ReadExact(uint8_t* out, size_t n);
    // The line rules of StringStream: LF, CR LF and a CR before the end end a line; any other CR is
    // dropped. False (nothing read) at the end.
    bool ReadLine(std::string& line);
    // Bytes up to a NUL (consumed, not kept) or the end; false at the end.
    bool ReadUntilNul(std::string& out);
    // 2-byte units up to a zero unit or the end; false at the end.
    bool ReadUnitsUntilZero(std::u16string& out);

    // Steps the read position back one byte, storing byte there when given.
    bool Unget();
    bool Unget(uint8_t byte);

    bool Write(std::span<const uint8_t> bytes);
    bool Put(uint8_t byte) { return Write({&byte, 1}); }

    size_t ReadPos() const { return readPos_; }
    size_t WritePos() const { return writePos_; }
    // Clears the flags and moves the position; a position beyond the end sets the failure flag
    // and keeps the old position, as a string stream does.
    void SeekRead(size_t pos);
    void SeekWrite(size_t pos);
    void ClearState() { eof_ = failed_ = false; }

    bool Eof() const { return eof_; }
    bool Failed() const { return failed_; }
    int Mode() const { return mode_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    bool StepBack(const uint8_t* replacement);
    bool CanRead() const { return (mode_ & kStreamIn) && !eof_ && !failed_; }
    void HitEnd() { eof_ = failed_ = true; }

    std::vector<uint8_t> bytes_;
    size_t readPos_ = 0;
    size_t writePos_ = 0;
    int mode_ = kStreamInOut;
    bool eof_ = false;
    bool failed_ = false;
};

}  // namespace vantor::hostlib
