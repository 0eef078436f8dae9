// Checks XML texts with a namespace-aware conforming parser (libxml2), which
// refuses what the lenient DOM lets through: characters XML 1.0 forbids,
// unbound prefixes, empty prefixed declarations, repeated attributes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace cb::test {

// The parser's errors and namespace errors, one per line ("line N: reason");
// empty when the text is a well-formed, namespace-well-formed document.
std::string ConformingXmlErrors(std::string_view text);

// For EXPECT_TRUE / ASSERT_TRUE: fails with the errors and the text.
::testing::AssertionResult IsConformingXml(std::string_view text);

// Every element of a conforming document in document order, by its expanded
// name "{namespace URI}local name" ("{}local" for no namespace). Empty when the
// text does not parse.
std::vector<std::string> ExpandedElementNames(std::string_view text);

}  // namespace cb::test
