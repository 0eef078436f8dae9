/*
 * Tests SetVuvUzaLogic, the settings dialog's logic, against FakeSettingsActions. The fake records
 * ini writes under "file|section|key" strings, the running values with "(unset)" until they are
 * set, the binding, the number of tests and the confirmed address. FormShow reads the file, and OK
 * saves and sets running values with no checks. ApplySettings checks, resolves and binds before
 * anything is written, and the Test button applies the edits first and then tests the connection.
 */
#include <gtest/gtest.h>

#include "cardbridge/console/SettingsLogic.h"
#include "fakes/FakeSettingsActions.h"

namespace {

using cb::console::SettingsEdits;
using cb::console::SetVuvUzaLogic;
using cb::fakes::FakeSettingsActions;

// Keys in the fake's ini map take the form file|section|key.
const std::string kHost = "VuvUza.ini|VuvUza|Host";
const std::string kName = "VuvUza.ini|VuvUza|WebName";
const std::string kPort = "VuvUza.ini|VuvUza|WebPort";

TEST(SetVuvUza, FormShowReadsTheFileWithPort80AsDefault) {
  FakeSettingsActions actions;
  actions.ini[kHost] = "ho.example";
  SetVuvUzaLogic logic(actions);
  // A missing WebName shows as empty, and a missing port as 80.
  EXPECT_EQ(logic.FormShow(), (SettingsEdits{"ho.example", "", "80"}));
  EXPECT_EQ(actions.webPort, "(unset)");  // the running value is not touched
}

TEST(SetVuvUza, OkSavesWhateverTheEditsHoldAndSetsRunningValuesFromTheFile) {
  FakeSettingsActions actions;
  SetVuvUzaLogic logic(actions);
  // No check runs on OK: an empty host and a port that is no number are saved and become the
  // running values.
  logic.btnOkClick({"", "", "x y"});
  EXPECT_EQ(actions.ini[kHost], "");
  EXPECT_EQ(actions.ini[kPort], "x y");
  EXPECT_EQ(actions.webHost, "");
  EXPECT_EQ(actions.webPort, "x y");
  EXPECT_EQ(actions.tests, 0);

  // A file that cannot be written: the running values become what it holds.
  actions.readOnly = true;
  logic.btnOkClick({"new.host", "site", "8080"});
  // The writes fail, so the running values are read back as the file holds them: the values saved
  // by the first OK, not the new edits.
  EXPECT_EQ(actions.webHost, "");
  EXPECT_EQ(actions.webName, "");
}

TEST(SetVuvUza, ApplyFailsAtTheFirstBrokenStepAndKeepsWhatWasDone) {
  const struct {
    const char* label;
    SettingsEdits edits;
    bool testMode, bindFails;
    const char* reason;
    const char* resolved;
  } cases[] = {
      {"empty host", {"", "site", "80"}, false, false, "域名不能为空！", ""},
      {"empty site", {"ho.example", "", "80"}, false, false, "站名不能为空！", "10.1.2.3"},
      {"lookup fails", {"nowhere", "site", "80"}, false, false, "无效的IP地址！", ""},
      {"binding fails", {"ho.example", "site", "80"}, false, true, "binding failed", "10.1.2.3"},
  };
  for (const auto& c : cases) {
    FakeSettingsActions actions;
    actions.testMode = c.testMode;
    actions.bindFails = c.bindFails;
    SetVuvUzaLogic logic(actions);
    std::string reason;
    EXPECT_FALSE(logic.ApplySettings(c.edits, reason)) << c.label;
    EXPECT_EQ(reason, c.reason) << c.label;
    EXPECT_EQ(logic.ResolvedIP(), c.resolved) << c.label;
    EXPECT_TRUE(actions.ini.empty()) << c.label;
    EXPECT_EQ(actions.webHost, "(unset)") << c.label;
    EXPECT_EQ(actions.tests, 0) << c.label;
    EXPECT_EQ(actions.currentIP, "") << c.label;
  }
}

TEST(SetVuvUza, TestModeTakesTheTestAddressAndAllowsAnEmptyHost) {
  FakeSettingsActions actions;
  actions.testMode = true;
  SetVuvUzaLogic logic(actions);
  std::string reason;
  EXPECT_TRUE(logic.ApplySettings({"", "site", "81"}, reason));
  // The fake records the binding as host, address, site and port joined by '|', here with an empty
  // host.
  EXPECT_EQ(actions.bound, "|127.0.0.1|site|81");
  EXPECT_EQ(actions.ini[kName], "site");
  EXPECT_EQ(actions.webName, "site");
  // Applying alone neither tests nor confirms the address.
  EXPECT_EQ(actions.tests, 0);
  EXPECT_EQ(actions.currentIP, "");
}

TEST(SetVuvUza, TestShowsEveryOutcomeAndConfirmsTheAddressOnlyOnSuccess) {
  const struct {
    const char* label;
    SettingsEdits edits;
    bool answer;
    const char* soapError;
    const char* message;
    int tests;
    const char* currentIP;
  } cases[] = {
      {"success", {"ho.example", "site", "80"}, true, "", "WebService连接测试成功", 1, "10.1.2.3"},
      {"answer false", {"ho.example", "site", "80"}, false, "", "WebService连接测试失败", 1, ""},
      {"soap error",
       {"ho.example", "site", "80"},
       true,
       "Connection refused",
       "Connection refused",
       1,
       ""},
      {"apply fails", {"nowhere", "site", "80"}, true, "", "无效的IP地址！", 0, ""},
  };
  for (const auto& c : cases) {
    FakeSettingsActions actions;
    actions.headOfficeAnswer = c.answer;
    actions.soapError = c.soapError;
    SetVuvUzaLogic logic(actions);
    EXPECT_EQ(logic.btnTestClick(c.edits), c.message) << c.label;
    EXPECT_EQ(actions.tests, c.tests) << c.label;
    EXPECT_EQ(actions.currentIP, c.currentIP) << c.label;
    // Once applied, the new values stay saved and in force whatever the test said; a failed apply
    // makes no test.
    if (c.tests == 1) {  // applied: saved and in force whatever the test said
      EXPECT_EQ(actions.ini[kHost], "ho.example") << c.label;
      EXPECT_EQ(actions.webHost, "ho.example") << c.label;
    }
  }
}

}  // namespace
