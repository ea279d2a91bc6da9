// The byte-buffer contract: other host classes (sockets, mail, ciphers, DLL calls, automation)
// take and return raw bytes as StringStream objects through these calls. The streams family
// implements them; a class using them needs no other part of the streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/value.h"

namespace vantor::hostlib {

// A new StringStream (read and write) holding the bytes, read position 0 and write position
// at the end; null when the engine has no StringStream class.
nerva::CScriptValue MakeByteBuffer(nerva::CScriptEngine& engine, std::span<const uint8_t> bytes);

// True for an open StringStream instance.
bool IsByteBuffer(const nerva::CScriptValue& value);

// The whole content, independent of the read position; empty for anything but an open
// StringStream. Valid until the script next runs.
std::span<const uint8_t> ByteBufferBytes(const nerva::CScriptValue& value);

// The bytes from the read position to the end; empty for anything but an open StringStream.
// Valid until the script next runs.
std::span<const uint8_t> ByteBufferUnread(const nerva::CScriptValue& value);
// Moves the read position on by count bytes (no further than the end).
void AdvanceByteBufferRead(const nerva::CScriptValue& value, size_t count);
// Writes the bytes at the write position, leaving the read position; false when the value is
// no open StringStream or the stream refuses writing.
bool AppendToByteBuffer(const nerva::CScriptValue& value, std::span<const uint8_t> bytes);

// Copies at most capacity bytes of the content from offset 0 and returns how many it copied;
// the stream's positions and state are untouched.
size_t CopyByteBuffer(const nerva::CScriptValue& value, uint8_t* out, size_t capacity);

}  // namespace vantor::hostlib
