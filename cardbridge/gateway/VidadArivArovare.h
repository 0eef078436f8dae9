// The head office's SOAP web service VidadArivArovare: its interface
// VidadArivArovareSoap with the nine operations, the types they exchange, and
// the registration that tells the SOAP client the service's namespace, its
// default soapActions and its document/literal style.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cardbridge/soap/HTTPRIO.h"

namespace cb::gateway {

// Namespace of the service's messages: "http://" + the head office's host
// name + "/WebServices/"; the same text stands in the service description.
extern const char* const ServiceNamespace;
// Port and service names in the service description.
extern const char* const ServicePortName;     // "VidadArivArovareSoap"
extern const char* const ServiceServiceName;  // "VidadArivArovare"

// The registration of VidadArivArovareSoap: namespace, default soapAction
// ServiceNamespace + "%operationName%", document style.
const soap::SoapInterface& VidadArivArovareSoapInterface();

// Result of the read operations. The gateway never reads it: the data come
// from the answer that the proxy captured.
struct GetCardInfoResult {
  std::string schema;
};
struct GetCardDataSetResult {};
using ArrayOfInt = std::vector<int32_t>;

// The service interface on a SOAP client (every proxy of the gateway is one).
// Text is UTF-8. Each operation raises what THTTPRIO::Invoke raises: a failed
// exchange, an HTTP error status, a SOAP fault (its faultstring), an answer
// that cannot be read, or whatever the client's hooks raise.
class VidadArivArovareSoap {
 public:
  explicit VidadArivArovareSoap(soap::THTTPRIO& rio) : rio_(rio) {}

  bool GetConnection(const std::string& sCardNo);
  GetCardInfoResult GetCardInfo(const std::string& sCardNo);
  GetCardInfoResult GetNewCardInfo(const std::string& sCardNo, const std::string& sPassWord);
  GetCardInfoResult GetVipInfo(const std::string& sCardNo);
  ArrayOfInt WriteCardSale(const std::string& sCardNo, double fSaleAmt, const std::string& Oper,
                           const std::string& Branch, const std::string& other);
  int32_t ExecRemoteSQL(const std::string& SQL, const std::string& Branch, const std::string& PW);
  GetCardDataSetResult GetCardDataSet();
  std::vector<uint8_t> GetBusinessInfo();
  bool ChangeCardStatus(const std::string& sRemoteSql, const std::string& sCardNo, int32_t iMode,
                        const std::string& sOperNo);

 private:
  soap::THTTPRIO& rio_;
};

}  // namespace cb::gateway
