// Pointing proxies at the head office: lookup, address check, binding, the
// slot binding of terminal calls and the address refresh.
#include <gtest/gtest.h>

#include "cardbridge/gateway/HeadOfficeBinding.h"
#include "cardbridge/gateway/VidadArivArovare.h"
#include "cardbridge/gateway/untMainDM.h"
#include "gateway/GatewayFixture.h"
#include "platform/HostLookup.h"

namespace cb::gateway {
namespace {

using testing::GatewayFixture;
using testing::LogLine;

// TEST_F cases get their fake environment, simulator and log helpers from GatewayFixture. proxy is
// the dataset that each slot binding targets.
class Binding : public ::testing::Test, public GatewayFixture {
 protected:
  // The log text expected after a successful bind: the host, the address and the simulator's site,
  // each after its label.
  std::string BindLine(const std::string& host, const std::string& ip) const {
    return "域名：" + host + " IP：" + ip + " 站名：" + sim.Site();
  }
  // The getter always yields this fixture's proxy, so the binding's effects can be checked on it.
  bool BindSlot() {
    return BindSlotProxy([this] { return &proxy; });
  }
  TPellanDotNetDataSet proxy;
};

// Short and hex forms such as "10.1.2", "0x7f.1" and "1" are accepted. Empty text, the all-ones
// address, a fifth part, a part over 255 and surrounding junk are refused, each with exactly that
// message.
TEST(AddressCheck, FollowsThePlatformParser) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"127.0.0.1", true},  {"10.1.2", true},           {"0x7f.1", true}, {"1", true},
      {"", false},          {"255.255.255.255", false}, {"abc", false},   {"1.2.3.4.5", false},
      {"300.1.1.1", false}, {" 1.2.3.4x", false},
  };
  for (const auto& c : cases) {
    if (c.valid)
      EXPECT_NO_THROW(CheckAddress(c.text)) << c.text;
    else {
      try {
        CheckAddress(c.text);
        ADD_FAILURE() << c.text;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "无效的IP地址！");
      }
    }
  }
}

TEST(WsdlUrl, InsertsPortAndSiteUnchanged) {
  EXPECT_EQ(WsdlUrl("10.0.0.5", "8080", "pos"),
            "http://10.0.0.5:8080/pos/VidadArivArovare.asmx?WSDL");
  EXPECT_EQ(WsdlUrl("10.0.0.5", "", "my site"),
            "http://10.0.0.5:/my site/VidadArivArovare.asmx?WSDL");
}

// Swaps in the system resolver for the fake table. A failed lookup must clear address, and a
// 300-character name must fail rather than throw.
TEST(HostLookup, SystemResolverFindsLocalhost) {
  fakes::FakeEnv fake;
  fake.env.host_lookup = &platform::SystemHostLookup();
  std::string address;
  EXPECT_TRUE(GetIPByName("localhost", address));
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_FALSE(GetIPByName("no-such-host.invalid", address));
  EXPECT_EQ(address, "");
  EXPECT_FALSE(GetIPByName(std::string(300, 'a'), address));
}

// With several addresses for one host, the first in table order is the one used.
TEST_F(Binding, FirstAddressOfSeveralIsUsed) {
  fake.host_lookup.Set("multi", {{10, 0, 0, 7}, {10, 0, 0, 8}});
  std::string address;
  EXPECT_TRUE(GetIPByName("multi", address));
  EXPECT_EQ(address, "10.0.0.7");
}

// Outside test mode an empty host throws. In test mode it yields TestAddress without any lookup.
TEST_F(Binding, EmptyHostOutsideTestModeIsRefused) {
  try {
    ResolveHeadOfficeIP("");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "域名不能为空！");
  }
  TestMode = true;
  EXPECT_EQ(ResolveHeadOfficeIP(""), TestAddress);
  EXPECT_EQ(fake.host_lookup.Lookups(), 0);
}

// With no confirmed address, the first call looks up "headoffice" and makes one line test. It then
// stores the address, logs one bind line, and points the proxy at the WSDL, port and service.
TEST_F(Binding, FirstCallTestsTheLineAndConfirmsTheAddress) {
  ASSERT_TRUE(BindSlot());
  EXPECT_EQ(CurrentIP.Get(), "127.0.0.1");
  EXPECT_EQ(Calls("GetConnection"), 1);
  EXPECT_EQ(Log(), (std::vector<LogLine>{{"WSDLInit", BindLine("headoffice", "127.0.0.1")}}));
  EXPECT_EQ(proxy.WSDLLocation(), WsdlUrl("127.0.0.1", WebPort.Get(), sim.Site()));
  EXPECT_EQ(proxy.Port(), "VidadArivArovareSoap");
  EXPECT_EQ(proxy.Service(), "VidadArivArovare");
}

