// The rules of Folder/File and Drive that need no file system: wildcard patterns, the parts
// of a stored path, which new names a rename accepts, whether one path lies inside another,
// and file times as script dates. Paths are UTF-16 with backslashes, as the class stores them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantor::hostlib {

// A pattern matches the whole name: "?" any one unit, "*" any run, everything else itself
// (case-sensitive).
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name);
// The patterns of a "files" argument: split at semicolons, ending at the first empty one.
std::vector<std::u16string_view> SplitPatterns(std::u16string_view patterns);

// "C:" for "C:\Dir\x"; empty when the path has no drive.
std::u16string_view DrivePart(std::u16string_view path);
// The path up to its last backslash ("C:" for "C:\").
std::u16string_view ParentPart(std::u16string_view path);
// The text after the last backslash.
std::u16string_view NamePart(std::u16string_view path);
// X:\ and nothing after: the first colon followed by exactly one backslash at the end.
bool IsRootForm(std::u16string_view path);

// A name a rename may give: not empty, not "." or "..", no folder separator, no colon (which
// would name a stream of the file) and no wildcard.
bool IsPlainName(std::u16string_view name);

// Whether inner is outer or lies below it, comparing without regard to ASCII letter case.
bool IsSameOrInside(std::u16string_view inner, std::u16string_view outer);

// Milliseconds since 1970 UTC and 100-ns units since 1601 UTC.
int64_t FileTimeToMs(uint64_t fileTime);
uint64_t MsToFileTime(int64_t ms);

}  // namespace vantor::hostlib
