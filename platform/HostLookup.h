// Port: IPv4 host-name resolution and the platform's IPv4 text parser.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cb::platform {

using IPv4 = std::array<uint8_t, 4>;  // the four bytes in network order

class HostLookup {
 public:
  virtual ~HostLookup() = default;

  // The IPv4 addresses of the host, in the order in which the resolver lists
  // them; empty when the name cannot be resolved or is longer than 255 bytes.
  // The name is passed unchanged. Any thread, several at once.
  virtual std::vector<IPv4> LookupIPv4(const std::string& host) = 0;
};

// The system's resolver.
HostLookup& SystemHostLookup();

// The platform's IPv4 text parser (inet_addr): dotted forms with one to four
// parts, each decimal, octal (leading 0) or hexadecimal (0x). Answers nothing
// for a text it refuses and for 255.255.255.255, whose value is the parser's
// failure value. Any thread.
std::optional<IPv4> ParseIPv4(const std::string& text);

}  // namespace cb::platform
