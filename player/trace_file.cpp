/*
 * Keeps one process-wide trace file as a function-local singleton. After InstallAsTraceSink
 * registers it, every trace line goes through WriteLine, which drops the line while no file is
 * open.
 */
#include "player/trace_file.h"

#include <utility>

#include "port/file.h"
#include "port/trace_sink.h"

namespace vantor {

CTraceFile& CTraceFile::Instance() {
    static CTraceFile file;
    return file;
}

bool CTraceFile::Open(const std::string& path) {
    Close();
    file_ = OpenStdFile(path, CStdFile::Mode::WriteTruncate);
    return file_ != nullptr;
}

void CTraceFile::Close() {
    // std::exchange clears the handle before it is closed, so a second Close or a later WriteLine
    // finds no file.
    if (file_) std::fclose(std::exchange(file_, nullptr));
}

void CTraceFile::WriteLine(std::string_view line) {
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fwrite("\r\n", 1, 2, file_);
    // Readers (a developer's tail, a test) see each line as it is written.
    std::fflush(file_);
}

void CTraceFile::InstallAsTraceSink() {
    SetTraceSink([](void* self, std::string_view line) { static_cast<CTraceFile*>(self)->WriteLine(line); }, this);
}

}  // namespace vantor
