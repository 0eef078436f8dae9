// A loaded WSDL 1.1 service description, reduced to what a SOAP 1.1 call needs:
// the endpoint address of one port of one service, and the soapAction of each
// operation of that port's binding.
#pragma once

#include <map>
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

  // The soap:address location of the port (SOAP 1.1 only), or nothing when the
  // description gives none.
  const std::optional<std::string>& Endpoint() const { return endpoint_; }

  // The soapAction that the port's binding gives for the operation, or nothing
  // when the binding, the operation or the attribute is absent.
  std::optional<std::string> SoapAction(const std::string& operation) const;

 private:
  std::optional<std::string> endpoint_;
  std::map<std::string, std::string> soap_actions_;
};

}  // namespace cb::soap
