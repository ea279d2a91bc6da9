/*
 * Decodes URL-encoded text into ordered name/value pairs, and encodes text the other way. Names
 * and values share one decoder that turns '+' into a space and each valid %XX into one byte.
 */
#include "moviectl/format/url_encoding.h"

#include <cstdio>

namespace moviectl {

namespace {

int hexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

std::string decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseUrlEncoded(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> vars;
  size_t i = 0;
  // Using <= lets the item after the last '&' be read. Empty text yields one empty item, which is
  // dropped. Repeated names are all kept, in order.
  while (i <= text.size()) {
    size_t j = text.find('&', i);
    if (j == std::string::npos) j = text.size();
    std::string item = text.substr(i, j - i);
    size_t eq = item.find('=');
    std::string name = decode(item.substr(0, eq));
    // An item with no '=', such as "a", gets the value "".
    if (!name.empty()) vars.emplace_back(name, eq == std::string::npos ? "" : decode(item.substr(eq + 1)));
    i = j + 1;
  }
  return vars;
}

std::string urlEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      // Hex is upper case, so a space becomes "%20". Those three characters plus the NUL fill buf
      // exactly.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace moviectl
