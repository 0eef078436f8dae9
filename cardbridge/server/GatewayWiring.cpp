#include "cardbridge/server/GatewayWiring.h"

#include <atomic>

namespace cb::server {

namespace {

std::atomic<bool> gTestMode{false};

// Registration writes nowhere until the registry file is wired.
class NoRegistry : public RegistryKeys {
 public:
  void SetText(const std::string&, const std::string&, const std::string&) override {}
  void DeleteValue(const std::string&, const std::string&) override {}
  void DeleteKey(const std::string&) override {}
};

}  // namespace

void CreateDataModule() {}

std::unique_ptr<IVuvUza> CreateVuvUza() {
  throw ComError(E_UNEXPECTED_HR, "VuvUza is not available in this build");
}

void SetGatewayTestMode(bool on) {
  gTestMode = on;
}

std::unique_ptr<RegistryKeys> OpenClassRegistry() {
  return std::make_unique<NoRegistry>();
}

}  // namespace cb::server
