// Walking the DOM of a received answer the way the DataSet reader sees it:
// whitespace-only text between elements is no node, elements are known by their
// local name, and a missing node or attribute fails with the system's message.
// Shared by the reader and the diffgram writer, which walk the same document.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace cb::dom {

// The first child node, whitespace-only text not counted; empty when none.
pugi::xml_node FirstNode(pugi::xml_node n);

// As FirstNode, but a node without children throws EListError "List index out
// of bounds (0)".
pugi::xml_node FirstNodeOrFail(pugi::xml_node n);

// The local name: an element's or instruction's name without its prefix,
// "#text", "#cdata-section" or "#comment" for the other nodes.
std::string_view LocalName(pugi::xml_node n);

// An attribute's value by its qualified name. An absent attribute reads as Null,
// which cannot become text: EConvertError "Could not convert variant of type
// (Null) into type (String)".
std::string AttrText(pugi::xml_node n, const char* name);

}  // namespace cb::dom
