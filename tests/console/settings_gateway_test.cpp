// The settings dialog's logic on the running gateway, against the head-office
// simulator: what a test commits, what it confirms, and what it shows.
#include <gtest/gtest.h>

#include "cardbridge/console/SettingsGateway.h"
#include "cardbridge/gateway/HeadOfficeBinding.h"
#include "gateway/GatewayFixture.h"

namespace cb::console {
namespace {

using gateway::testing::GatewayFixture;

class SettingsOnGateway : public ::testing::Test, public GatewayFixture {
 protected:
  // Site and port come from the running simulator, so only the host varies between tests.
  SettingsEdits Edits(const std::string& host) const {
    return {host, sim.Site(), std::to_string(sim.Port())};
  }
  std::string Ini(const std::string& key) {
    return gateway::ReadWriteIni("VuvUza.ini", "VuvUza", key, "<none>", "R");
  }
  GatewaySettingsActions actions;
  // Declared after actions, which it is handed.
  SetVuvUzaLogic logic{actions};
};

TEST_F(SettingsOnGateway, FormShowOffersPort80WhileTheRunningPortStaysEmpty) {
  fake.files.Put("/app/VuvUza.ini", "[VuvUza]\r\nHost=hq\r\nWebName=pos\r\n");
  gateway::WebPort.Set("");
  // The file holds no WebPort, so the form offers 80, while the running port stays empty.
  EXPECT_EQ(logic.FormShow(), (SettingsEdits{"hq", "pos", "80"}));
  EXPECT_EQ(gateway::WebPort.Get(), "");
}

TEST_F(SettingsOnGateway, OkSavesWithoutLookupOrTest) {
  // An empty host and a port that is no number are saved as they are, with no lookup and no
  // request.
  logic.btnOkClick({"", "site", "x y"});
  EXPECT_EQ(Ini("Host"), "");
  EXPECT_EQ(Ini("WebPort"), "x y");
  EXPECT_EQ(gateway::WebName.Get(), "site");
  EXPECT_EQ(fake.host_lookup.Lookups(), 0);
  EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(SettingsOnGateway, SuccessfulTestConfirmsTheAddressAtOnce) {
  gateway::CurrentIP.Set("10.9.9.9");
  EXPECT_EQ(logic.btnTestClick(Edits("headoffice")), "WebService连接测试成功");
  // Success replaces the earlier address with the one the host resolved to.
  EXPECT_EQ(gateway::CurrentIP.Get(), "127.0.0.1");
  EXPECT_EQ(Ini("Host"), "headoffice");
  EXPECT_EQ(Calls("GetConnection"), 1);
}

TEST_F(SettingsOnGateway, FailedTestLeavesTheNewValuesSavedAndTheAddressAlone) {
  sim.SetConnectionAnswer(false);
  EXPECT_EQ(logic.btnTestClick(Edits("headoffice")), "WebService连接测试失败");
  EXPECT_EQ(Ini("WebName"), sim.Site());
  EXPECT_EQ(gateway::WebHost.Get(), "headoffice");
  // The current address stays empty after a failed test, though the new values are saved and in
  // force.
  EXPECT_EQ(gateway::CurrentIP.Get(), "");
}

TEST_F(SettingsOnGateway, UnresolvableHostShowsTheReasonAndTestsNothing) {
  EXPECT_EQ(logic.btnTestClick(Edits("nowhere")), "无效的IP地址！");
  EXPECT_TRUE(sim.Requests().empty());
  // The lookup fails first, so no request is sent and nothing is written.
  EXPECT_EQ(Ini("Host"), "<none>");
}

TEST_F(SettingsOnGateway, UnreachableHeadOfficeShowsTheClientsMessage) {
  sim.Stop();
  const std::string shown = logic.btnTestClick(Edits("headoffice"));
  // With the simulator stopped, the client's own error text is shown.
  EXPECT_NE(shown.find("Could not connect"), std::string::npos) << shown;
}

TEST_F(SettingsOnGateway, TestModePassesAnEmptyHostWithTheTestAddress) {
  gateway::TestMode = true;
  EXPECT_EQ(logic.btnTestClick(Edits("")), "WebService连接测试成功");
  EXPECT_EQ(logic.ResolvedIP(), "127.0.0.1");
  // The first log entry records the empty host beside the test address and the site.
  EXPECT_EQ(Log().front().second, "域名： IP：127.0.0.1 站名：" + sim.Site());
}

}  // namespace
}  // namespace cb::console
