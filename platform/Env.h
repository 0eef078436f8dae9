// The ports through which core code reaches the machine, gathered in one
// place. The process wires it once with the real adapters before any core
// code runs (platform/posix/PosixEnv.h); tests wire it with fakes.
#pragma once

#include <functional>
#include <memory>

#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/EventLoop.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"
#include "platform/Profile.h"
#include "platform/ProgramFolder.h"
#include "platform/Registry.h"

namespace cb::platform {

// Non-owning: whoever fills it keeps the ports alive while it is current.
struct Env {
  ProgramFolder* program_folder = nullptr;
  Clock* clock = nullptr;
  FileSystem* files = nullptr;
  Profile* profile = nullptr;
  Registry* registry = nullptr;
  MessageBoxes* message_boxes = nullptr;
  EventLoop* event_loop = nullptr;
  // A new, closed database connection.
  std::function<std::unique_ptr<DbConnection>()> new_db_connection;
};

// The current ports, or null before the process (or a test) has set them.
// Any thread. SetCurrentEnv is meant for start-up and for tests, while no
// other thread uses the ports.
Env* CurrentEnv() noexcept;
void SetCurrentEnv(Env* env) noexcept;

}  // namespace cb::platform
