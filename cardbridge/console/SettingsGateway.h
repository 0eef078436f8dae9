// The settings dialog's actions on the running gateway: its INI routine and
// settings, the head-office lookup, address check and binding, and a proxy of
// the dialog's own. One object per showing of the dialog.
#pragma once

#include <string>

#include "cardbridge/codec/PellanDotNetDataSet.h"
#include "cardbridge/console/SettingsLogic.h"

namespace cb::console {

class GatewaySettingsActions final : public SettingsActions {
 public:
  std::string ReadWriteIni(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& value,
                           const std::string& mode) override;
  void SetWebHost(const std::string& value) override;
  void SetWebName(const std::string& value) override;
  void SetWebPort(const std::string& value) override;
  bool TestMode() const override;
  std::string TestAddress() const override;
  bool GetIPByName(const std::string& host, std::string& address) override;
  void CheckAddress(const std::string& address) override;
  void BindProxy(const std::string& host, const std::string& address, const std::string& webName,
                 const std::string& webPort) override;
  bool TestConnection() override;
  void SetCurrentIP(const std::string& address) override;

  // The dialog's own proxy (HTTPRIO1), unbound until BindProxy.
  TPellanDotNetDataSet HTTPRIO1;
};

}  // namespace cb::console
