#include "cardbridge/console/SettingsLogic.h"

#include <exception>

#include "cardbridge/common/Error.h"

namespace cb::console {

SettingsEdits SetVuvUzaLogic::FormShow() {
  SettingsEdits e;
  e.host = actions_.ReadWriteIni(kSettingsFile, kSettingsSection, "Host", "", "R");
  e.webName = actions_.ReadWriteIni(kSettingsFile, kSettingsSection, "WebName", "", "R");
  e.webPort = actions_.ReadWriteIni(kSettingsFile, kSettingsSection, "WebPort", "80", "R");
  return e;
}

void SetVuvUzaLogic::Save(const SettingsEdits& edits) {
  // Each running value becomes what the ini routine answers, which is what the
  // file holds even when writing failed.
  actions_.SetWebHost(
      actions_.ReadWriteIni(kSettingsFile, kSettingsSection, "Host", edits.host, "W"));
  actions_.SetWebName(
      actions_.ReadWriteIni(kSettingsFile, kSettingsSection, "WebName", edits.webName, "W"));
  actions_.SetWebPort(
      actions_.ReadWriteIni(kSettingsFile, kSettingsSection, "WebPort", edits.webPort, "W"));
}

void SetVuvUzaLogic::btnOkClick(const SettingsEdits& edits) {
  Save(edits);
}

bool SetVuvUzaLogic::ApplySettings(const SettingsEdits& edits, std::string& reason) {
  try {
    if (edits.host.empty() && !actions_.TestMode()) throw Exception("域名不能为空！");
    if (actions_.TestMode()) {
      resolvedIP_ = actions_.TestAddress();
    } else {
      std::string address;
      actions_.GetIPByName(edits.host, address);  // a failed lookup leaves it empty
      resolvedIP_ = address;
    }
    if (edits.webName.empty()) throw Exception("站名不能为空！");
    actions_.CheckAddress(resolvedIP_);
    actions_.BindProxy(edits.host, resolvedIP_, edits.webName, edits.webPort);
    Save(edits);
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason.clear();
  }
  return false;
}

std::string SetVuvUzaLogic::btnTestClick(const SettingsEdits& edits) {
  // A failed apply is shown, and no test is made: the proxy would not be bound to
  // what the edits say.
  std::string reason;
  if (!ApplySettings(edits, reason)) return reason;
  try {
    if (!actions_.TestConnection()) throw Exception("WebService连接测试失败");
    if (!resolvedIP_.empty()) actions_.SetCurrentIP(resolvedIP_);
    return "WebService连接测试成功";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace cb::console
