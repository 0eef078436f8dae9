// HttpTransport over WinHTTP, synchronous calls. One WinHTTP session per
// instance keeps connections open between exchanges. WinHTTP's own time-outs
// are set, but Wine honours only the wait for the answer's headers, so a
// watchdog of ours bounds the connection and the whole exchange: it closes the
// request handle when a bound passes, which ends the blocked call.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cardbridge/common/Utf.h"
#include "platform/HttpTransport.h"
#include "platform/win32/WinText.h"

namespace cb::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The most an answer may carry, header lines and body together: the port's
// bound, the same for every adapter.
constexpr size_t kAnswerLimit = kMaxHttpAnswerBytes;

// Narrows a duration's count to long to match the %ld in the failure messages.
long Millis(std::chrono::milliseconds ms) {
  return static_cast<long>(ms.count());
}

// Owns one WinHTTP handle and closes it on destruction. release() hands ownership out, as Send
// does when the watchdog takes the request handle.
class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_) WinHttpCloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return h_; }
  HINTERNET release() {
    HINTERNET h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HINTERNET h_;
};

// Closes the request when the connection is not made by its deadline or the
// exchange does not end by its own. The owner calls Connected() once the
// request is sent and Finish() before it touches the handle for the last time.
class Watchdog {
 public:
  // Which bound closed the request: none, the connection deadline, or the deadline for the whole
  // exchange.
  enum class Fired { No, Connect, Transfer };

  // Both deadlines count from construction. thread_ is declared last, so the thread starts only
  // after every member that Run reads is initialised.
  Watchdog(HINTERNET request, const HttpRequest& r)
      : request_(request),
        connect_deadline_(Clock::now() + r.connect_timeout),
        transfer_deadline_(Clock::now() + r.transfer_timeout),
        thread_([this] { Run(); }) {}
  // Joins the thread, so a Watchdog never outlives its thread, even when Finish was not called.
  ~Watchdog() { Finish(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // From here only the transfer deadline applies; the notify wakes Run so it recomputes the
  // deadline it waits for.
  void Connected() {
    std::lock_guard lock(mutex_);
    connected_ = true;
    wake_.notify_all();
  }

  // Stops the watch; true when the watchdog closed the request (the owner must
  // then not close it again).
  bool Finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      wake_.notify_all();
    }
    // After the join the thread has ended, so fired_ can be read without the lock. A second
    // Finish, as from the destructor, skips the join.
    if (thread_.joinable()) thread_.join();
    return fired_ != Fired::No;
  }

  Fired fired() const { return fired_; }

 private:
  // Each wake rechecks done_ and recomputes the deadline, so a Connected() call moves the wait to
  // the transfer bound. Spurious wakes and early notifies go back to the top of the loop.
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (done_) return;
      // Before connection the earlier bound applies. With connect 5 s and transfer 3 s, the
      // transfer bound can fire while still unconnected.
      const auto deadline =
          connected_ ? transfer_deadline_ : std::min(connect_deadline_, transfer_deadline_);
      // The clock is checked again because wait_until may report a timeout early. done_ is checked
      // so that a Finish racing the timeout wins and the handle is left to the owner.
      if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && !done_ &&
          Clock::now() >= deadline) {
        // The connect bound is blamed only when unconnected and its deadline was the earlier or
        // equal one; in the 5 s / 3 s example the firing is reported as Transfer.
        const bool connect = !connected_ && connect_deadline_ <= transfer_deadline_;
        fired_ = connect ? Fired::Connect : Fired::Transfer;
        // Closing the request from this thread makes the owner's blocked WinHTTP call return with
        // an error, which Send then reports through fired().
        WinHttpCloseHandle(request_);
        return;
      }
    }
  }

  HINTERNET request_;
  Clock::time_point connect_deadline_;
  Clock::time_point transfer_deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool connected_ = false;
  bool done_ = false;
  Fired fired_ = Fired::No;
  std::thread thread_;
};

