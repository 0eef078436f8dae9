#include "cardbridge/soap/WsdlDescription.h"

#include "cardbridge/common/Error.h"
#include "cardbridge/soap/XmlNames.h"

namespace cb::soap {
namespace {

pugi::xml_node FindNamed(pugi::xml_node parent, std::string_view local, std::string_view name) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (IsElement(c, kWsdlNs, local) && name == c.attribute("name").value()) return c;
  }
  return {};
}

}  // namespace

WsdlDescription WsdlDescription::Parse(std::string_view text, const std::string& source,
                                       const std::string& service, const std::string& port) {
  pugi::xml_document doc;
  ParseXml(doc, text, "The service description " + source + " is not well-formed XML");
  pugi::xml_node definitions = doc.document_element();
  if (!IsElement(definitions, kWsdlNs, "definitions")) {
    throw Exception(Format("%s is not a WSDL service description", source.c_str()));
  }

  WsdlDescription description;
  pugi::xml_node port_node = FindNamed(FindNamed(definitions, "service", service), "port", port);
  if (!port_node) return description;
  if (pugi::xml_node address = FindChild(port_node, kWsdlSoapNs, "address")) {
    if (pugi::xml_attribute location = address.attribute("location");
        location && *location.value()) {
      description.endpoint_ = location.value();
    }
  }
  // The port names its binding by a qualified name; bindings are declared in
  // the same document, so the local part finds it.
  std::string binding_name(LocalName(port_node.attribute("binding").value()));
  pugi::xml_node binding = FindNamed(definitions, "binding", binding_name);
  for (pugi::xml_node op = binding.first_child(); op; op = op.next_sibling()) {
    if (!IsElement(op, kWsdlNs, "operation")) continue;
    pugi::xml_node soap_op = FindChild(op, kWsdlSoapNs, "operation");
    if (pugi::xml_attribute action = soap_op.attribute("soapAction")) {
      description.soap_actions_.emplace(op.attribute("name").value(), action.value());
    }
  }
  return description;
}

std::optional<std::string> WsdlDescription::SoapAction(const std::string& operation) const {
  auto it = soap_actions_.find(operation);
  if (it == soap_actions_.end()) return std::nullopt;
  return it->second;
}

}  // namespace cb::soap