// A confirmed CurrentIP skips both the lookup and the line test. The log line then shows the
// emptied host.
TEST_F(Binding, ConfirmedAddressIsReusedWithoutLookupOrTest) {
  CurrentIP.Set("127.0.0.1");
  WebHost.Set("");  // an emptied host name does not stop the calls
  ASSERT_TRUE(BindSlot());
  EXPECT_EQ(fake.host_lookup.Lookups(), 0);
  EXPECT_EQ(Calls("GetConnection"), 0);
  EXPECT_EQ(Log(),
            (std::vector<LogLine>{{"WSDLInit", "域名： IP：127.0.0.1 站名：" + sim.Site()}}));
  // The bound proxy reaches the head office.
  EXPECT_TRUE(VidadArivArovareSoap(proxy).GetConnection(""));
}

// Each case empties the log file first, so Log() holds only that case's line. No failure stores an
// address or reaches the line test.
TEST_F(Binding, FailuresAnswerFalseWithTheirMessageLogged) {
  const struct {
    const char* host;
    const char* site;
    const char* message;
  } cases[] = {
      {"unknown", "VuvUza", "无效的IP地址！"},
      {"", "VuvUza", "域名不能为空！"},
      {"headoffice", "", "站名不能为空！"},
  };
  for (const auto& c : cases) {
    fake.files.Replace("/app/DaDivOvaErr202612.log", "");
    WebHost.Set(c.host);
    WebName.Set(c.site);
    EXPECT_FALSE(BindSlot()) << c.message;
    EXPECT_EQ(Log(), (std::vector<LogLine>{{"WSDLInit", c.message}}));
    EXPECT_EQ(CurrentIP.Get(), "");
  }
  EXPECT_EQ(Calls("GetConnection"), 0);
}

TEST_F(Binding, MissingProxyAnswersFalse) {
  EXPECT_FALSE(BindSlotProxy([] { return nullptr; }));
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].first, "WSDLInit");
}

// A false answer from the line test still lets the call go on but leaves CurrentIP empty. Each
// call then repeats the lookup and the test, giving 2 and 2.
TEST_F(Binding, LineTestAnsweredFalseLetsTheCallGoOnUnconfirmed) {
  sim.SetConnectionAnswer(false);
  EXPECT_TRUE(BindSlot());
  EXPECT_EQ(CurrentIP.Get(), "");
  EXPECT_TRUE(BindSlot());  // the next call looks up and tests again
  EXPECT_EQ(fake.host_lookup.Lookups(), 2);
  EXPECT_EQ(Calls("GetConnection"), 2);
}

// With the simulator stopped, the bind line is still logged first, followed by the connection
// error, and the call answers false.
TEST_F(Binding, UnreachableHeadOfficeLogsBindingAndError) {
  sim.Stop();
  EXPECT_FALSE(BindSlot());
  const std::vector<LogLine> log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], (LogLine{"WSDLInit", BindLine("headoffice", "127.0.0.1")}));
  EXPECT_EQ(log[1].first, "WSDLInit");
  EXPECT_NE(log[1].second.find("Could not connect"), std::string::npos) << log[1].second;
  EXPECT_EQ(CurrentIP.Get(), "");
}

TEST_F(Binding, TestModeBindsTheTestAddressWithAnEmptyHost) {
  TestMode = true;
  WebHost.Set("");
  EXPECT_TRUE(BindSlot());
  EXPECT_EQ(CurrentIP.Get(), "127.0.0.1");
  EXPECT_EQ(Log(),
            (std::vector<LogLine>{{"WSDLInit", "域名： IP：127.0.0.1 站名：" + sim.Site()}}));
}

// The refresh looks up the host even when an address is confirmed. A matching address then leads
// to no test and no log.
TEST_F(Binding, RefreshWithTheSameAddressDoesNothing) {
  CurrentIP.Set("127.0.0.1");
  RefreshHeadOfficeAddress(proxy);
  EXPECT_EQ(fake.host_lookup.Lookups(), 1);  // the refresh looks up at every tick
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Calls("GetConnection"), 0);
}

