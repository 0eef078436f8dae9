// How the gateway points a SOAP proxy at the head office: the host lookup,
// the address check, the binding itself, the connection test, and the steps
// that keep the confirmed address CurrentIP (the slot binding of every
// terminal call, and the address-refresh timer of the data module).
#pragma once

#include <functional>
#include <string>

#include "cardbridge/codec/PellanDotNetDataSet.h"

namespace cb::gateway {

// The head office's address in test mode.
extern const char* const TestAddress;  // "127.0.0.1"

// Looks the host name up (IPv4, the name passed unchanged): true with the
// first address in dotted form, or false with "". Never throws; any thread.
bool GetIPByName(const std::string& host, std::string& address);

// The address to try for the host: TestAddress in test mode, else the lookup's
// answer ("" when it fails). Throws cb::Exception "域名不能为空！" for an
// empty host name outside test mode.
std::string ResolveHeadOfficeIP(const std::string& host);

// Passes when the platform's IPv4 text parser takes the address; throws
// cb::Exception "无效的IP地址！" otherwise (also for "" and 255.255.255.255).
void CheckAddress(const std::string& address);

// "http://" + address + ":" + port + "/" + site + "/VidadArivArovare.asmx?WSDL",
// port and site inserted unchanged.
std::string WsdlUrl(const std::string& address, const std::string& port, const std::string& site);

// Points the proxy at the service (WSDLLocation, then Port, then Service) and
// logs "域名：<host> IP：<address> 站名：<site>" under "WSDLInit".
void BindProxy(TPellanDotNetDataSet& proxy, const std::string& host, const std::string& address,
               const std::string& site, const std::string& port);

// GetConnection with an empty card number on the bound proxy; the head
// office's answer. Raises the SOAP client's error when there is no answer.
bool ConnectionTest(TPellanDotNetDataSet& proxy);

// The binding steps of a terminal call (WSDLInit) on the proxy that
// `find_proxy` gives (null when the object has none of that name): takes
// CurrentIP or resolves WebHost, checks WebName and the address, binds, and
// while no address is confirmed tests the line and confirms the address on a
// true answer. True when bound; on any failure logs its message under
// "WSDLInit" and answers false. Never throws.
bool BindSlotProxy(const std::function<TPellanDotNetDataSet*()>& find_proxy);

// One tick of the address refresh (Timer1Timer) on the data module's proxy.
// Never throws; failures are logged under "TimerGetIP".
void RefreshHeadOfficeAddress(TPellanDotNetDataSet& proxy) noexcept;

}  // namespace cb::gateway
