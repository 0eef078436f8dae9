// THTTPRIO: the WSDL-driven SOAP 1.1 client (document/literal, UTF-8) on which
// every SOAP proxy of cardbridge is built.
//
// A client is pointed at a service by WSDLLocation, Port and Service. Before
// its first request after that, it loads the description from WSDLLocation and
// takes from it the endpoint address of the port, each operation's soapAction
// and the namespace of its request element. A description whose text equals
// one already read is not read again (see WsdlDescription::ParseShared). The
// soapAction of an operation for which the description gives none is the
// description's request namespace followed by the operation's name, or, when
// it declares no namespace either, the registered default. Every call then
// runs, in this order:
//   0. DoStartCall(operation), before anything else, even before the
//      description is loaded;
//   1. the request envelope is built into a request stream: the operation's
//      element in the namespace that the description declares for the
//      operation's input message, or the registered one when it declares none;
//   2. DoBeforeExecute(operation, request) may rewrite the stream; the whole
//      stream, from position 0 to its size, is POSTed to the endpoint;
//   3. a failed exchange, or an HTTP status of 300 or more other than 500,
//      raises here (the after-hook is not called);
//   4. DoAfterExecute(operation, response) sees the whole answer;
//   5. only then is the answer decoded: a SOAP fault raises ESoapFault with its
//      faultstring, otherwise the result element is returned.
// An error raised by a hook ends the call with that error.
//
// One call at a time per client: a client belongs to one thread at a time.
// Clients on different threads share nothing but, if given one, a transport.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardbridge/soap/MemoryStream.h"
#include "cardbridge/soap/SoapMessage.h"
#include "cardbridge/soap/WsdlDescription.h"
#include "platform/HttpTransport.h"

namespace cb::soap {

// What the registration of an invokable interface says about its messages.
struct SoapInterface {
  // Namespace of the operation elements when the description declares none.
  std::string name_space;
  // The soapAction used when the description gives none for an operation;
  // "%operationName%" in it is replaced by the operation's name.
  std::string default_soap_action;
};

// An HTTP status that is no SOAP answer (300 or more, other than 500).
class ESoapHttpError : public Exception {
 public:
  ESoapHttpError(std::string message, int status)
      : Exception(std::move(message)), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

class THTTPRIO {
 public:
  // Uses a transport of its own from the machine's HTTP stack.
  THTTPRIO();
  // Uses the given transport (shared with others, or a test's fake).
  explicit THTTPRIO(std::shared_ptr<platform::HttpTransport> transport);
  virtual ~THTTPRIO();
  THTTPRIO(const THTTPRIO&) = delete;
  THTTPRIO& operator=(const THTTPRIO&) = delete;

  const std::string& WSDLLocation() const { return wsdl_location_; }
  // Also empties Port and Service and drops the loaded description, even when
  // the location is the same as before.
  void SetWSDLLocation(std::string url);
  const std::string& Port() const { return port_; }
  void SetPort(std::string port) { port_ = std::move(port); }
  const std::string& Service() const { return service_; }
  void SetService(std::string service) { service_ = std::move(service); }

  // Time-outs of every exchange (description and calls): making the
  // connection, and the whole exchange. Defaults 15 s and 60 s.
  void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds transfer);

  // Calls one operation of `intf` with the parameters in order, as described
  // above; answers the result element for the caller to read by type.
  // Throws platform::EHttpTransportError, ESoapHttpError, ESoapFault, or
  // cb::Exception (description not loadable, no address for the port,
  // an answer that is not a SOAP envelope), or whatever a hook raises.
  SoapResult Invoke(const SoapInterface& intf, const std::string& operation,
                    const std::vector<SoapParam>& params);

 protected:
  // Hooks inside every call. The base versions: DoStartCall and
  // DoBeforeExecute do nothing; DoAfterExecute sets the response's position
  // to 0. Overrides do their own work first and call the base last.
  virtual void DoStartCall(const std::string& method_name);
  virtual void DoBeforeExecute(const std::string& method_name, TMemoryStream& request);
  virtual void DoAfterExecute(const std::string& method_name, TMemoryStream& response);
  // Step 5: decodes the answer that the after-hook has seen (SoapResult::Parse).
  // A client whose after-hook parsed the same bytes already may answer from
  // that document instead (SoapResult::FromDocument).
  virtual SoapResult DecodeAnswer(const std::string& method_name, const TMemoryStream& response);

 private:
  std::shared_ptr<const WsdlDescription> Description();
  platform::HttpResponse Exchange(platform::HttpRequest request);

  std::shared_ptr<platform::HttpTransport> transport_;
  std::string wsdl_location_;
  std::string port_;
  std::string service_;
  std::chrono::milliseconds connect_timeout_{15000};
  std::chrono::milliseconds transfer_timeout_{60000};
  // The loaded description text, and its reading for the port and service it
  // was read for (read again when they change).
  std::optional<std::string> wsdl_text_;
  std::shared_ptr<const WsdlDescription> description_;
  std::string described_port_;
  std::string described_service_;
};

}  // namespace cb::soap
