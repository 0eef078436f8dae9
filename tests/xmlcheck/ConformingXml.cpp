/*
 * Checks test texts with libxml2. Parse installs a structured error handler that appends every
 * error-level message to a caller's string, reads the text from memory, and then removes the
 * handler again. ConformingXmlErrors keeps only those messages. IsConformingXml turns them into a
 * gtest result. ExpandedElementNames walks the parsed tree only when no error was reported.
 */
#include "xmlcheck/ConformingXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace cb::test {
namespace {

void Collect(void* context, xmlErrorPtr error) {
  if (error->level < XML_ERR_ERROR) return;  // warnings (e.g. relative URIs) pass
  auto& out = *static_cast<std::string*>(context);
  out += "line " + std::to_string(error->line) + ": " + (error->message ? error->message : "?");
  // libxml2 messages usually end in a newline already; one is added only when missing, so each
  // error takes one line of the result.
  if (!out.empty() && out.back() != '\n') out += '\n';
}

// Parses with the errors collected; no network, no entity substitution.
xmlDocPtr Parse(std::string_view text, std::string& errors) {
  xmlSetStructuredErrorFunc(&errors, Collect);
  // The name "written.xml" is only the document's base name, and no encoding is forced, so the
  // declaration or the default decides it.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "written.xml", nullptr,
                                XML_PARSE_NONET);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  // A refused parse that reported nothing still yields a non-empty result, so callers never
  // mistake it for a conforming text.
  if (!doc && errors.empty()) errors = "not parsed\n";
  return doc;
}

// Walks siblings in a loop and children by recursion, which gives preorder, that is, document
// order; nodes that are not elements (text, comments) are skipped but their siblings are not.
void AddNames(xmlNodePtr n, std::vector<std::string>& out) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    // An element without a namespace gets the empty URI, so it is written "{}name".
    const char* ns = n->ns && n->ns->href ? reinterpret_cast<const char*>(n->ns->href) : "";
    out.push_back("{" + std::string(ns) + "}" + reinterpret_cast<const char*>(n->name));
    AddNames(n->children, out);
  }
}

}  // namespace

std::string ConformingXmlErrors(std::string_view text) {
  std::string errors;
  xmlFreeDoc(Parse(text, errors));
  return errors;
}

::testing::AssertionResult IsConformingXml(std::string_view text) {
  const std::string errors = ConformingXmlErrors(text);
  if (errors.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "libxml2 refuses the text:\n" << errors << "in: " << text;
}

std::vector<std::string> ExpandedElementNames(std::string_view text) {
  std::string errors;
  xmlDocPtr doc = Parse(text, errors);
  std::vector<std::string> out;
  // A document returned despite reported errors still yields an empty list, as an unparsed text
  // does.
  if (doc && errors.empty()) AddNames(xmlDocGetRootElement(doc), out);
  xmlFreeDoc(doc);
  return out;
}

}  // namespace cb::test
