/*
 * Carries out the SOAP call laid out in the header. Invoke gets the description through
 * Description, builds and POSTs the envelope through Exchange, runs the hooks around the exchange
 * and decodes the answer. The WSDL text is fetched once per location and parsed again whenever
 * port or service differ from the pair it was last parsed for. Exchange adds the client's
 * time-outs and User-Agent to every request, the description's GET included.
 */
#include "cardbridge/soap/HTTPRIO.h"

namespace cb::soap {
namespace {

constexpr const char* kUserAgent = "cardbridge SOAP 1.1";

// Replaces every occurrence: "urn:cards#%operationName%" with "GetCard" gives "urn:cards#GetCard".
// The search resumes after the inserted name, so a name that contains the token is not expanded
// again.
std::string DefaultSoapAction(const SoapInterface& intf, const std::string& operation) {
  std::string action = intf.default_soap_action;
  static constexpr std::string_view kToken = "%operationName%";
  for (size_t at = action.find(kToken); at != std::string::npos;
       at = action.find(kToken, at + operation.size())) {
    action.replace(at, kToken.size(), operation);
  }
  return action;
}

}  // namespace

THTTPRIO::THTTPRIO() : THTTPRIO(platform::MakeHttpTransport()) {}

THTTPRIO::THTTPRIO(std::shared_ptr<platform::HttpTransport> transport)
    : transport_(std::move(transport)) {}

THTTPRIO::~THTTPRIO() = default;

void THTTPRIO::SetWSDLLocation(std::string url) {
  wsdl_location_ = std::move(url);
  // Both caches go with the old location, so the next call fetches the text again even for the
  // same URL.
  port_.clear();
  service_.clear();
  wsdl_text_.reset();
  description_.reset();
}

void THTTPRIO::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds transfer) {
  connect_timeout_ = connect;
  transfer_timeout_ = transfer;
}

platform::HttpResponse THTTPRIO::Exchange(platform::HttpRequest request) {
  request.connect_timeout = connect_timeout_;
  request.transfer_timeout = transfer_timeout_;
  // Prepended, so it comes before any header the caller set.
  request.headers.insert(request.headers.begin(), {"User-Agent", kUserAgent});
  return transport_->Send(request);
}

std::shared_ptr<const WsdlDescription> THTTPRIO::Description() {
  // The text is fetched only while absent; a failed fetch leaves it absent, and the next call
  // tries again.
  if (!wsdl_text_) {
    if (wsdl_location_.empty()) throw Exception("No WSDLLocation is set for the SOAP call");
    platform::HttpRequest get;
    get.method = "GET";
    get.url = wsdl_location_;
    platform::HttpResponse answer = Exchange(std::move(get));
    if (answer.status < 200 || answer.status >= 300) {
      throw ESoapHttpError(Format("The service description %s could not be loaded: HTTP status %d",
                                  wsdl_location_.c_str(), answer.status),
                           answer.status);
    }
    wsdl_text_ = std::move(answer.body);
  }
  if (!description_ || described_port_ != port_ || described_service_ != service_) {
    // Reset before parsing, so a parse that throws leaves no description for the old pair and the
    // next call parses again.
    description_.reset();
    description_ = WsdlDescription::ParseShared(*wsdl_text_, wsdl_location_, service_, port_);
    described_port_ = port_;
    described_service_ = service_;
  }
  return description_;
}

SoapResult THTTPRIO::Invoke(const SoapInterface& intf, const std::string& operation,
                            const std::vector<SoapParam>& params) {
  DoStartCall(operation);
  // Held for the whole call, whatever a hook does to the client's binding.
  const std::shared_ptr<const WsdlDescription> described = Description();
  const WsdlDescription& description = *described;
  if (!description.Endpoint()) {
    throw Exception(
        Format("The service description %s gives no address for port \"%s\" of "
               "service \"%s\"",
               wsdl_location_.c_str(), port_.c_str(), service_.c_str()));
  }
  const std::string endpoint = *description.Endpoint();
  // The head office's own namespace, as its description declares it, wins
  // over the registered one: a service matches parameters by namespace.
  const std::optional<std::string> ns = description.RequestNamespace(operation);
  // Choice in order: the description's soapAction, else its request namespace plus the operation
  // name, else the interface's default with the token replaced.
  const std::string action = description.SoapAction(operation).value_or(
      ns ? *ns + operation : DefaultSoapAction(intf, operation));

  TMemoryStream request(BuildRequestEnvelope(ns ? *ns : intf.name_space, operation, params));
  // The before-hook gets the stream positioned at its end.
  request.SetPosition(request.Size());
  DoBeforeExecute(operation, request);

  // Content type without a charset parameter: the body is UTF-8, as the XML
  // declaration says. The action travels quoted.
  platform::HttpRequest post;
  post.method = "POST";
  post.url = endpoint;
  post.headers = {{"Content-Type", "text/xml"}, {"SOAPAction", "\"" + action + "\""}};
  post.body = request.Bytes();
  platform::HttpResponse answer = Exchange(std::move(post));
  // A 500 passes because a SOAP fault arrives with it; a 404, say, raises here before the
  // after-hook sees anything.
  if (answer.status >= 300 && answer.status != 500) {
    throw ESoapHttpError(Format("%s answered HTTP status %d to %s", endpoint.c_str(), answer.status,
                                operation.c_str()),
                         answer.status);
  }

  TMemoryStream response(std::move(answer.body));
  DoAfterExecute(operation, response);

  // A 500 that carries no SOAP fault (an error page, say) is reported as what
  // it is; a fault raises ESoapFault from Parse.
  std::optional<SoapResult> result;
  try {
    result = DecodeAnswer(operation, response);
  } catch (const ESoapFault&) {
    throw;
  } catch (const Exception&) {
    // Under a 500 a decoding error other than a fault is dropped and replaced by the HTTP error
    // below; under any other status it propagates.
    if (answer.status != 500) throw;
  }
  // Even a 500 that decodes as an ordinary result raises; for any other status reaching this
  // point, result is set.
  if (answer.status == 500) {
    throw ESoapHttpError(Format("%s answered HTTP status 500 to %s without a SOAP fault",
                                endpoint.c_str(), operation.c_str()),
                         500);
  }
  return *result;
}

SoapResult THTTPRIO::DecodeAnswer(const std::string& method_name, const TMemoryStream& response) {
  return SoapResult::Parse(response.Bytes(), method_name);
}

void THTTPRIO::DoStartCall(const std::string&) {}

void THTTPRIO::DoBeforeExecute(const std::string&, TMemoryStream&) {}

void THTTPRIO::DoAfterExecute(const std::string&, TMemoryStream& response) {
  // Rewinds so that decoding reads the answer from its start, however far the hook read.
  response.SetPosition(0);
}

}  // namespace cb::soap
