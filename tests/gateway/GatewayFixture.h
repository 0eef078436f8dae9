// A gateway under test: the fakes as its machine (program folder "/app/", a
// fixed clock, in-memory files), a host table, and the head-office simulator
// on loopback as the head office. Resets the process-wide settings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cardbridge/gateway/untGLOBAL.h"
#include "fakes/Fakes.h"
#include "gateway/GatewayTestSupport.h"
#include "tools/headoffice/HeadOfficeSimulator.h"

namespace cb::gateway::testing {

class GatewayFixture {
 public:
  GatewayFixture() {
    ResetGlobals();
    fake.program_folder.path = "/app/";
    fake.clock.Set({2026, 12, 13, 9, 30, 0, 0});
    AppPath.Set("/app/");
    sim.Start();
    fake.host_lookup.Set("headoffice", {{127, 0, 0, 1}});
    WebHost.Set("headoffice");
    WebName.Set(sim.Site());
    WebPort.Set(std::to_string(sim.Port()));
  }
  ~GatewayFixture() {
    sim.Stop();
    ResetGlobals();
  }

  // The log's lines so far, as (caption, text).
  std::vector<LogLine> Log() const { return ReadLog(fake.files, "/app/DaDivOvaErr202612.log"); }
  // How many requests of an operation reached the head office.
  int Calls(const std::string& operation) const { return CountCalls(sim, operation); }

  fakes::FakeEnv fake;
  headoffice::Simulator sim{HeadOfficeOptions()};
};

}  // namespace cb::gateway::testing
