// HttpTransport over libcurl. Each instance keeps a small stack of idle easy
// handles: a call takes one (or makes one), uses it without any lock and puts it
// back, so parallel calls never wait for each other and a handle's open
// connection serves the next call on it.
#include <curl/curl.h>

#include <mutex>

#include "cardbridge/common/Utf.h"
#include "platform/HttpTransport.h"

namespace cb::platform {
namespace {

void GlobalInit() {
  // curl_global_init is not safe to race with itself or with handle creation.
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw EHttpTransportError("The HTTP library could not be initialised");
    }
  });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// What the callbacks of one exchange fill in. They are called from libcurl's
// C frames: nothing may be thrown through them, so a failure is noted here
// and the transfer ended by answering 0.
struct Receiving {
  HttpResponse* response;
  size_t received = 0;  // header and body bytes so far
  bool too_large = false;
  bool out_of_memory = false;

  // Counts n more bytes; false (and noted) once the answer passes its bound.
  bool Take(size_t n) {
    if (n > kMaxHttpAnswerBytes - received) {
      too_large = true;
      return false;
    }
    received += n;
    return true;
  }
};

size_t AppendBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* in = static_cast<Receiving*>(user);
  const size_t n = size * count;
  if (!in->Take(n)) return 0;
  try {
    in->response->body.append(data, n);
  } catch (...) {
    in->out_of_memory = true;
    return 0;
  }
  return n;
}

// Collects the header lines of the last response; a status line starts a new
// response (an interim "100 Continue" is thereby forgotten).
size_t AppendHeader(char* data, size_t size, size_t count, void* user) noexcept {
  auto* in = static_cast<Receiving*>(user);
  const size_t n = size * count;
  if (!in->Take(n)) return 0;
  try {
    std::vector<HttpHeader>& headers = in->response->headers;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
      headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      headers.push_back({Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))});
    }
  } catch (...) {
    in->out_of_memory = true;
    return 0;
  }
  return n;
}

long Millis(std::chrono::milliseconds ms) {
  return static_cast<long>(ms.count());
}

std::string FailureText(CURLcode code, const char* detail, const HttpRequest& request,
                        bool connected) {
  const std::string& url = request.url;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      if (!connected) {
        return Format("Could not connect to %s within %ld ms", url.c_str(),
                      Millis(request.connect_timeout));
      }
      return Format("No complete answer from %s within %ld ms", url.c_str(),
                    Millis(request.transfer_timeout));
    case CURLE_COULDNT_CONNECT:
      return Format("Could not connect to %s: %s", url.c_str(), detail);
    case CURLE_COULDNT_RESOLVE_HOST:
      return Format("Could not resolve the host of %s", url.c_str());
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Format("Not an http or https URL: %s", url.c_str());
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return Format("The certificate of %s was refused: %s", url.c_str(), detail);
    default:
      return Format("HTTP exchange with %s failed: %s", url.c_str(), detail);
  }
}

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport() { GlobalInit(); }

  HttpResponse Send(const HttpRequest& request) override {
    EasyHandle handle = Take();
    HttpResponse response;
    Perform(handle.get(), request, response);
    Give(std::move(handle));
    return response;
  }

 private:
  EasyHandle Take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        EasyHandle h = std::move(idle_.back());
        idle_.pop_back();
        return h;
      }
    }
    EasyHandle h(curl_easy_init());
    if (!h) throw EHttpTransportError("The HTTP library could not create a connection handle");
    return h;
  }

  void Give(EasyHandle h) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(h));
  }

  static void Append(Slist& list, const std::string& line) {
    // On failure curl_slist_append leaves the old list intact (still owned).
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw EHttpTransportError("Out of memory building HTTP headers");
    (void)list.release();
    list.reset(grown);
  }

  static void Perform(CURL* h, const HttpRequest& request, HttpResponse& response) {
    curl_easy_reset(h);  // keeps the open connection, forgets the options
    Slist headers;
    for (const HttpHeader& header : request.headers) {
      Append(headers, header.name + ": " + header.value);
    }
    // curl adds "Expect: 100-continue" to larger POST bodies; SOAP servers
    // answer without it, and the wait for a "100" would only add delay.
    Append(headers, "Expect:");

    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Addresses come from a served description: never let one reach files or
    // other protocols, and never follow a redirection on our own.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM in threads
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, Millis(request.connect_timeout));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, Millis(request.transfer_timeout));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    } else if (request.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      throw EHttpTransportError(Format("Unsupported HTTP method %s", request.method.c_str()));
    }
    Receiving in{&response};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &in);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, AppendHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &in);
    // An announced length above the bound is refused before any body arrives.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpAnswerBytes));

    CURLcode code = curl_easy_perform(h);
    if (in.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      response = HttpResponse();  // gives the memory back at once
      throw EHttpTransportError(Format("The answer from %s is larger than %zu bytes",
                                       request.url.c_str(), kMaxHttpAnswerBytes));
    }
    if (in.out_of_memory) {
      response = HttpResponse();
      throw EHttpTransportError(
          Format("Out of memory while receiving the answer from %s", request.url.c_str()));
    }
    if (code != CURLE_OK) {
      const char* detail = error[0] ? error : curl_easy_strerror(code);
      // A reused connection has no connect time of its own; the start of the
      // transfer tells that the connection stood.
      curl_off_t connected_after = 0, sending_after = 0;
      curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected_after);
      curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &sending_after);
      throw EHttpTransportError(
          FailureText(code, detail, request, connected_after > 0 || sending_after > 0));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
  }

  std::mutex mutex_;
  std::vector<EasyHandle> idle_;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeHttpTransport() {
  return std::make_unique<CurlTransport>();
}

}  // namespace cb::platform
