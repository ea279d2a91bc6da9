/*
 * Pure helpers for backslash-separated drive paths: wildcard matching, splitting ';'-separated
 * patterns, taking the drive, parent and name parts, checking names and containment, and
 * converting between file times and milliseconds since 1970. None of them touches the file system.
 */
#include "hostlib/files/path_rules.h"

namespace vantor::hostlib {

namespace {

// The offset between the file-time epoch and the 1970 epoch, in milliseconds; file times count in
// units 10000 times smaller.
constexpr int64_t kEpochDifferenceMs = 11644473600000LL;

// Folds only ASCII letters; other characters compare exactly.
char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

}  // namespace

// Case-sensitive; on a mismatch it backtracks only to the last star. Example: "a*c" against
// "abbc": the star takes "b", then "bb", then "c" matches, so the result is true.
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
    size_t p = 0, n = 0;
    size_t starAt = std::u16string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::u16string_view::npos) {
            // Back to just after the last star, which now swallows one more unit.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

std::vector<std::u16string_view> SplitPatterns(std::u16string_view patterns) {
    std::vector<std::u16string_view> out;
    size_t at = 0;
    while (at <= patterns.size()) {
        size_t end = patterns.find(u';', at);
        if (end == std::u16string_view::npos) end = patterns.size();
        // Stops at the first empty piece: "a;;b" and "a;" both give only "a", and an empty input
        // gives nothing.
        if (end == at) break;
        out.push_back(patterns.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Up to and including the first colon: "C:\x" gives "C:"; no colon gives an empty view.
std::u16string_view DrivePart(std::u16string_view path) {
    size_t colon = path.find(u':');
    return colon == std::u16string_view::npos ? std::u16string_view() : path.substr(0, colon + 1);
}

// "C:\" gives "C:"; a path without a backslash gives an empty view.
std::u16string_view ParentPart(std::u16string_view path) {
    size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
}

std::u16string_view NamePart(std::u16string_view path) {
    size_t slash = path.rfind(u'\\');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// True only for a drive followed by exactly one backslash, such as "C:\".
bool IsRootForm(std::u16string_view path) {
    size_t colon = path.find(u':');
    return colon != std::u16string_view::npos && path.size() == colon + 2 && path[colon + 1] == u'\\';
}

// Refuses ".", "..", separators, wildcard and reserved characters, and embedded NULs.
bool IsPlainName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    return name.find_first_of(u"\\/:*?\"<>|") == std::u16string_view::npos && name.find(u'\0') == std::u16string_view::npos;
}

// Trailing backslashes of outer are dropped, and the match must end at a backslash or at the end
// of inner: "C:\A\b" is inside "c:\a\", but "C:\ab" is not.
bool IsSameOrInside(std::u16string_view inner, std::u16string_view outer) {
    while (!outer.empty() && outer.back() == u'\\') outer.remove_suffix(1);
    if (inner.size() < outer.size()) return false;
    for (size_t i = 0; i < outer.size(); ++i)
        if (FoldAscii(inner[i]) != FoldAscii(outer[i])) return false;
    return inner.size() == outer.size() || inner[outer.size()] == u'\\';
}

// Integer division truncates toward zero.
int64_t FileTimeToMs(uint64_t fileTime) { return (int64_t(fileTime) - kEpochDifferenceMs * 10000) / 10000; }

// Results are clamped: 0 before the file-time epoch and INT64_MAX past the largest time that can
// be represented.
uint64_t MsToFileTime(int64_t ms) {
    // Before 1601 there is no file time; far in the future the count would overflow.
    if (ms < -kEpochDifferenceMs) return 0;
    if (ms > (INT64_MAX / 10000) - kEpochDifferenceMs) return uint64_t(INT64_MAX);
    return uint64_t(ms + kEpochDifferenceMs) * 10000;
}

}  // namespace vantor::hostlib
