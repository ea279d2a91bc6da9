// Scripts run with the host classes registered, each test in a private folder the scripts
// reach as the global `dir` (forward slashes, no trailing one).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "hostlib/register_host_classes.h"
#include "runtime/classes/class_util.h"
#include "tests/classes/script_test_util.h"

namespace vantor::hostlib::test {

class HostScriptTest : public nerva::test::ScriptTest {
protected:
    void SetUp() override {
        RegisterHostClasses();
        ScriptTest::SetUp();
        std::random_device random;
        folder = std::filesystem::temp_directory_path() / ("hostlib-test-" + std::to_string(random()));
        std::filesystem::create_directories(folder);
        nerva::GlobalSlot(*engine, nerva::Intern(*engine, "dir")) =
            nerva::FromNarrow(*engine, folder.generic_string());
    }
    void TearDown() override {
        ScriptTest::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Runs the source after the helpers every case may use: show(v) tells null and undefined
    // apart (trace prints both as "undefined").
    std::string RunWithHelpers(const std::string& source) {
        return Run("function show(v) { if (v === null) return 'null'; return v; }\n" + source);
    }

    std::string FileText(const std::string& name) const {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }

    std::filesystem::path folder;
};

struct ScriptCase {
    const char* source;
    const char* expected;
};

inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.source; }

}  // namespace vantor::hostlib::test
