// What the SOAP tests share: the head office's interface registration and a
// simulator started on a free loopback port.
#pragma once

#include <string>

#include "cardbridge/soap/HTTPRIO.h"
#include "tools/headoffice/HeadOfficeSimulator.h"

namespace cb::testing {

inline soap::SoapInterface HeadOfficeInterface() {
  const std::string ns(headoffice::kServiceNamespace);
  return {ns, ns + "%operationName%"};
}

// Points a client at the simulator as the gateway does: location, then port
// and service.
inline void Bind(soap::THTTPRIO& rio, const headoffice::Simulator& sim) {
  rio.SetWSDLLocation(sim.WsdlUrl());
  rio.SetPort("VidadArivArovareSoap");
  rio.SetService("VidadArivArovare");
}

}  // namespace cb::testing