// The watchdog's verdict outranks the error code. connected separates failures before the request
// was sent from those after it.
std::string FailureText(DWORD code, const HttpRequest& request, Watchdog::Fired fired,
                        bool connected) {
  const char* url = request.url.c_str();
  // WinHTTP's own time-outs may end the wait before the watchdog does; under
  // Wine they end it with the socket's code.
  const bool timed_out = code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
  // A timeout code before sending counts as a connect failure and after sending as a transfer
  // failure, the same split the watchdog uses.
  if (fired == Watchdog::Fired::Connect || (timed_out && !connected))
    return Format("Could not connect to %s within %ld ms", url, Millis(request.connect_timeout));
  if (fired == Watchdog::Fired::Transfer || timed_out)
    return Format("No complete answer from %s within %ld ms", url,
                  Millis(request.transfer_timeout));
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
      // Once the request went out these codes fall through to the general message, since a
      // connection had been made.
      if (!connected)
        return Format("Could not connect to %s: %s", url, win32::ErrorText(code).c_str());
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return Format("Could not resolve the host of %s", url);
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return Format("Not an http or https URL: %s", url);
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return Format("The certificate of %s was refused: %s", url, win32::ErrorText(code).c_str());
    default:
      break;
  }
  return Format("HTTP exchange with %s failed: %s", url, win32::ErrorText(code).c_str());
}

[[noreturn]] void Fail(DWORD code, const HttpRequest& request, Watchdog::Fired fired,
                       bool connected) {
  throw EHttpTransportError(FailureText(code, request, fired, connected));
}

// First call with no buffer: it should fail with ERROR_INSUFFICIENT_BUFFER and report the byte
// size needed. Any other outcome yields no headers.
std::wstring QueryRawHeaders(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  // The size is in bytes; one extra wide character leaves room for the terminator. After the
  // second call size holds the bytes written without it, so the resize drops the spare.
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                           raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  raw.resize(size / sizeof(wchar_t));
  return raw;
}

// "HTTP/1.1 200 OK\r\nName: value\r\n..." into name/value pairs, the status
// line left out.
std::vector<HttpHeader> ParseHeaders(const std::string& raw) {
  std::vector<HttpHeader> out;
  // Parsing starts after the first CRLF, so the status line is never parsed; a text without CRLF
  // yields nothing.
  size_t pos = raw.find("\r\n");
  // pos + 2 < size stops at a final CRLF. For "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" this gives
  // {"A","b"}; the blank line and any line without a colon add nothing.
  while (pos != std::string::npos && pos + 2 < raw.size()) {
    const size_t start = pos + 2;
    const size_t end = raw.find("\r\n", start);
    const std::string_view line(raw.data() + start,
                                (end == std::string::npos ? raw.size() : end) - start);
    if (const size_t colon = line.find(':'); colon != std::string_view::npos)
      out.push_back({Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))});
    pos = end;
  }
  return out;
}

