// A forgiving single-pass XML reader: one cursor over the text, an explicit stack of open
// elements, and the first fault remembered as the document's status.
#include "moviectl/format/xml.h"

#include <cstdint>

namespace moviectl {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Names run until white space or tag punctuation, and no other character is rejected, so a name
// may hold '&', quotes or any other byte.
bool isNameEnd(char c) { return isSpace(c) || c == '/' || c == '>' || c == '=' || c == '<'; }

// Writes one code point as one to four UTF-8 bytes: 0xE9 becomes 0xC3 0xA9 and 0x20AC becomes 0xE2
// 0x82 0xAC.
void appendUtf8(std::string& out, uint32_t cp) {
  // NUL, values past 0x10FFFF and lone surrogate halves all become U+FFFD, so an out-of-range
  // reference still yields a valid sequence.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A character reference (&#65; &#x41;) or one of the five named entities; anything else is
// kept as written.
size_t decodeEntity(std::string_view s, size_t amp, std::string& out) {
  // A reference must close with ';' at most ten characters after the '&' ("&#x10FFFF;" puts it at
  // nine). Otherwise only the '&' is emitted and the caller resumes copying right after it.
  size_t semi = s.find(';', amp);
  if (semi == std::string_view::npos || semi - amp > 10) {
    out += '&';
    return amp + 1;
  }
  std::string_view name = s.substr(amp + 1, semi - amp - 1);
  // Named entities match exactly, case included, so "&AMP;" stays literal.
  static const std::pair<std::string_view, char> named[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (auto& [n, c] : named)
    if (name == n) {
      out += c;
      return semi + 1;
    }
  // A numeric reference needs '#' plus decimal digits, or "#x"/"#X" plus hex digits. "&#;" and
  // "&#x;" have no digits and are kept as written.
  if (name.size() >= 2 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    uint32_t cp = 0;
    bool digits = name.size() > (hex ? 2u : 1u);
    // Accumulation stops once the value passes 0x10FFFF, so a long run of digits cannot overflow
    // uint32_t and ends as U+FFFD. "&#65;" and "&#x41;" both give 'A'.
    for (size_t i = hex ? 2 : 1; i < name.size() && digits; ++i) {
      char c = name[i];
      int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      // One non-digit, like the 'g' in "&#x4g;", rejects the whole reference.
      if (d < 0) digits = false;
      else cp = cp > 0x10FFFF ? cp : cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    if (digits) {
      appendUtf8(out, cp);
      return semi + 1;
    }
  }
  // An unknown name such as "&nbsp;" is not a fault: the '&' is copied and the rest follows as
  // ordinary text.
  out += '&';
  return amp + 1;
}

// Serves text nodes and attribute values alike; each '&' hands over to decodeEntity, which returns
// the index to resume from.
std::string decodeText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      i = decodeEntity(s, i, out);
    } else {
      out += s[i++];
    }
  }
  return out;
}

bool onlySpace(std::string_view s) {
  for (char c : s)
    if (!isSpace(c)) return false;
  return true;
}

class Parser {
 public:
  Parser(std::string_view text, bool ignoreWhite, XmlDocument& doc) : s_(text), ignoreWhite_(ignoreWhite), doc_(doc) {
    // The nameless root sits at the bottom of the stack, so new nodes always have a parent; a
    // stack size above one means elements are still open.
    open_.push_back(&doc.root);
  }

  // Prefix order matters: "<!--" and "<![CDATA[" must be tried before the general "<!", and "</"
  // before a start tag.
  void run() {
    while (pos_ < s_.size()) {
      if (s_[pos_] != '<') {
        text();
      } else if (starts("<!--")) {
        if (!skipPast("-->")) return fail(XmlStatus::CommentOpen);
      } else if (starts("<![CDATA[")) {
        cdata();
      } else if (starts("<?")) {
        declaration();
      } else if (starts("<!")) {
        docType();
      } else if (starts("</")) {
        endTag();
      } else {
        startTag();
      }
      // Any fault sets stopped_, so parsing ends at the first one and the nodes already built stay
      // in the document.
      if (stopped_) return;
    }
    // Input ended with elements open; they keep the children read so far.
    if (open_.size() > 1) fail(XmlStatus::StartTagUnmatched);
  }

 private:
  bool starts(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }

  bool skipPast(std::string_view p) {
    size_t e = s_.find(p, pos_);
    if (e == std::string_view::npos) return false;
    pos_ = e + p.size();
    return true;
  }

  void fail(XmlStatus st) {
    // Only the first fault becomes the status; later calls just stop the run.
    if (doc_.status == XmlStatus::Ok) doc_.status = st;
    stopped_ = true;
  }

  void addText(std::string value) {
    auto n = std::make_unique<XmlNode>();
    n->type = XmlNode::Text;
    n->value = std::move(value);
    open_.back()->children.push_back(std::move(n));
  }

  void text() {
    size_t e = s_.find('<', pos_);
    if (e == std::string_view::npos) e = s_.size();
    std::string_view raw = s_.substr(pos_, e - pos_);
    pos_ = e;
    // The white-space test looks at raw text, so "&#32;" survives ignoreWhite_.
    if (!(ignoreWhite_ && onlySpace(raw))) addText(decodeText(raw));
  }

