// The file-system-free rules of Folder/File: wildcards, path parts, rename names, subtree
// tests and file times.
#include <gtest/gtest.h>

#include "hostlib/files/path_rules.h"

namespace vantor::hostlib {
namespace {

TEST(Wildcard, WholeNameCaseSensitiveMatching) {
    struct Case { std::u16string_view pattern, name; bool match; } cases[] = {
        {u"*.txt", u"a.txt", true},     {u"*.txt", u"a.TXT", false},   {u"*.TXT", u"a.TXT", true},
        {u"a?c", u"abc", true},         {u"a?c", u"ac", false},        {u"*", u"", true},
        {u"", u"", true},               {u"", u"a", false},            {u"a*", u"a", true},
        {u"*a*b*", u"xxaxxbxx", true},  {u"*a*b", u"xxaxxbxxb", true}, {u"*a*b", u"xxaxxbxxc", false},
        {u"a**", u"abc", true},         {u"*.*", u"noext", false},     {u"?", u"\u00e9", true},
        {u"ab*cd", u"abXcdYcd", true},  {u"ab*cd", u"abXcdYc", false}, {u"readme", u"readme.txt", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(MatchWildcard(cases[i].pattern, cases[i].name), cases[i].match) << "case " << i;
}

// Patterns are split at ';' and the list stops at the first empty piece. So "*.a;;*.b" keeps only
// "*.a", a leading ';' gives no patterns, and a trailing one is dropped.
TEST(Wildcard, PatternListsEndAtTheFirstEmptyOne) {
    using List = std::vector<std::u16string_view>;
    struct Case { std::u16string_view text; List patterns; } cases[] = {
        {u"*.txt;*.TXT", {u"*.txt", u"*.TXT"}}, {u"*.a;;*.b", {u"*.a"}}, {u";*.a", {}}, {u"", {}}, {u"x;", {u"x"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(SplitPatterns(cases[i].text), cases[i].patterns) << "case " << i;
}

// The root "C:\" has the bare drive "C:" as its parent. "C:\\" with a doubled separator is not
// root form: its parent is "C:\" and its name is empty. A UNC path has no drive part.
TEST(PathParts, DriveParentNameAndRoot) {
    struct Case { std::u16string_view path, drive, parent, name; bool root; } cases[] = {
        {u"C:\\Dir\\file.txt", u"C:", u"C:\\Dir", u"file.txt", false},
        {u"C:\\", u"C:", u"C:", u"", true},
        {u"D:\\Dir", u"D:", u"D:", u"Dir", false},
        {u"\\\\server\\share\\x", u"", u"\\\\server\\share", u"x", false},
        {u"C:\\\\", u"C:", u"C:\\", u"", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(DrivePart(cases[i].path), cases[i].drive) << "case " << i;
        EXPECT_EQ(ParentPart(cases[i].path), cases[i].parent) << "case " << i;
        EXPECT_EQ(NamePart(cases[i].path), cases[i].name) << "case " << i;
        EXPECT_EQ(IsRootForm(cases[i].path), cases[i].root) << "case " << i;
    }
}

TEST(PathParts, RenameNamesStayInTheirFolder) {
    struct Case { std::u16string_view name; bool plain; } cases[] = {
        {u"new.txt", true}, {u"..", false}, {u".", false}, {u"", false}, {u"a\\b", false}, {u"a/b", false},
        {u"..\\escape", false}, {u"file:stream", false}, {u"wild*", false}, {u"caf\u00e9 \u03a9", true}, {u"...x", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(IsPlainName(cases[i].name), cases[i].plain) << "case " << i;
}

// Inside means equal, or equal up to a separator, so "C:\ab" is not inside "C:\a". A trailing
// backslash on the outer path changes nothing, and a path on another drive is outside.
TEST(PathParts, SubtreeTestIgnoresAsciiCase) {
    struct Case { std::u16string_view inner, outer; bool inside; } cases[] = {
        {u"C:\\a\\b", u"C:\\a", true},  {u"c:\\A\\b", u"C:\\a", true}, {u"C:\\a", u"C:\\a", true},
        {u"C:\\ab", u"C:\\a", false},   {u"C:\\", u"C:\\a", false},    {u"C:\\a\\b", u"C:\\a\\", true},
        {u"D:\\a\\b", u"C:\\a", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(IsSameOrInside(cases[i].inner, cases[i].outer), cases[i].inside) << "case " << i;
}

// One millisecond is 10000 ticks and 116444736000000000 ticks is 0 ms. So 133000000000000000 gives
// (133000000000000000 - 116444736000000000) / 10000 = 1655526400000. Each case is checked in both
// directions.
TEST(FileTimes, MillisecondsSince1970) {
    struct Case { uint64_t fileTime; int64_t ms; } cases[] = {
        {116444736000000000ULL, 0}, {116444736000000000ULL + 10000, 1}, {0, -11644473600000LL},
        {133000000000000000ULL, 1655526400000LL},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(FileTimeToMs(cases[i].fileTime), cases[i].ms) << "case " << i;
        EXPECT_EQ(MsToFileTime(cases[i].ms), cases[i].fileTime) << "case " << i;
    }
    // A time before tick zero gives 0. INT64_MAX ms, whose tick count would not fit, gives
    // INT64_MAX ticks.
    EXPECT_EQ(MsToFileTime(-11644473600001LL), 0u);
    EXPECT_EQ(MsToFileTime(INT64_MAX), uint64_t(INT64_MAX));
}

}  // namespace
}  // namespace vantor::hostlib
