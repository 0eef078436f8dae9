// XML helpers over pugixml. Namespace-aware name matching (pugixml itself only
// sees qualified names): the local part of a name, the namespace URI that a
// prefix stands for at an element, and a search for children by both. Also
// escaping of text and parsing with a readable error.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "cardbridge/common/XmlText.h"

namespace cb::soap {

inline constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kWsdlNs = "http://schemas.xmlsoap.org/wsdl/";
inline constexpr std::string_view kWsdlSoapNs = "http://schemas.xmlsoap.org/wsdl/soap/";

// "s:element" -> "element"; a name without a prefix is its own local name.
std::string_view LocalName(std::string_view qualified);

// The namespace URI of the element's own name: the nearest xmlns declaration
// of its prefix (or the default one) on the element or its ancestors; empty
// when none is in scope.
std::string NamespaceOf(pugi::xml_node element);

// The namespace URI that the prefix of a qualified name (an element's name or
// a QName in an attribute value) stands for at `at`: the nearest declaration
// on `at` or its ancestors; the default namespace for a name without prefix;
// empty when none is in scope.
std::string NamespaceOfName(pugi::xml_node at, std::string_view qualified);

bool IsElement(pugi::xml_node node, std::string_view ns, std::string_view local);

// The first child element with that namespace and local name, or an empty node.
pugi::xml_node FindChild(pugi::xml_node parent, std::string_view ns, std::string_view local);

// The first child that is an element, or an empty node.
pugi::xml_node FirstChildElement(pugi::xml_node parent);

// The one XML escaping of the project (cardbridge/common/XmlText.h): checks
// that XML 1.0 can carry the text, then escapes it.
using cb::XmlEscape;

// Parses a whole document with the parser's options; throws cb::Exception with
// "<what>: <reason> at line N" when it is not well-formed XML.
void ParseXml(pugi::xml_document& doc, std::string_view text, const std::string& what,
              unsigned options = pugi::parse_default);

}  // namespace cb::soap
