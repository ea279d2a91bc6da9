/*
 * Parses INI text into per-section line lists and writes it back with CR LF endings, keeping each
 * line's own text so comments and blank lines survive. Section lookup goes through sectionIndex_,
 * keyed by the ASCII-lowercased name and holding the first section of each name, so a later
 * section of the same name stays in the text but is never found or listed. Get and Set scan one
 * section's lines comparing keys case-insensitively; Set replaces a key in place or adds it,
 * creating the section at the end when needed.
 */
#include "hostlib/streams/ini_document.h"

#include <algorithm>

namespace vantor::hostlib {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Lengths are compared first, so folding runs only for names that can match.
bool SameName(std::string_view a, std::string_view b) { return a.size() == b.size() && Fold(a) == Fold(b); }

std::string Unquote(std::string_view value) {
    // One matching pair is removed: "x" and 'x' give x, while a lone quote or 'x" stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument doc;
    std::vector<Line>* lines = &doc.preamble_;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(at, end - at);
        // at moves past the last LF or the end, so neither a final LF nor its absence adds an
        // empty line; a, LF, LF yields a and one empty line.
        at = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string_view body = Trim(raw);
        if (!body.empty() && body.front() == '[') {
            size_t close = body.find(']');
            // Without ] the rest of the line is the name; text after ] is dropped, since Text
            // writes only [name].
            std::string_view name = Trim(body.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            doc.sectionIndex_.emplace(Fold(name), doc.sections_.size());
            doc.sections_.push_back(Section{std::string(name), {}});
            lines = &doc.sections_.back().lines;
            continue;
        }
        Line line{std::string(raw), {}, {}};
        size_t eq = body.find('=');
        // A line starting with = has no key and is kept as plain text.
        if (eq != std::string_view::npos && eq > 0) {
            line.key = std::string(Trim(body.substr(0, eq)));
            line.value = Unquote(Trim(body.substr(eq + 1)));
        }
        lines->push_back(std::move(line));
    }
    return doc;
}

std::string IniDocument::Text() const {
    std::string out;
    for (const Line& line : preamble_) out += line.text + "\r\n";
    for (const Section& section : sections_) {
        out += "[" + section.name + "]\r\n";
        for (const Line& line : section.lines) out += line.text + "\r\n";
    }
    return out;
}

std::vector<std::string> IniDocument::SectionNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < sections_.size(); ++i) {
        auto found = sectionIndex_.find(Fold(sections_[i].name));
        if (found != sectionIndex_.end() && found->second == i) names.push_back(sections_[i].name);
    }
    return names;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
    auto found = sectionIndex_.find(Fold(Trim(name)));
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

IniDocument::Section* IniDocument::FindSection(std::string_view name) {
    return const_cast<Section*>(static_cast<const IniDocument*>(this)->FindSection(name));
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return std::nullopt;
    std::string_view wanted = Trim(key);
    for (const Line& line : s->lines)
        if (!line.key.empty() && SameName(line.key, wanted)) return line.value;
    return std::nullopt;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string_view k = Trim(key);
    // The value is stored and written untrimmed, and a replaced line loses its original spacing
    // and quotes.
    Line line{std::string(k) + "=" + std::string(value), std::string(k), std::string(value)};
    Section* s = FindSection(section);
    if (!s) {
        // An empty line before a new section, as the profile functions write it.
        if (!sections_.empty() || !preamble_.empty()) {
            std::vector<Line>& last = sections_.empty() ? preamble_ : sections_.back().lines;
            // A blank line is added only when the previous block is empty or ends with a non-blank
            // line; an empty document gets none.
            if (last.empty() || !Trim(last.back().text).empty()) last.push_back(Line{});
        }
        std::string_view name = Trim(section);
        sectionIndex_.emplace(Fold(name), sections_.size());
        sections_.push_back(Section{std::string(name), {std::move(line)}});
        return;
    }
    for (Line& existing : s->lines) {
        if (!existing.key.empty() && SameName(existing.key, k)) {
            existing = std::move(line);
            return;
        }
    }
    // After the section's last key, so the blank line before the next section stays last.
    auto lastKey = std::find_if(s->lines.rbegin(), s->lines.rend(), [](const Line& l) { return !l.key.empty(); });
    // base() is the position after the last keyed line, or the section's start when it has no
    // keys; setting b=2 in [a=1, ;note, blank] gives [a=1, b=2, ;note, blank].
    s->lines.insert(lastKey.base(), std::move(line));
}

}  // namespace vantor::hostlib
