// The VuvUza object that the class factory hands out.
#pragma once

#include <memory>

#include "cardbridge/gateway/IVuvUza.h"

namespace cb::server {

// Makes the VuvUza object of one terminal. Runs on that object's own worker
// thread, which also destroys it; an exception fails the creation with its
// message.
std::unique_ptr<IVuvUza> CreateVuvUza();

}  // namespace cb::server
