#include "cardbridge/soap/WsdlDescription.h"

#include "cardbridge/common/Error.h"
#include "cardbridge/common/ReadingCache.h"
#include "cardbridge/soap/XmlNames.h"

namespace cb::soap {
namespace {

pugi::xml_node FindNamed(pugi::xml_node parent, std::string_view local, std::string_view name) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (IsElement(c, kWsdlNs, local) && name == c.attribute("name").value()) return c;
  }
  return {};
}

// The namespace of the element of an input message: the part that carries an
// element (document/literal has one, "parameters"); empty when none does.
std::string ElementNamespace(pugi::xml_node message) {
  for (pugi::xml_node part = message.first_child(); part; part = part.next_sibling()) {
    if (!IsElement(part, kWsdlNs, "part")) continue;
    if (pugi::xml_attribute element = part.attribute("element"); element && *element.value()) {
      return NamespaceOfName(part, element.value());
    }
  }
  return {};
}

// The request namespace of every operation of a port type, by operation name.
// Port types and messages are named by qualified names; both are declared in
// the same document, so the local part finds them.
std::map<std::string, std::string> RequestNamespaces(pugi::xml_node definitions,
                                                     pugi::xml_node port_type) {
  std::map<std::string, std::string> namespaces;
  for (pugi::xml_node op = port_type.first_child(); op; op = op.next_sibling()) {
    if (!IsElement(op, kWsdlNs, "operation")) continue;
    pugi::xml_node input = FindChild(op, kWsdlNs, "input");
    if (!input) continue;
    pugi::xml_node message =
        FindNamed(definitions, "message", LocalName(input.attribute("message").value()));
    std::string ns = ElementNamespace(message);
    if (!ns.empty()) namespaces.emplace(op.attribute("name").value(), std::move(ns));
  }
  return namespaces;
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
  if (binding) {
    pugi::xml_node port_type =
        FindNamed(definitions, "portType", LocalName(binding.attribute("type").value()));
    description.request_namespaces_ = RequestNamespaces(definitions, port_type);
  }
  return description;
}

std::shared_ptr<const WsdlDescription> WsdlDescription::ParseShared(std::string_view text,
                                                                    const std::string& source,
                                                                    const std::string& service,
                                                                    const std::string& port) {
  // A gateway fetches the same description before every call, from a few
  // head-office addresses at most; all its clients share the readings.
  static ReadingCache<WsdlDescription> readings;
  const std::string how = service + '\n' + port;
  return readings.Get(text, how, [&] { return Parse(text, source, service, port); });
}

std::optional<std::string> WsdlDescription::SoapAction(const std::string& operation) const {
  auto it = soap_actions_.find(operation);
  if (it == soap_actions_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> WsdlDescription::RequestNamespace(const std::string& operation) const {
  auto it = request_namespaces_.find(operation);
  if (it == request_namespaces_.end()) return std::nullopt;
  return it->second;
}

}  // namespace cb::soap
