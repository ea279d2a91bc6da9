// The XML reader movies load documents with: tree shape, entities, CDATA, white space, the
// status codes of broken documents, and writing a tree back as text.
#include <gtest/gtest.h>

#include <string>

#include "moviectl/format/xml.h"

using namespace moviectl;

namespace {

// Checks that the declaration and doctype are kept as raw text, that the comment leaves no node of
// its own, that attributes stay in document order whichever quote they use, and that entities in
// attribute values are decoded.
TEST(Xml, ReadsElementsAttributesAndText) {
  XmlDocument doc = parseXml(R"(<?xml version="1.0"?><!DOCTYPE list><list n="2" t='a&amp;b'><item>one</item><!-- c --><item/></list>)",
                             false);
  EXPECT_EQ(doc.status, XmlStatus::Ok);
  EXPECT_EQ(doc.xmlDecl, R"(<?xml version="1.0"?>)");
  EXPECT_EQ(doc.docTypeDecl, "<!DOCTYPE list>");
  // doc.root holds the document; its children are the top-level nodes, here only the list element.
  ASSERT_EQ(doc.root.children.size(), 1u);
  const XmlNode& list = *doc.root.children[0];
  EXPECT_EQ(list.name, "list");
  ASSERT_EQ(list.attributes.size(), 2u);
  EXPECT_EQ(list.attributes[0], (std::pair<std::string, std::string>{"n", "2"}));
  EXPECT_EQ(list.attributes[1].second, "a&b");
  ASSERT_EQ(list.children.size(), 2u);
  // Element text becomes a single Text child node rather than a field of the element.
  ASSERT_EQ(list.children[0]->children.size(), 1u);
  EXPECT_EQ(list.children[0]->children[0]->type, XmlNode::Text);
  EXPECT_EQ(list.children[0]->children[0]->value, "one");
  EXPECT_TRUE(list.children[1]->children.empty());
}

TEST(Xml, TextEntitiesCdataAndWhiteSpace) {
  struct Case {
    const char* text;
    bool ignoreWhite;
    const char* written;  // the document written back
    // Children of doc.root: without ignoreWhite the trailing newline after the element is a
    // second, text node.
    size_t topNodes;
  } cases[] = {
      {"<a>x &lt;&#65;&#x42;&unknown; &</a>", false, "<a>x &lt;AB&amp;unknown; &amp;</a>", 1},
      {"<a><![CDATA[<b>&amp;]]></a>", false, "<a>&lt;b&gt;&amp;amp;</a>", 1},
      {"<a>\n  <b />\n</a>\n", false, "<a>\n  <b />\n</a>\n", 2},
      {"<a>\n  <b />\n</a>\n", true, "<a><b /></a>", 1},
      {"<a> x </a>", true, "<a> x </a>", 1},
      {"plain text", false, "plain text", 1},
      {"<a>&#0;&#x110000;</a>", false, "<a>\xEF\xBF\xBD\xEF\xBF\xBD</a>", 1},
  };
  // Unknown entities and a bare ampersand are kept as literal text, CDATA becomes plain text
  // escaped on writing, and references to code 0 or past the Unicode range each become the same
  // three bytes.
  for (const Case& c : cases) {
    XmlDocument doc = parseXml(c.text, c.ignoreWhite);
    EXPECT_EQ(doc.status, XmlStatus::Ok) << c.text;
    EXPECT_EQ(writeXml(doc.root), c.written) << c.text;
    EXPECT_EQ(doc.root.children.size(), c.topNodes) << c.text;
  }
}

// On failure the status names the first problem while the tree keeps the elements opened before
// it, and unclosed elements are written as empty ones.
TEST(Xml, BrokenDocumentsKeepWhatWasReadAndSayWhy) {
  struct Case {
    const char* text;
    XmlStatus status;
    // Empty when no element was opened before the failure.
    const char* written;
  } cases[] = {
      {"<a><b></a>", XmlStatus::EndTagUnmatched, "<a><b /></a>"},
      {"<a><b></b>", XmlStatus::StartTagUnmatched, "<a><b /></a>"},
      {"</a>", XmlStatus::EndTagUnmatched, ""},
      {"<a x=\"1></a>", XmlStatus::AttributeOpen, ""},
      {"<a x=1></a>", XmlStatus::MalformedElement, ""},
      {"<a><!-- open", XmlStatus::CommentOpen, "<a />"},
      {"<a><![CDATA[ open", XmlStatus::CdataOpen, "<a />"},
      {"<?xml open", XmlStatus::DeclarationOpen, ""},
      {"<!DOCTYPE open", XmlStatus::DocTypeOpen, ""},
      {"<", XmlStatus::MalformedElement, ""},
      {"<a/", XmlStatus::MalformedElement, ""},
  };
  for (const Case& c : cases) {
    XmlDocument doc = parseXml(c.text, false);
    EXPECT_EQ(doc.status, c.status) << c.text;
    EXPECT_EQ(writeXml(doc.root), c.written) << c.text;
  }
}

// Unclosed elements deeper than kMaxXmlDepth stop the parse with MalformedElement instead of
// growing the tree further.
TEST(Xml, NestingBeyondTheLimitIsRefusedNotFollowed) {
  std::string deep;
  for (size_t i = 0; i < 100000; ++i) deep += "<a>";
  XmlDocument doc = parseXml(deep, false);
  EXPECT_EQ(doc.status, XmlStatus::MalformedElement);
  size_t depth = 0;
  // Counts the elements kept along the chain of first children from the holder root.
  for (const XmlNode* n = &doc.root; !n->children.empty(); n = n->children[0].get()) ++depth;
  EXPECT_EQ(depth, kMaxXmlDepth + 1);
}

// Double quotes, single quotes, angle brackets and ampersands in attribute values are all escaped,
// and a childless element is written in the short " />" form.
TEST(Xml, AttributeValuesAreEscapedWhenWritten) {
  XmlNode n;
  n.name = "p";
  n.attributes.emplace_back("q", "say \"<hi>\" & 'bye'");
  EXPECT_EQ(writeXml(n), "<p q=\"say &quot;&lt;hi&gt;&quot; &amp; &apos;bye&apos;\" />");
}

}  // namespace
