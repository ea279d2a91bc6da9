// Where a file a movie names lies: inside the title's folder, or nowhere.
#pragma once

#include <string>

namespace moviectl {

// `url` (a relative path with / or \, optionally behind "file://"; a query after '?' is left
// out) taken from `folder`, with "." and ".." resolved. A path that would leave the folder, an
// absolute path or an address with a scheme (http:, mailto:, ...) gives false unless
// `allowOutside`, which lets absolute and escaping paths through (but never addresses).
// The result uses the separator `folder` uses ('\' when it has one, else '/').
bool resolveTitlePath(const std::string& folder, const std::string& url, bool allowOutside, std::string& out);

// An address the system opens with its own handlers rather than a file: web and mail.
bool isWebOrMailAddress(const std::string& url);

}  // namespace moviectl
