// HostLookup over Winsock: getaddrinfo for the names, inet_addr for the text
// parser (the platform's own). Winsock is started once for the process.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/HostLookup.h"

namespace cb::platform {
namespace {

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

class WinsockHostLookup final : public HostLookup {
 public:
  std::vector<IPv4> LookupIPv4(const std::string& host) override {
    std::vector<IPv4> out;
    // The lookup takes the name in a buffer of 256 bytes with its terminating zero.
    if (host.size() > 255 || host.find('\0') != std::string::npos || !StartWinsock()) return out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
      if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
      const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      IPv4 ip;
      std::memcpy(ip.data(), &sin->sin_addr.s_addr, 4);
      bool seen = false;
      for (const IPv4& o : out) seen = seen || o == ip;
      if (!seen) out.push_back(ip);  // one entry per address, as gethostbyname lists them
    }
    freeaddrinfo(list);
    return out;
  }
};

}  // namespace

HostLookup& SystemHostLookup() {
  static WinsockHostLookup lookup;
  return lookup;
}

std::optional<IPv4> ParseIPv4(const std::string& text) {
  if (text.find('\0') != std::string::npos || !StartWinsock()) return std::nullopt;
  const unsigned long value = inet_addr(text.c_str());
  if (value == INADDR_NONE) return std::nullopt;
  IPv4 ip;
  std::memcpy(ip.data(), &value, 4);
  return ip;
}

}  // namespace cb::platform
