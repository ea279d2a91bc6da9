// Edit field text: formats shared between characters, replacing ranges, the `restrict`
// pattern, and the HTML subset fields read and write.
#include "moviectl/timeline/text_field.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "moviectl/script/value.h"

namespace moviectl {

namespace {

// Every member of a format in one text, equal exactly when the formats are.
std::string formatKey(const TextFormatSpec& f) {
  char numbers[200];
  std::snprintf(numbers, sizeof numbers, "%u|%a|%02x%02x%02x%02x|%d%d%d|%u|%a|%a|%a|%a|", f.fontId, f.size, f.color.r,
                f.color.g, f.color.b, f.color.a, f.bold, f.italic, f.underline, f.align, f.leftMargin, f.rightMargin,
                f.indent, f.leading);
  return numbers + f.font + '\x1f' + f.url;
}

}  // namespace

// Looked up by key: text with a format per character (HTML of many font elements) must not
// search all formats for every character.
uint16_t TextField::formatIndex(const TextFormatSpec& f) {
  std::string key = formatKey(f);
  auto it = formatLookup.find(key);
  if (it != formatLookup.end()) return it->second;
  // A table full of formats starts over: the text keeps its characters in one format.
  if (formats.size() >= 0xFFFF) {
    clearFormats();
    formatOf.assign(chars.size(), 0);
  }
  formats.push_back(f);
  uint16_t k = static_cast<uint16_t>(formats.size() - 1);
  formatLookup.emplace(std::move(key), k);
  return k;
}

void TextField::replace(size_t from, size_t to, const std::u32string& text, const TextFormatSpec& f) {
  from = std::min(from, chars.size());
  to = std::clamp(to, from, chars.size());
  uint16_t k = formatIndex(f);
  chars.replace(from, to - from, text);
  formatOf.erase(formatOf.begin() + static_cast<long>(from), formatOf.begin() + static_cast<long>(to));
  formatOf.insert(formatOf.begin() + static_cast<long>(from), text.size(), k);
  caret = anchor = from + text.size();
  changed();
}

bool TextField::allows(uint32_t c) const {
  if (!hasRestrict) return true;
  if (restrict.empty()) return false;  // an empty pattern lets nothing through
  // Ranges before a ^ allow, ranges after it exclude; with only exclusions all else is allowed.
  bool excluding = false, anyAllow = false, allowed = false, excluded = false;
  for (size_t i = 0; i < restrict.size(); ++i) {
    uint32_t a = restrict[i];
    if (a == '^') {
      excluding = !excluding;
      continue;
    }
    if (a == '\\' && i + 1 < restrict.size()) a = restrict[++i];
    uint32_t b = a;
    if (i + 2 < restrict.size() && restrict[i + 1] == '-') {
      b = restrict[i + 2];
      if (b == '\\' && i + 3 < restrict.size()) b = restrict[++i + 2];
      i += 2;
    }
    bool in = c >= std::min(a, b) && c <= std::max(a, b);
    if (excluding) {
      excluded = excluded || in;
    } else {
      anyAllow = true;
      allowed = allowed || in;
    }
  }
  return (anyAllow ? allowed : true) && !excluded;
}

std::u32string toU32(const std::string& utf8) {
  std::vector<uint32_t> cps = utf8Decode(utf8);
  return std::u32string(cps.begin(), cps.end());
}

std::string toUtf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) out += utf8Encode(c);
  return out;
}

// ---- HTML ----------------------------------------------------------------------------------

namespace {

std::string lower(std::string s) { return toLowerAscii(std::move(s)); }

// The value of attribute `name` in the text of a tag, or "" (quotes optional).
bool attribute(const std::string& tag, const std::string& name, std::string& out) {
  std::string t = lower(tag);
  size_t p = 0;
  while ((p = t.find(name, p)) != std::string::npos) {
    bool wordStart = p > 0 && (t[p - 1] == ' ' || t[p - 1] == '\t' || t[p - 1] == '\n');
    size_t q = p + name.size();
    while (q < t.size() && t[q] == ' ') ++q;
    if (!wordStart || q >= t.size() || t[q] != '=') {
      p += name.size();
      continue;
    }
    ++q;
    while (q < t.size() && t[q] == ' ') ++q;
    char quote = q < t.size() && (t[q] == '"' || t[q] == '\'') ? t[q] : 0;
    size_t start = quote ? q + 1 : q;
    size_t end = quote ? tag.find(quote, start) : tag.find_first_of(" \t>", start);
    if (end == std::string::npos) end = tag.size();
    out = tag.substr(start, end - start);
    return true;
  }
  return false;
}

bool parseColor(const std::string& s, RGBA& c) {
  if (s.size() != 7 || s[0] != '#') return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str() + 1, &end, 16);
  if (*end) return false;
  c = RGBA{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 255};
  return true;
}

uint32_t entity(const std::string& name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "quot") return '"';
  if (name == "apos") return '\'';
  if (name == "nbsp") return 0xA0;
  if (name.size() > 1 && name[0] == '#') {
    long v = name[1] == 'x' || name[1] == 'X' ? std::strtol(name.c_str() + 2, nullptr, 16) : std::strtol(name.c_str() + 1, nullptr, 10);
    if (v > 0 && v <= 0x10FFFF) return static_cast<uint32_t>(v);
  }
  return 0;
}

}  // namespace

