#include "cardbridge/codec/DomNodes.h"

#include "cardbridge/common/Error.h"
#include "cardbridge/common/Variant.h"

namespace cb::dom {
namespace {

bool IsBlankText(pugi::xml_node n) {
  if (n.type() != pugi::node_pcdata) return false;
  for (const char* p = n.value(); *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

}  // namespace

// The parser drops whitespace-only text except where it is an element's sole
// child (a value of blanks), so only a first child can be such a node.
pugi::xml_node FirstNode(pugi::xml_node n) {
  const pugi::xml_node c = n.first_child();
  return IsBlankText(c) ? pugi::xml_node() : c;
}

pugi::xml_node FirstNodeOrFail(pugi::xml_node n) {
  const pugi::xml_node c = FirstNode(n);
  if (!c) throw EListError(0);
  return c;
}

std::string_view LocalName(pugi::xml_node n) {
  switch (n.type()) {
    case pugi::node_element:
    case pugi::node_pi: {
      const std::string_view name = n.name();
      const size_t colon = name.find(':');
      return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }
    case pugi::node_pcdata:
      return "#text";
    case pugi::node_cdata:
      return "#cdata-section";
    case pugi::node_comment:
      return "#comment";
    default:
      return n.name();
  }
}

std::string AttrText(pugi::xml_node n, const char* name) {
  const pugi::xml_attribute a = n.attribute(name);
  if (!a) return Variant::Null().ToString();  // throws the platform's conversion error
  return a.value();
}

}  // namespace cb::dom
