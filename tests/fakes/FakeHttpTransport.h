// In-memory HttpTransport for tests: records every request and answers each
// from a handler the test sets (default: HTTP 404 with an empty body).
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/HttpTransport.h"

namespace cb::fakes {

class FakeHttpTransport : public platform::HttpTransport {
 public:
  using Handler = std::function<platform::HttpResponse(const platform::HttpRequest&)>;

  void SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  // Answers GET with `wsdl` and POST with `status` and `body`.
  void Serve(std::string wsdl, int status, std::string body) {
    SetHandler([=](const platform::HttpRequest& r) {
      if (r.method == "GET") return platform::HttpResponse{200, {}, wsdl};
      return platform::HttpResponse{status, {}, body};
    });
  }

  platform::HttpResponse Send(const platform::HttpRequest& request) override {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      handler = handler_;
    }
    if (!handler) return {404, {}, {}};
    return handler(request);
  }

  std::vector<platform::HttpRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<platform::HttpRequest> requests_;
};

}  // namespace cb::fakes