FormattedText parseFieldHtml(const std::string& html, const TextFormatSpec& base) {
  FormattedText out;
  std::vector<TextFormatSpec> stack{base};
  std::vector<std::string> open;  // names of the tags on the stack
  auto put = [&](uint32_t c) {
    out.chars.push_back(c);
    out.formatOf.push_back(stack.back());
  };
  const std::u32string text = toU32(html);
  bool paragraphOpen = false;
  for (size_t i = 0; i < text.size();) {
    char32_t c = text[i];
    if (c == '&') {
      size_t semi = text.find(U';', i);
      if (semi != std::u32string::npos && semi - i <= 10) {
        uint32_t e = entity(toUtf8(text.substr(i + 1, semi - i - 1)));
        if (e) {
          put(e);
          i = semi + 1;
          continue;
        }
      }
      put(c);
      ++i;
      continue;
    }
    if (c != '<') {
      put(c);
      ++i;
      continue;
    }
    size_t close = text.find(U'>', i);
    if (close == std::u32string::npos) break;  // an unfinished tag ends the text
    std::string tag = toUtf8(text.substr(i + 1, close - i - 1));
    i = close + 1;
    bool closing = !tag.empty() && tag[0] == '/';
    std::string name = lower(tag.substr(closing ? 1 : 0, tag.find_first_of(" \t/>", closing ? 1 : 0) - (closing ? 1 : 0)));
    if (name == "br") {
      put('\r');
      continue;
    }
    if (closing) {
      // Close up to the matching tag; unmatched closing tags are ignored.
      auto it = std::find(open.rbegin(), open.rend(), name);
      if (it == open.rend()) continue;
      size_t keep = static_cast<size_t>(open.rend() - it) - 1;
      open.resize(keep);
      stack.resize(keep + 1);
      if (name == "p") {
        put('\r');
        paragraphOpen = false;
      }
      continue;
    }
    TextFormatSpec f = stack.back();
    std::string v;
    if (name == "b") f.bold = true;
    else if (name == "i") f.italic = true;
    else if (name == "u") f.underline = true;
    else if (name == "a" && attribute(tag, "href", v)) f.url = v;
    else if (name == "font") {
      if (attribute(tag, "face", v)) f.font = v, f.fontId = 0;
      if (attribute(tag, "size", v)) {
        double s = std::atof(v.c_str());
        if (!v.empty() && (v[0] == '+' || v[0] == '-')) s = f.size / 20 + s;
        if (s > 0 && s < 10000) f.size = s * 20;
      }
      if (attribute(tag, "color", v)) parseColor(v, f.color);
    } else if (name == "p") {
      if (paragraphOpen) put('\r');
      paragraphOpen = true;
      if (attribute(tag, "align", v)) {
        v = lower(v);
        f.align = v == "right" ? 1 : v == "center" ? 2 : v == "justify" ? 3 : 0;
      }
    } else if (name != "textformat" && name != "span" && name != "li") {
      continue;  // tags outside the subset are dropped, their text kept
    }
    open.push_back(name);
    stack.push_back(f);
  }
  // A closing paragraph's break at the very end is not part of the text.
  if (!out.chars.empty() && out.chars.back() == '\r' && !paragraphOpen && html.size() >= 4 &&
      lower(html.substr(html.size() - 4)) == "</p>") {
    out.chars.pop_back();
    out.formatOf.pop_back();
  }
  return out;
}

namespace {

std::string escapeHtml(char32_t c) {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return utf8Encode(c);
  }
}

std::string colorText(const RGBA& c) {
  static const char* hex = "0123456789ABCDEF";
  std::string s = "#";
  for (uint8_t v : {c.r, c.g, c.b}) {
    s += hex[v >> 4];
    s += hex[v & 15];
  }
  return s;
}

// Formats that the character elements of the HTML text cannot tell apart.
bool sameCharacterLook(const TextFormatSpec& a, const TextFormatSpec& b) {
  return a.font == b.font && a.size == b.size && a.color.r == b.color.r && a.color.g == b.color.g &&
         a.color.b == b.color.b && a.bold == b.bold && a.italic == b.italic && a.underline == b.underline &&
         a.url == b.url;
}

}  // namespace

// One paragraph element per line of text, with a font element per run of one format.
std::string fieldHtml(const TextField& field) {
  static const char* aligns[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};
  std::string out;
  size_t i = 0;
  const size_t n = field.chars.size();
  do {
    size_t end = i;
    while (end < n && field.chars[end] != '\r' && field.chars[end] != '\n') ++end;
    const TextFormatSpec& pf = i < n ? field.formats[field.formatOf[i]] : field.newFormat;
    out += std::string("<P ALIGN=\"") + aligns[pf.align & 3] + "\">";
    size_t k = i;
    while (k < end) {
      const TextFormatSpec& f = field.formats[field.formatOf[k]];
      std::string run;
      while (k < end && sameCharacterLook(field.formats[field.formatOf[k]], f)) run += escapeHtml(field.chars[k++]);
      std::string open = "<FONT FACE=\"" + f.font + "\" SIZE=\"" + numberToString(f.size / 20) + "\" COLOR=\"" +
                         colorText(f.color) + "\" LETTERSPACING=\"0\" KERNING=\"0\">";
      std::string inner = run;
      if (f.underline) inner = "<U>" + inner + "</U>";
      if (f.italic) inner = "<I>" + inner + "</I>";
      if (f.bold) inner = "<B>" + inner + "</B>";
      if (!f.url.empty()) inner = "<A HREF=\"" + f.url + "\">" + inner + "</A>";
      out += open + inner + "</FONT>";
    }
    out += "</P>";
    i = end + 1;
  } while (i <= n && !(i == n && (n == 0 || (field.chars[n - 1] != '\r' && field.chars[n - 1] != '\n'))));
  return out;
}

}  // namespace moviectl
