// Port: one HTTP/1.1 exchange (GET or POST) with a bounded wait, for the SOAP
// client. The status code is handed back as it came; judging it is the caller's
// business. Only http and https URLs are followed, redirections are not, and on
// https the server's certificate and host name are verified.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cardbridge/common/Error.h"

namespace cb::platform {

// The most an answer may carry, its header lines and body together. No answer
// of the head office's service reaches it (a description is tens of kilobytes,
// a card's answer a few); an answer that passes it, or never ends, is cut off
// at this size and the exchange fails, so that a peer cannot make one call
// hold more memory than this.
inline constexpr std::size_t kMaxHttpAnswerBytes = 8 * 1024 * 1024;

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;               // "GET" or "POST"
  std::string url;                  // absolute http:// or https:// URL
  std::vector<HttpHeader> headers;  // sent as given, in this order
  std::string body;                 // sent as given (POST only)
  // Longest wait for the connection to be made, and for the whole exchange
  // (connection included) to end.
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds transfer_timeout{60000};
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // as received, names in their own case
  std::string body;

  // The value of the first header of that name (ASCII case ignored), or empty.
  std::string Header(const std::string& name) const;
};

// Raised when no complete HTTP response was received: a bad URL, a refused or
// failed connection, a time-out, a TLS failure, an answer larger than
// kMaxHttpAnswerBytes. The message names the URL and what went wrong.
class EHttpTransportError : public Exception {
 public:
  using Exception::Exception;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // Performs one exchange and returns the response, whatever its status.
  // Throws EHttpTransportError when there is none, or when the answer passes
  // kMaxHttpAnswerBytes: the exchange ends as soon as it does, whatever the
  // answer announced, and the memory received so far is given back. Any
  // thread may call it, also several at once on the same instance.
  virtual HttpResponse Send(const HttpRequest& request) = 0;
};

// A new transport of the machine's HTTP stack. Connections are kept open
// between exchanges of one instance and closed with it.
std::unique_ptr<HttpTransport> MakeHttpTransport();

}  // namespace cb::platform
