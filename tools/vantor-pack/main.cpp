// vantor-pack: builds titles from project files, and shows or takes apart finished titles.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder.h"

namespace {

// Parses the command line into a command, one input path and options, then runs the matching
// build, inspect or extract step. Thrown errors become a message on stderr and exit status 1, and
// usage errors exit with 2.
const char kUsage[] =
    "usage: vantor-pack build PROJECT.json -o TITLE.exe [--stub STUB.exe]\n"
    "       vantor-pack inspect TITLE.exe [--json] [--disasm]\n"
    "       vantor-pack extract TITLE.exe -o DIR\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The running tool's own path, from which the default stub is found; argv[0] may be a bare
// name found through PATH.
std::string ToolPath(const char* argv0) {
#ifdef _WIN32
    // _pgmptr holds the executable's path on Windows; a null or empty value falls back to argv[0].
    if (_pgmptr && *_pgmptr) return _pgmptr;
#else
    std::error_code ec;
    // On Linux /proc/self/exe links to the running binary; if it cannot be read, argv[0] is used.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.string();
#endif
    return argv0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantor::pack;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    std::string command = args[0], input, output, stub;
    bool json = false, disasm = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A trailing -o or --stub with no value falls through to the unknown-option branch.
        if ((a == "-o" || a == "--stub") && i + 1 < args.size()) {
            (a == "-o" ? output : stub) = args[++i];
        } else if (a == "--json") {
            json = true;
        } else if (a == "--disasm") {
            disasm = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "vantor-pack: unknown option %s\n", a.c_str());
            return Usage();
        } else if (input.empty()) {
            input = a;
        } else {
            return Usage();
        }
    }
    if (input.empty()) return Usage();
    try {
        if (command == "build") {
            BuildOptions options;
            options.output = output, options.stub = stub, options.toolPath = ToolPath(argv[0]), options.progress = true;
            BuildTitle(ReadProject(input), options);
        } else if (command == "inspect") {
            std::string text = InspectTitle(input, {json, disasm});
            std::fwrite(text.data(), 1, text.size(), stdout);
        } else if (command == "extract") {
            // Only extract requires -o here; build hands an empty output on to BuildTitle.
            if (output.empty()) return Usage();
            ExtractTitle(input, output);
        } else {
            return Usage();
        }
    } catch (const InputError& e) {
        std::fprintf(stderr, "%s\n", e.Describe().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantor-pack: error: %s\n", e.what());
        return 1;
    }
    return 0;
}
