// XML text as movies load it: elements with attributes, text (entities and CDATA resolved),
// the declaration and document type kept as text, comments dropped.
//
// The input is untrusted. The parser works with an explicit stack and refuses elements nested
// deeper than kMaxXmlDepth, so neither it nor code that walks the tree recursively can exhaust
// the native stack; on malformed input it keeps what it read so far and reports the first
// fault as a status code, as movies expect of `XML.status`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moviectl {

constexpr size_t kMaxXmlDepth = 256;

struct XmlNode {
  enum Type { Element = 1, Text = 3 } type = Element;
  std::string name;   // elements
  std::string value;  // text
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order
  std::vector<std::unique_ptr<XmlNode>> children;
};

enum class XmlStatus {
  Ok = 0,
  CdataOpen = -2,
  DeclarationOpen = -3,
  DocTypeOpen = -4,
  CommentOpen = -5,
  MalformedElement = -6,
  AttributeOpen = -8,
  StartTagUnmatched = -9,
  EndTagUnmatched = -10,
};

struct XmlDocument {
  XmlNode root;  // an element without a name that holds the top-level nodes
  std::string xmlDecl, docTypeDecl;
  XmlStatus status = XmlStatus::Ok;
};

// `ignoreWhite` drops text nodes that hold only white space.
XmlDocument parseXml(std::string_view text, bool ignoreWhite);

// Text with &, <, >, " and ' written as entities (for attribute values and text content).
std::string escapeXml(std::string_view text);

// A node as XML text: an element with no children closes itself (`<a />`); the nameless
// root writes only its children.
std::string writeXml(const XmlNode& node);

}  // namespace moviectl
