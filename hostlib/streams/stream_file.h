// The disk side of FileStream: opening files by script path (wide-character names on Windows,
// UTF-8 elsewhere), the open-mode rules, temporary files, and 64-bit positions and lengths.
// The stream itself is a C-runtime FILE, as scripts expect buffered stdio behaviour.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vantor::hostlib {

// A script's mode string made binary (every "b" or "t" becomes one "b", appended when there
// was none) and checked against what the C runtime accepts; false for a mode it would refuse,
// since the Windows runtime ends the process on an invalid mode instead of failing.
bool StreamOpenMode(std::u16string_view given, std::string& mode);

bool StreamPathExists(std::u16string_view path);
// Null when the file cannot be opened. A mode with "D" deletes the file when it is closed.
std::FILE* OpenStreamFile(std::u16string_view path, const std::string& mode);
// A new, empty temporary file of its own (never one that existed), open for reading and
// writing and deleted when closed; null when none can be made.
std::FILE* OpenTemporaryStreamFile();

bool RemoveStreamFile(std::u16string_view path);

int64_t StreamTell(std::FILE* file);
bool StreamSeek(std::FILE* file, int64_t offset);
// The length including what is still buffered; -1 on failure.
int64_t StreamLength(std::FILE* file);
bool StreamTruncate(std::FILE* file, int64_t length);

}  // namespace vantor::hostlib
