// What the settings dialog does, apart from drawing: it fills its edits from
// "VuvUza.ini", saves them, and applies and tests them against the head office.
// It reaches the gateway only through SettingsActions.
#pragma once

#include <string>

namespace cb::console {

// The ini file, section and keys that the dialog edits.
inline constexpr char kSettingsFile[] = "VuvUza.ini";
inline constexpr char kSettingsSection[] = "VuvUza";

// The three edits of the dialog.
struct SettingsEdits {
  std::string host;
  std::string webName;
  std::string webPort;
  bool operator==(const SettingsEdits&) const = default;
};

// What the dialog needs from the gateway. One object serves one dialog: it owns
// the dialog's own SOAP proxy, unbound when the dialog opens. Main thread only.
class SettingsActions {
 public:
  virtual ~SettingsActions() = default;
  // The gateway's ini routine: reads (mode "R", `value` is the default) or writes
  // (mode "W") one key of `file` in the program folder; answers the text. Never
  // throws.
  virtual std::string ReadWriteIni(const std::string& file, const std::string& section,
                                   const std::string& key, const std::string& value,
                                   const std::string& mode) = 0;
  // The running settings that every later binding uses.
  virtual void SetWebHost(const std::string& value) = 0;
  virtual void SetWebName(const std::string& value) = 0;
  virtual void SetWebPort(const std::string& value) = 0;
  // Test mode and its fixed head-office address.
  virtual bool TestMode() const = 0;
  virtual std::string TestAddress() const = 0;
  // Looks `host` up: true with its first IPv4 address in dotted form, or false
  // with an empty address. Never throws.
  virtual bool GetIPByName(const std::string& host, std::string& address) = 0;
  // The address check: throws cb::Exception("无效的IP地址！") for an address that
  // is no dotted IPv4 address.
  virtual void CheckAddress(const std::string& address) = 0;
  // Points the dialog's proxy at the head office service and logs the binding
  // under "WSDLInit"; throws cb::Exception when the binding fails.
  virtual void BindProxy(const std::string& host, const std::string& address,
                         const std::string& webName, const std::string& webPort) = 0;
  // The connection test on the dialog's proxy: the head office's answer; throws
  // cb::Exception with the SOAP client's message when the call fails.
  virtual bool TestConnection() = 0;
  // Makes `address` the confirmed head-office address of every later call.
  virtual void SetCurrentIP(const std::string& address) = 0;
};

class SetVuvUzaLogic {
 public:
  explicit SetVuvUzaLogic(SettingsActions& actions) : actions_(actions) {}

  // The edits as "VuvUza.ini" holds them ("80" for a missing port).
  SettingsEdits FormShow();
  // Saves the edits as they are and makes them the running values.
  void btnOkClick(const SettingsEdits& edits);
  // Checks the edits, finds the head-office address, binds the dialog's proxy and
  // saves the edits. Answers false on the first failure, with its message in
  // `reason`; what was done before the failure stays done.
  bool ApplySettings(const SettingsEdits& edits, std::string& reason);
  // Applies the edits and, when that succeeds, tests the connection; a successful
  // test makes the found address the confirmed one. Answers the text to show the
  // operator (every outcome is shown).
  std::string btnTestClick(const SettingsEdits& edits);

  // The address that the last ApplySettings found; empty before the first.
  const std::string& ResolvedIP() const { return resolvedIP_; }

 private:
  void Save(const SettingsEdits& edits);

  SettingsActions& actions_;
  std::string resolvedIP_;
};

}  // namespace cb::console
