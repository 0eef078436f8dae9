#include "cardbridge/server/GatewayWiring.h"

namespace cb::server {

std::unique_ptr<IVuvUza> CreateVuvUza() {
  throw ComError(E_UNEXPECTED_HR, "VuvUza is not available in this build");
}

}  // namespace cb::server
