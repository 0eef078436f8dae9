// The Linux adapters of every port, owned together, and an Env that points at
// them. The event loop is not among them: the process adds its own (Qt).
#pragma once

#include <memory>

#include "platform/Env.h"

namespace cb::platform {

class PosixEnv {
 public:
  // The registry file is RegistryFile::DefaultPath(); database connections
  // are OdbcConnection objects.
  PosixEnv();
  ~PosixEnv();
  PosixEnv(const PosixEnv&) = delete;
  PosixEnv& operator=(const PosixEnv&) = delete;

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
