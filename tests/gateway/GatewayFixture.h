// A gateway under test: the fakes as its machine (program folder "/app/", a
// fixed clock, in-memory files), a host table, and the head-office simulator
// on loopback as the head office. Resets the process-wide settings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cardbridge/gateway/untGLOBAL.h"
#include "fakes/Fakes.h"
#include "platform/CodePage.h"
#include "tools/headoffice/HeadOfficeSimulator.h"

namespace cb::gateway::testing {

struct LogLine {
  std::string caption;
  std::string text;
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const LogLine& l) {
  return os << "{" << l.caption << ": " << l.text << "}";
}

class GatewayFixture {
 public:
  GatewayFixture() {
    fake.program_folder.path = "/app/";
    fake.clock.Set({2026, 12, 13, 9, 30, 0, 0});
    AppPath.Set("/app/");
    sim.Start();
    fake.host_lookup.Set("headoffice", {{127, 0, 0, 1}});
    WebHost.Set("headoffice");
    WebName.Set(sim.Site());
    WebPort.Set(std::to_string(sim.Port()));
    CurrentIP.Set("");
    TestMode = false;
    CardSlot = -1;
    VipSlot = -1;
  }
  ~GatewayFixture() {
    sim.Stop();
    WebHost.Set("");
    WebName.Set("");
    WebPort.Set("");
    CurrentIP.Set("");
    TestMode = false;
    AppPath.Set("");
  }

  // The log's lines so far, as (caption, text).
  std::vector<LogLine> Log() const {
    std::vector<LogLine> out;
    const auto bytes = fake.files.Read("/app/DaDivOvaErr202612.log");
    if (!bytes) return out;
    const std::string text = platform::GbkToUtf8(*bytes);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      pos = end + 2;
      const std::string prefix = "时间:2026/12/13 09:30:00.000 ";
      const size_t label = line.find(" 描述:");
      if (line.rfind(prefix, 0) != 0 || label == std::string::npos) continue;
      out.push_back({line.substr(prefix.size(), label - prefix.size()),
                     line.substr(label + std::string(" 描述:").size())});
    }
    return out;
  }

  // How many requests of an operation reached the head office.
  int Calls(const std::string& operation) const {
    int n = 0;
    for (const auto& r : sim.Requests())
      if (r.Header("SOAPAction").find("/" + operation + "\"") != std::string::npos) ++n;
    return n;
  }

  fakes::FakeEnv fake;
  headoffice::Simulator sim;
};

}  // namespace cb::gateway::testing
