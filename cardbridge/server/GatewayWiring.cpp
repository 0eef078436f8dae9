/*
 * Builds each terminal's object as a TVuvUza with no transport, so the object creates its own.
 */
#include "cardbridge/server/GatewayWiring.h"

#include "cardbridge/gateway/untVuvUza.h"

namespace cb::server {

std::unique_ptr<IVuvUza> CreateVuvUza() {
  return std::make_unique<gateway::TVuvUza>();
}

}  // namespace cb::server
