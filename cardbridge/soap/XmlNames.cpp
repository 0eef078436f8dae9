/*
 * Namespace lookups walk xmlns attributes up the ancestor chain, because pugixml stores only
 * qualified names. IsElement and FindChild match on both namespace and local name through that
 * walk. ParseXml turns a pugixml failure into an exception carrying a line number.
 */
#include "cardbridge/soap/XmlNames.h"

#include <algorithm>

#include "cardbridge/common/Error.h"

namespace cb::soap {

std::string_view LocalName(std::string_view qualified) {
  // Only the first colon splits the name, e.g. "a:b:c" gives "b:c".
  size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string NamespaceOf(pugi::xml_node element) {
  return NamespaceOfName(element, element.name());
}

std::string NamespaceOfName(pugi::xml_node at, std::string_view qualified) {
  size_t colon = qualified.find(':');
  // E.g. "s:element" looks for the attribute xmlns:s, and "element" looks for xmlns.
  std::string attribute = colon == std::string_view::npos
                              ? "xmlns"
                              : "xmlns:" + std::string(qualified.substr(0, colon));
  for (pugi::xml_node n = at; n; n = n.parent()) {
    // Only element nodes carry attributes; the walk ends after the document node, whose parent is
    // empty.
    if (n.type() != pugi::node_element) continue;
    if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

bool IsElement(pugi::xml_node node, std::string_view ns, std::string_view local) {
  // The local-name test comes first, so the ancestor walk of NamespaceOf runs only for name
  // matches.
  return node.type() == pugi::node_element && LocalName(node.name()) == local &&
         NamespaceOf(node) == ns;
}

pugi::xml_node FindChild(pugi::xml_node parent, std::string_view ns, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (IsElement(c, ns, local)) return c;
  }
  return {};
}

pugi::xml_node FirstChildElement(pugi::xml_node parent) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) return c;
  }
  return {};
}

void ParseXml(pugi::xml_document& doc, std::string_view text, const std::string& what,
              unsigned options) {
  pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto);
  if (result) return;
  // pugixml reports a byte offset; people read line numbers.
  size_t offset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)), text.size());
  long line = 1 + static_cast<long>(std::count(text.begin(), text.begin() + offset, '\n'));
  throw Exception(Format("%s: %s at line %ld", what.c_str(), result.description(), line));
}

}  // namespace cb::soap
