/*
 * Resolves the head office's address, checks it, points a SOAP proxy at its WSDL, and confirms the
 * address in the shared CurrentIP only after a GetConnection test answers true. BindSlotProxy runs
 * for each terminal call and reuses CurrentIP when it is set. RefreshHeadOfficeAddress runs on
 * each timer tick: it always looks the host up again and rebinds only when the answer differs from
 * CurrentIP. Both catch their errors and log them instead of throwing.
 */
#include "cardbridge/gateway/HeadOfficeBinding.h"

#include <cstdio>

#include "cardbridge/common/Error.h"
#include "cardbridge/gateway/VidadArivArovare.h"
#include "cardbridge/gateway/untGLOBAL.h"
#include "platform/Env.h"
#include "platform/HostLookup.h"

namespace cb::gateway {

const char* const TestAddress = "127.0.0.1";

namespace {

constexpr char kEmptyHost[] = "域名不能为空！";
constexpr char kEmptySite[] = "站名不能为空！";
constexpr char kBadAddress[] = "无效的IP地址！";
constexpr char kTestFailed[] = "WebService连接测试失败";

}  // namespace

bool GetIPByName(const std::string& host, std::string& address) {
  // Cleared first, so every false return leaves "".
  address.clear();
  platform::Env* env = platform::CurrentEnv();
  if (env == nullptr || env->host_lookup == nullptr) return false;
  const std::vector<platform::IPv4> found = env->host_lookup->LookupIPv4(host);
  if (found.empty()) return false;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", found[0][0], found[0][1], found[0][2], found[0][3]);
  address = buf;
  return true;
}

std::string ResolveHeadOfficeIP(const std::string& host) {
  const bool test_mode = TestMode.load();
  // Test mode takes precedence: an empty host is allowed and the lookup is skipped.
  if (host.empty() && !test_mode) throw Exception(kEmptyHost);
  if (test_mode) return TestAddress;
  std::string address;
  GetIPByName(host, address);  // a failed lookup leaves "", which the address check refuses
  return address;
}

void CheckAddress(const std::string& address) {
  if (!platform::ParseIPv4(address)) throw Exception(kBadAddress);
}

std::string WsdlUrl(const std::string& address, const std::string& port, const std::string& site) {
  return "http://" + address + ":" + port + "/" + site + "/VidadArivArovare.asmx?WSDL";
}

void BindProxy(TPellanDotNetDataSet& proxy, const std::string& host, const std::string& address,
               const std::string& site, const std::string& port) {
  // The location first: setting it empties the port and service names.
  proxy.SetWSDLLocation(WsdlUrl(address, port, site));
  proxy.SetPort(ServicePortName);
  proxy.SetService(ServiceServiceName);
  WriteLog("WSDLInit", "域名：" + host + " IP：" + address + " 站名：" + site);
}

bool ConnectionTest(TPellanDotNetDataSet& proxy) {
  // The test call passes an empty card number.
  return VidadArivArovareSoap(proxy).GetConnection("");
}

bool BindSlotProxy(const std::function<TPellanDotNetDataSet*()>& find_proxy) {
  try {
    std::string address = CurrentIP.Get();
    // A failed lookup yields "", which CheckAddress below rejects.
    if (address.empty()) address = ResolveHeadOfficeIP(WebHost.Get());
    const std::string site = WebName.Get();
    if (site.empty()) throw Exception(kEmptySite);
    CheckAddress(address);
    TPellanDotNetDataSet* proxy = find_proxy ? find_proxy() : nullptr;
    // A slot without a proxy fails like any other step and is logged.
    if (proxy == nullptr) throw Exception("该槽位没有SOAP代理");
    BindProxy(*proxy, WebHost.Get(), address, site, WebPort.Get());
    // Read again: another thread may have confirmed an address meanwhile.
    if (CurrentIP.Get().empty()) {
      WriteHeldLog();  // no line waits for an exchange
      // A false answer leaves CurrentIP empty, so the next call tests the line again.
      if (ConnectionTest(*proxy) && !address.empty()) CurrentIP.Set(address);
    }
    return true;
  } catch (const std::exception& e) {
    WriteLog("WSDLInit", e.what());
    return false;
  }
}

void RefreshHeadOfficeAddress(TPellanDotNetDataSet& proxy) noexcept {
  try {
    const std::string host = WebHost.Get();
    // Unlike a terminal call, the refresh looks the host up at every tick.
    const std::string address = ResolveHeadOfficeIP(host);
    const std::string site = WebName.Get();
    if (site.empty()) throw Exception(kEmptySite);
    // An unchanged address skips rebinding and the test; this also ends the tick silently when a
    // failed lookup gives "" while CurrentIP is still empty.
    if (address == CurrentIP.Get()) return;
    CheckAddress(address);
    BindProxy(proxy, host, address, site, WebPort.Get());
    // Throwing here keeps CurrentIP unchanged after a failed test.
    if (!ConnectionTest(proxy)) throw Exception(kTestFailed);
    if (!address.empty()) CurrentIP.Set(address);
  } catch (const std::exception& e) {
    WriteLog("TimerGetIP", e.what());
  }
}

}  // namespace cb::gateway
