// A small HTTP/1.1 server on 127.0.0.1 for the HttpTransport contract tests,
// on POSIX sockets or Winsock, so the same cases run against every adapter.
// Each connection serves one request and is closed after the answer.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cb::testing {

class LoopbackHttpServer {
 public:
  struct Request {
    std::string head;  // request line and header lines
    std::string body;
  };
  // What to send back, in pieces: a pause of `pause` comes before each piece.
  struct Answer {
    std::vector<std::string> pieces;
    std::chrono::milliseconds pause{0};
    bool hang = false;  // send nothing and hold the connection until the server ends
  };
  using Handler = std::function<Answer(const Request&)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackHttpServer() {
    stopping_ = true;
    Close(listener_);
    thread_.join();
    for (std::thread& t : workers_) t.join();
  }

  int Port() const {
    return port_;
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::vector<Request> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
#ifdef _WIN32
  static constexpr int kNoSignal = 0;
  using Socket = SOCKET;
  static void Close(Socket s) {
    closesocket(s);
  }
#else
  static constexpr int kNoSignal = MSG_NOSIGNAL;  // a peer gone is no reason to end the test
  using Socket = int;
  static void Close(Socket s) {
    shutdown(s, SHUT_RDWR);
    close(s);
  }
#endif

  void Serve() {
    for (;;) {
      const Socket client = accept(listener_, nullptr, nullptr);
      if (stopping_) {
        Close(client);
        return;
      }
#ifdef _WIN32
      if (client == INVALID_SOCKET) return;
#else
      if (client < 0) return;
#endif
      workers_.emplace_back([this, client] { ServeOne(client); });
    }
  }

  void ServeOne(Socket client) {
    std::string data;
    char buf[4096];
    size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const auto n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) return Close(client);
      data.append(buf, static_cast<size_t>(n));
    }
    Request request{data.substr(0, head_end + 2), data.substr(head_end + 4)};
    size_t length = 0;
    for (const char* name : {"Content-Length:", "content-length:"})
      if (size_t at = request.head.find(name); at != std::string::npos)
        length = std::stoul(request.head.substr(at + 15));
    while (request.body.size() < length) {
      const auto n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.body.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const Answer answer = handler_(request);
    if (answer.hang) {
      while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else {
      for (const std::string& piece : answer.pieces) {
        std::this_thread::sleep_for(answer.pause);
        if (stopping_ || send(client, piece.data(), static_cast<int>(piece.size()), kNoSignal) < 0)
          break;
      }
    }
    Close(client);
  }

  Handler handler_;
  Socket listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;  // only the accepting thread adds, joined at the end
  std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace cb::testing