// One session serves every Send; each call opens its own connection and request handles.
class WinHttpTransport final : public HttpTransport {
 public:
  // Uses the system default proxy. A failed open throws here, so every later Send has a session.
  WinHttpTransport()
      : session_(WinHttpOpen(L"cardbridge", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {
    if (!session_.get()) throw EHttpTransportError("The HTTP library could not be initialised");
  }

  HttpResponse Send(const HttpRequest& request) override {
    // Only GET and POST are accepted; the body is sent only with POST.
    if (request.method != "GET" && request.method != "POST")
      throw EHttpTransportError(Format("Unsupported HTTP method %s", request.method.c_str()));
    const std::wstring url = win32::Widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Lengths of -1 make WinHttpCrackUrl point into url instead of copying, so host and path are
    // copied out below while url still lives.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength =
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        parts.dwHostNameLength == 0)
      throw EHttpTransportError(Format("Not an http or https URL: %s", request.url.c_str()));
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Handle connection(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    // Failures before the watchdog exists report Fired::No and unconnected; the Handle objects
    // close what was opened as the exception unwinds.
    if (!connection.get()) Fail(GetLastError(), request, Watchdog::Fired::No, false);
    const std::wstring verb = win32::Widen(request.method);
    Handle handle(
        WinHttpOpenRequest(connection.get(), verb.c_str(), path.c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!handle.get()) Fail(GetLastError(), request, Watchdog::Fired::No, false);
    // A plain copy is kept because the Handle gives up ownership to the watchdog below; h stays
    // usable until the watchdog or the final close ends it.
    HINTERNET h = handle.get();

    // Redirections are not followed: an address that moves is the caller's news.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    const int connect_ms = static_cast<int>(request.connect_timeout.count());
    const int transfer_ms = static_cast<int>(request.transfer_timeout.count());
    // Resolve and connect get the connect bound; send and receive get the transfer bound.
    WinHttpSetTimeouts(h, connect_ms, connect_ms, transfer_ms, transfer_ms);
    DWORD answer_ms = static_cast<DWORD>(transfer_ms);
    // The wait for the answer's headers is bounded by the transfer bound as well.
    WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer_ms, sizeof answer_ms);

    std::wstring header_lines;
    for (const HttpHeader& header : request.headers)
      header_lines += win32::Widen(header.name + ": " + header.value + "\r\n");

    HttpResponse response;
    bool connected = false;
    // From here the watchdog may close the handle: it owns it.
    Watchdog watchdog(handle.release(), request);
    // From here failures are recorded rather than thrown, so the watchdog is finished and the
    // handle closed exactly once before any exception.
    DWORD failure = ERROR_SUCCESS;
    bool too_large = false;
    auto fail_now = [&] { failure = GetLastError(); };
    const DWORD body_size = static_cast<DWORD>(request.method == "POST" ? request.body.size() : 0);
    // The total length equals the length of the data passed here, so the whole body goes with this
    // call and nothing is written afterwards.
    if (!WinHttpSendRequest(
            h, header_lines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_lines.c_str(),
            static_cast<DWORD>(header_lines.size()),
            body_size ? const_cast<char*>(request.body.data()) : nullptr, body_size, body_size,
            0)) {
      fail_now();
    } else {
      connected = true;
      // Once the request is out, the connect bound no longer applies.
      watchdog.Connected();
      if (!WinHttpReceiveResponse(h, nullptr)) {
        fail_now();
      } else {
        Receive(h, response, failure, too_large);
      }
    }
    // Finish comes before the close: after the join exactly one side has closed the handle, and
    // fired_ tells which.
    const bool closed = watchdog.Finish();
    if (!closed) WinHttpCloseHandle(h);
    // A watchdog firing outranks both too_large and any recorded code.
    if (closed) Fail(failure, request, watchdog.fired(), connected);
    if (too_large)
      throw EHttpTransportError(Format("The answer from %s is larger than %lu bytes",
                                       request.url.c_str(),
                                       static_cast<unsigned long>(kAnswerLimit)));
    if (failure != ERROR_SUCCESS) Fail(failure, request, Watchdog::Fired::No, connected);
    return response;
  }

 private:
  // Fills response with status, headers and body. Problems are reported through failure or
  // too_large instead of thrown, so Send can still finish the watchdog.
  static void Receive(HINTERNET h, HttpResponse& response, DWORD& failure, bool& too_large) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      failure = GetLastError();
      return;
    }
    response.status = static_cast<int>(status);
    const std::string raw = win32::Narrow(QueryRawHeaders(h));
    // The header text counts toward the same limit as the body.
    if (raw.size() > kAnswerLimit) {
      too_large = true;
      return;
    }
    response.headers = ParseHeaders(raw);
    const size_t header_bytes = raw.size();
    for (;;) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(h, &available)) {
        failure = GetLastError();
        return;
      }
      if (available == 0) return;
      // The allowance is the limit minus header and body bytes so far. For example, limit 1000,
      // headers 200 and body 700 leave 100, so a 150-byte chunk is refused.
      if (available > kAnswerLimit - header_bytes - response.body.size()) {
        too_large = true;
        // Swapping with an empty string releases the partial body's memory, not just its contents.
        std::string().swap(response.body);
        return;
      }
      const size_t used = response.body.size();
      response.body.resize(used + available);
      DWORD read = 0;
      if (!WinHttpReadData(h, response.body.data() + used, available, &read)) {
        failure = GetLastError();
        return;
      }
      // Shrinks to what was actually read in case fewer bytes arrived than announced; a read of
      // zero ends the body.
      response.body.resize(used + read);
      if (read == 0) return;
    }
  }

  Handle session_;
};

}  // namespace

// Each call opens its own WinHTTP session; construction throws if that fails.
std::unique_ptr<HttpTransport> MakeHttpTransport() {
  return std::make_unique<WinHttpTransport>();
}

}  // namespace cb::platform
