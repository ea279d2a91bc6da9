// URL-encoded text ("a=1&b=x%20y"), as variable files, LoadVars and query strings carry it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace moviectl {

// Name/value pairs with '+' as space and %XX escapes decoded; items without a name are left out.
std::vector<std::pair<std::string, std::string>> parseUrlEncoded(const std::string& text);

// Letters and digits as they are, everything else as %XX.
std::string urlEncode(const std::string& text);

}  // namespace moviectl