// A differing address that passes the line test replaces CurrentIP and is logged like a bind.
TEST_F(Binding, RefreshConfirmsANewAddressThatAnswers) {
  CurrentIP.Set("127.0.0.2");
  RefreshHeadOfficeAddress(proxy);
  EXPECT_EQ(CurrentIP.Get(), "127.0.0.1");
  EXPECT_EQ(Log(), (std::vector<LogLine>{{"WSDLInit", BindLine("headoffice", "127.0.0.1")}}));
}

// Each failure is logged under "TimerGetIP" and keeps the old address: a failed line test, an
// unknown host, then an empty host.
TEST_F(Binding, RefreshFailuresAreLoggedAndKeepTheOldAddress) {
  CurrentIP.Set("127.0.0.2");
  sim.SetConnectionAnswer(false);
  RefreshHeadOfficeAddress(proxy);
  EXPECT_EQ(Log().back(), (LogLine{"TimerGetIP", "WebService连接测试失败"}));
  EXPECT_EQ(CurrentIP.Get(), "127.0.0.2");

  WebHost.Set("unknown");
  RefreshHeadOfficeAddress(proxy);
  EXPECT_EQ(Log().back(), (LogLine{"TimerGetIP", "无效的IP地址！"}));

  WebHost.Set("");
  RefreshHeadOfficeAddress(proxy);
  EXPECT_EQ(Log().back(), (LogLine{"TimerGetIP", "域名不能为空！"}));
  EXPECT_EQ(CurrentIP.Get(), "127.0.0.2");
}

// The failed lookup gives "", which equals the empty CurrentIP, so the refresh treats the address
// as unchanged.
TEST_F(Binding, RefreshWithAFailedLookupAndNoAddressDoesNothing) {
  WebHost.Set("unknown");
  RefreshHeadOfficeAddress(proxy);  // "" equals the empty CurrentIP
  EXPECT_TRUE(Log().empty());
}

// The registry connection string and the two scripted queries let TMainDM start. It then creates
// one enabled timer. WebName and WebPort are set after construction and still take effect, so the
// tick reads the settings when it fires.
TEST_F(Binding, DataModuleTimerRefreshesThroughItsOwnProxy) {
  // A branch database that passes the start-up check.
  fake.registry.WriteValue(platform::RegRoot::LocalMachine, "\\SOFTWARE\\morvel", "Connection",
                           platform::RegValue::String("Driver=Fake"));
  const auto row = [](const char* v) {
    return platform::DbResultSet{{"vd_sys_var_value"}, {{std::string(v)}}};
  };
  // The statement must match byte for byte, because FakeDbConnection::Query looks answers up by
  // exact text.
  fake.db->answers["select vd_sys_var_value from xt_xx where lower(vd_sys_var_id)='g_branch_no'"] =
      row("001");
  fake.db->answers["select vd_sys_var_value from xt_xx where lower(vd_sys_var_id)='czk_mode'"] =
      row("2");
  TestMode = true;
  TMainDM dm;  // reads an empty host, site and port from the new "VuvUza.ini"
  ASSERT_EQ(fake.event_loop.timers.size(), 1u);
  ASSERT_TRUE(dm.Timer1->Enabled());
  WebName.Set(sim.Site());
  WebPort.Set(std::to_string(sim.Port()));

  fake.event_loop.timers[0]->Fire();  // test mode: the test address, no host name needed
  EXPECT_EQ(CurrentIP.Get(), TestAddress);
  EXPECT_EQ(fake.host_lookup.Lookups(), 0);
  EXPECT_EQ(Calls("GetConnection"), 1);
  EXPECT_EQ(dm.HTTPRIO1->WSDLLocation(), WsdlUrl(TestAddress, WebPort.Get(), sim.Site()));
  EXPECT_EQ(Log(),
            (std::vector<LogLine>{{"WSDLInit", "域名： IP：127.0.0.1 站名：" + sim.Site()}}));

  // The address now equals CurrentIP, so this tick makes no line test and adds no log line.
  fake.event_loop.timers[0]->Fire();  // the same address again: nothing at all
  EXPECT_EQ(Calls("GetConnection"), 1);
  EXPECT_EQ(Log().size(), 1u);
}

}  // namespace
}  // namespace cb::gateway
