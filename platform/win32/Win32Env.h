// The Windows adapters of every port, owned together, and an Env that points
// at them. The event loop is not among them: the process adds its own.
#pragma once

#include <memory>

#include "platform/Env.h"

namespace cb::platform {

class Win32Env {
 public:
  // The registry is the system's (Win32Registry); database connections are
  // OdbcConnectionW objects.
  Win32Env();
  ~Win32Env();
  Win32Env(const Win32Env&) = delete;
  Win32Env& operator=(const Win32Env&) = delete;

  Env& env() { return env_; }

 private:
  std::unique_ptr<ProgramFolder> program_folder_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<Profile> profile_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<MessageBoxes> message_boxes_;
  Env env_;
};

}  // namespace cb::platform
