// The checker refuses what pugixml lets through, so that the writers' tests
// that rely on it catch those faults.
#include "xmlcheck/ConformingXml.h"

#include <gtest/gtest.h>

namespace cb::test {
namespace {

// Each case is a text the lenient DOM accepts, paired with a fragment of the message libxml2 gives
// for it.
TEST(ConformingXml, RefusesWhatTheLenientDomAccepts) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"<a>&#1;</a>", "xmlParseCharRef: invalid xmlChar value 1"},
      {"<a>\x01</a>", "PCDATA invalid Char value 1"},
      {"<a b=\"1\" b=\"2\"/>", "Attribute b redefined"},
      {"<a><p:b/></a>", "Namespace prefix p on b is not defined"},
      {"<a p:x=\"1\"/>", "Namespace prefix p for x on a is not defined"},
      {"<a xmlns:p=\"\"/>", "xmlns:p: Empty XML namespace is not allowed"},
      {"<a/><b/>", "Extra content at the end of the document"},
      {"<a>&undefined;</a>", "Entity 'undefined' not defined"},
      {"<a>\xD6\xD0</a>", "Input is not proper UTF-8"},
  };
  // The reason is matched as a substring, so other errors may accompany it; on failure the text
  // and all its errors are printed.
  for (const auto& c : cases)
    EXPECT_NE(ConformingXmlErrors(c.text).find(c.reason), std::string::npos)
        << c.text << ": " << ConformingXmlErrors(c.text);
  // Undeclaring the default namespace with xmlns="" is allowed, unlike an empty prefixed
  // declaration, and a character reference to carriage return is a legal Char.
  EXPECT_TRUE(
      IsConformingXml("<a xmlns=\"urn:a\"><b xmlns=\"\">&#xD;中</b><p:c xmlns:p=\"urn:p\"/></a>"));
  // The undeclared default gives "{}b", and the prefix p resolves to its own URI rather than to
  // the default.
  EXPECT_EQ(ExpandedElementNames("<a xmlns=\"urn:a\"><b xmlns=\"\"/><p:c xmlns:p=\"urn:p\"/></a>"),
            (std::vector<std::string>{"{urn:a}a", "{}b", "{urn:p}c"}));
}

}  // namespace
}  // namespace cb::test
