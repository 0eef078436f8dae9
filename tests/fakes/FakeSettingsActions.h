// SettingsActions over an in-memory ini section and a table of host addresses;
// records what the dialog did to the gateway.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cardbridge/common/Error.h"
#include "cardbridge/console/SettingsLogic.h"

namespace cb::fakes {

class FakeSettingsActions : public console::SettingsActions {
 public:
  // Entries are keyed by file, section and key joined with "|". In mode "W" the value is stored
  // unless readOnly is set, and the answer is what the map then holds, or "" if nothing was ever
  // stored. Any other mode answers the stored value, or the passed value as a default.
  std::string ReadWriteIni(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& value,
                           const std::string& mode) override {
    const std::string k = file + "|" + section + "|" + key;
    if (mode == "W") {
      if (!readOnly) ini[k] = value;
      return ini.count(k) ? ini[k] : "";
    }
    return ini.count(k) ? ini[k] : value;
  }
  void SetWebHost(const std::string& v) override { webHost = v; }
  void SetWebName(const std::string& v) override { webName = v; }
  void SetWebPort(const std::string& v) override { webPort = v; }
  bool TestMode() const override { return testMode; }
  std::string TestAddress() const override { return "127.0.0.1"; }
  // A host missing from hosts clears address to "", and the return says whether the host was
  // found.
  bool GetIPByName(const std::string& host, std::string& address) override {
    auto it = hosts.find(host);
    address = it == hosts.end() ? "" : it->second;
    return it != hosts.end();
  }
  void CheckAddress(const std::string& address) override {
    if (address.empty() || address == "255.255.255.255") throw Exception("无效的IP地址！");
  }
  void BindProxy(const std::string& host, const std::string& address, const std::string& name,
                 const std::string& port) override {
    // A failing bind throws before bound is written, so bound keeps whatever an earlier bind
    // recorded.
    if (bindFails) throw Exception("binding failed");
    bound = host + "|" + address + "|" + name + "|" + port;
  }
  // Counts every call, including those that throw. A non-empty soapError takes precedence over
  // headOfficeAnswer.
  bool TestConnection() override {
    ++tests;
    if (!soapError.empty()) throw Exception(soapError);
    return headOfficeAnswer;
  }
  void SetCurrentIP(const std::string& address) override { currentIP = address; }

  // Ini key "VuvUza.ini|VuvUza|Host" and so on.
  std::map<std::string, std::string> ini;
  bool readOnly = false;
  std::map<std::string, std::string> hosts{{"ho.example", "10.1.2.3"}};
  bool testMode = false;
  bool bindFails = false;
  bool headOfficeAnswer = true;
  std::string soapError;
  // "(unset)" lets a test tell a setter that was never called from one called with an empty
  // string.
  std::string webHost = "(unset)", webName = "(unset)", webPort = "(unset)";
  std::string bound;
  int tests = 0;
  std::string currentIP;
};

}  // namespace cb::fakes
