// An INI file held in memory, read and written with the rules of the Windows private-profile
// functions: section names and keys compared without regard to letter case, blanks around
// keys and values ignored, one pair of matching quotes around a value removed on reading,
// lines that are neither a section header nor key=value kept as they are. DataFile reads and
// writes whole files through it, so saving a large array writes the file once instead of
// rewriting it for every key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantor::hostlib {

class IniDocument {
public:
    static IniDocument Parse(std::string_view text);
    // Lines end with CR LF; a section that was added is preceded by an empty line.
    std::string Text() const;

    // Section names in file order, each once.
    std::vector<std::string> SectionNames() const;
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // Replaces the key's value in the first section of that name, or adds the key (and the
    // section) at the end.
    void Set(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Line {
        std::string text;  // as read or written
        std::string key;   // empty for lines that are not key=value
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
    };

    Section* FindSection(std::string_view name);
    const Section* FindSection(std::string_view name) const;

    std::vector<Line> preamble_;  // lines before the first section header
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_;  // folded name -> first section
};

}  // namespace vantor::hostlib
