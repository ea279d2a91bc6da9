// Path resolution for loads that scripts ask for: one place decides what a movie may read.
#include "moviectl/core/title_paths.h"

#include <cctype>
#include <vector>

namespace moviectl {

namespace {

bool startsWithNoCase(const std::string& s, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// "name:" with a scheme of two or more letters (a single letter is a drive).
bool hasScheme(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  // Requires a letter, then at least one more scheme character, before ':', so "C:/x" is a drive
  // path and "ab:x" has a scheme.
  return i >= 2 && i < s.size() && s[i] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

bool isAbsolute(const std::string& p) {
  // Checked after backslashes became '/', so a leading backslash or a drive letter counts as
  // absolute.
  return (!p.empty() && p[0] == '/') || (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':');
}

}  // namespace

bool isWebOrMailAddress(const std::string& url) {
  return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://") || startsWithNoCase(url, "mailto:");
}

bool resolveTitlePath(const std::string& folder, const std::string& url, bool allowOutside, std::string& out) {
  std::string p = url.substr(0, url.find('?'));
  if (startsWithNoCase(p, "file:///"))
    p = p.substr(8);
  else if (startsWithNoCase(p, "file://"))
    p = p.substr(7);
  else if (hasScheme(p))
    return false;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty() || p.find('\0') != std::string::npos) return false;
  const char sep = folder.find('\\') != std::string::npos ? '\\' : '/';
  if (isAbsolute(p)) {
    if (!allowOutside) return false;
    out = p;
    for (char& c : out)
      if (c == '/') c = sep;
    return true;
  }
  std::vector<std::string> parts;
  int above = 0;  // levels climbed over the folder itself
  size_t i = 0;
  // "<=" lets the segment after the last '/' be read; "a/../../b" gives parts [b] and above 1,
  // refused unless allowOutside and then folder + "../b".
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string seg = p.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty())
        parts.pop_back();
      else
        ++above;
      continue;
    }
    parts.push_back(seg);
  }
  // Nothing left, as with "." or "a/..", names the folder itself and is refused.
  if ((above > 0 && !allowOutside) || parts.empty()) return false;
  out = folder;
  // An empty folder gives a relative path with no separator in front.
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += sep;
  for (int k = 0; k < above; ++k) out += std::string("..") + sep;
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? std::string(1, sep) : std::string()) + parts[k];
  return true;
}

}  // namespace moviectl
