// What the program needs of the card service gateway, in one place: the data
// module, the VuvUza object, the test-mode switch and the registry.
#pragma once

#include <memory>

#include "cardbridge/gateway/IVuvUza.h"
#include "cardbridge/server/Registration.h"

namespace cb::server {

// Creates the configuration data module on the main thread; its create handler
// reads the settings, checks the branch database and, when the check fails,
// shows the reason and posts a quit request. Never throws: an error that the
// handler does not catch goes to the application's error report.
void CreateDataModule();

// Makes the VuvUza object of one terminal. Runs on that object's own worker
// thread; an exception fails the creation with its message.
std::unique_ptr<IVuvUza> CreateVuvUza();

// Switches the gateway's test mode (written once, before any object exists).
void SetGatewayTestMode(bool on);

// The registry that registration writes into.
std::unique_ptr<RegistryKeys> OpenClassRegistry();

}  // namespace cb::server
