// The trace file: at most one per process, opened by a script (Application.traceToFile) and
// closed by a script or when the window closes. While it is open the engine's trace lines go
// into it, each ended by CR LF; while it is closed they are dropped.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vantor {

class CTraceFile {
public:
    static CTraceFile& Instance();

    // Closes the current file and opens (creates or truncates) the path; false when it
    // cannot be opened (no file is then open).
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    void WriteLine(std::string_view line);

    // Makes the file the process's trace output.
    void InstallAsTraceSink();

private:
    CTraceFile() = default;
    ~CTraceFile() { Close(); }
    std::FILE* file_ = nullptr;
};

}  // namespace vantor
