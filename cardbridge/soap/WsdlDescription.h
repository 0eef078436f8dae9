// A loaded WSDL 1.1 service description, reduced to what a SOAP 1.1 call needs:
// the endpoint address of one port of one service, and for each operation of
// that port's binding its soapAction and the namespace of its request element.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cb::soap {

class WsdlDescription {
 public:
  // Reads the description text for the given service and port. Throws
  // cb::Exception naming `source` when the text is not XML or not a WSDL
  // document. A missing service, port or address is no error here: Endpoint()
  // is then empty.
  static WsdlDescription Parse(std::string_view text, const std::string& source,
                               const std::string& service, const std::string& port);

  // As Parse, but a text that equals one read before for the same service and
  // port is not read again: its earlier reading is answered. The readings are
  // shared by every client of the process (any thread).
  static std::shared_ptr<const WsdlDescription> ParseShared(std::string_view text,
                                                            const std::string& source,
                                                            const std::string& service,
                                                            const std::string& port);

  // The soap:address location of the port (SOAP 1.1 only), or nothing when the
  // description gives none.
  const std::optional<std::string>& Endpoint() const { return endpoint_; }

  // The soapAction that the port's binding gives for the operation, or nothing
  // when the binding, the operation or the attribute is absent.
  std::optional<std::string> SoapAction(const std::string& operation) const;

  // The namespace of the element that the description declares for the
  // operation's input message (the part's element QName, resolved where the
  // part stands), or nothing when it declares none: no such operation in the
  // port type, no message, no part with an element, or an element in no
  // namespace.
  std::optional<std::string> RequestNamespace(const std::string& operation) const;

 private:
  std::optional<std::string> endpoint_;
  std::map<std::string, std::string> soap_actions_;
  std::map<std::string, std::string> request_namespaces_;
};

}  // namespace cb::soap