  void cdata() {
    // Nine is the length of "<![CDATA[".
    size_t start = pos_ + 9, e = s_.find("]]>", start);
    if (e == std::string_view::npos) return fail(XmlStatus::CdataOpen);
    // CDATA content is stored raw, without entity decoding, and is kept even when it is only white
    // space.
    addText(std::string(s_.substr(start, e - start)));
    pos_ = e + 3;
  }

  void declaration() {
    size_t e = s_.find("?>", pos_);
    if (e == std::string_view::npos) return fail(XmlStatus::DeclarationOpen);
    // Several "<?...?>" blocks accumulate in xmlDecl, while docType keeps only the last
    // declaration.
    doc_.xmlDecl += std::string(s_.substr(pos_, e + 2 - pos_));
    pos_ = e + 2;
  }

  void docType() {
    size_t e = s_.find('>', pos_);
    if (e == std::string_view::npos) return fail(XmlStatus::DocTypeOpen);
    doc_.docTypeDecl = std::string(s_.substr(pos_, e + 1 - pos_));
    pos_ = e + 1;
  }

  std::string name() {
    size_t start = pos_;
    while (pos_ < s_.size() && !isNameEnd(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }

  void endTag() {
    pos_ += 2;
    std::string n = name();
    skipSpace();
    // White space may come between name and '>', as in "</a >".
    if (pos_ >= s_.size() || s_[pos_] != '>') return fail(XmlStatus::MalformedElement);
    ++pos_;
    // Names must match exactly, case included. With only the root open, a stray "</a>" is a fault
    // rather than closing the document.
    if (open_.size() < 2 || open_.back()->name != n) return fail(XmlStatus::EndTagUnmatched);
    open_.pop_back();
  }

  // name="value" pairs up to the tag's end; false when the tag is broken.
  bool attributes(XmlNode& node) {
    // On true the cursor rests on the '>' or '/' ending the tag, which startTag relies on.
    while (true) {
      skipSpace();
      if (pos_ >= s_.size()) return false;
      char c = s_[pos_];
      if (c == '>' || c == '/') return true;
      std::string key = name();
      if (key.empty()) return false;
      skipSpace();
      // A bare attribute such as `<a b>` is rejected, as is an unquoted value below.
      if (pos_ >= s_.size() || s_[pos_] != '=') return false;
      ++pos_;
      skipSpace();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return false;
      char quote = s_[pos_++];
      size_t e = s_.find(quote, pos_);
      if (e == std::string_view::npos) {
        // This status wins over the MalformedElement startTag reports next, since fail keeps the
        // first.
        fail(XmlStatus::AttributeOpen);
        return false;
      }
      std::string value = decodeText(s_.substr(pos_, e - pos_));
      pos_ = e + 1;
      bool known = false;
      // Duplicate keys keep the first value: `<a x="1" x="2">` yields x="1".
      for (auto& a : node.attributes) known = known || a.first == key;
      if (!known) node.attributes.emplace_back(std::move(key), std::move(value));
    }
  }

  void startTag() {
    ++pos_;
    auto node = std::make_unique<XmlNode>();
    node->name = name();
    if (node->name.empty() || !attributes(*node)) return fail(XmlStatus::MalformedElement);
    // attributes returned true, so the cursor is inside the text and on '>' or '/'.
    bool empty = s_[pos_] == '/';
    if (empty) {
      ++pos_;
      if (pos_ >= s_.size() || s_[pos_] != '>') return fail(XmlStatus::MalformedElement);
    }
    ++pos_;
    XmlNode* raw = node.get();
    // The node joins its parent before the depth test, so an element refused for depth stays in
    // the tree without children.
    open_.back()->children.push_back(std::move(node));
    // Self-closing elements never enter the stack, so they are accepted even at the depth limit.
    if (empty) return;
    if (open_.size() > kMaxXmlDepth) return fail(XmlStatus::MalformedElement);
    // The node stays owned by its parent's children vector; the raw pointer survives because that
    // vector moves unique_ptrs, not nodes.
    open_.push_back(raw);
  }

  std::string_view s_;
  size_t pos_ = 0;
  bool ignoreWhite_;
  bool stopped_ = false;
  XmlDocument& doc_;
  std::vector<XmlNode*> open_;
};

}  // namespace

XmlDocument parseXml(std::string_view text, bool ignoreWhite) {
  XmlDocument doc;
  Parser(text, ignoreWhite, doc).run();
  return doc;
}

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

void appendXml(const XmlNode& node, std::string& out) {
  if (node.type == XmlNode::Text) {
    out += escapeXml(node.value);
    return;
  }
  // The nameless root writes no tags, only its children, so a parsed document writes back without
  // a wrapper.
  if (!node.name.empty()) {
    out += '<';
    out += node.name;
    for (auto& [key, value] : node.attributes) out += ' ' + key + "=\"" + escapeXml(value) + '"';
    // An element without children writes as `<a x="1" />`, so `<a></a>` comes back self-closed.
    if (node.children.empty()) {
      out += " />";
      return;
    }
    out += '>';
  }
  for (auto& c : node.children) appendXml(*c, out);
  if (!node.name.empty()) out += "</" + node.name + '>';
}

}  // namespace

std::string writeXml(const XmlNode& node) {
  std::string out;
  appendXml(node, out);
  return out;
}

}  // namespace moviectl
