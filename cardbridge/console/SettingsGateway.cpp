/*
 * Forwards each SettingsActions call to the gateway's routine or running setting of the same name.
 * The two proxy calls pass this object's own HTTPRIO1, so BindProxy has to run before
 * TestConnection for the test to reach the edited host.
 */
#include "cardbridge/console/SettingsGateway.h"

#include "cardbridge/gateway/HeadOfficeBinding.h"
#include "cardbridge/gateway/untGLOBAL.h"

namespace cb::console {

std::string GatewaySettingsActions::ReadWriteIni(const std::string& file,
                                                 const std::string& section, const std::string& key,
                                                 const std::string& value,
                                                 const std::string& mode) {
  return gateway::ReadWriteIni(file, section, key, value, mode);
}

void GatewaySettingsActions::SetWebHost(const std::string& value) {
  gateway::WebHost.Set(value);
}
void GatewaySettingsActions::SetWebName(const std::string& value) {
  gateway::WebName.Set(value);
}
void GatewaySettingsActions::SetWebPort(const std::string& value) {
  gateway::WebPort.Set(value);
}
bool GatewaySettingsActions::TestMode() const {
  // TestMode is read with an atomic load on each call, so a change made elsewhere shows at the
  // next apply.
  return gateway::TestMode.load();
}
std::string GatewaySettingsActions::TestAddress() const {
  return gateway::TestAddress;
}

bool GatewaySettingsActions::GetIPByName(const std::string& host, std::string& address) {
  return gateway::GetIPByName(host, address);
}

void GatewaySettingsActions::CheckAddress(const std::string& address) {
  gateway::CheckAddress(address);
}

void GatewaySettingsActions::BindProxy(const std::string& host, const std::string& address,
                                       const std::string& webName, const std::string& webPort) {
  // The proxy is this object's member, so each showing of the dialog starts with an unbound proxy.
  gateway::BindProxy(HTTPRIO1, host, address, webName, webPort);
}

bool GatewaySettingsActions::TestConnection() {
  return gateway::ConnectionTest(HTTPRIO1);
}

// SetVuvUzaLogic calls this only after a successful connection test.
void GatewaySettingsActions::SetCurrentIP(const std::string& address) {
  gateway::CurrentIP.Set(address);
}

}  // namespace cb::console
