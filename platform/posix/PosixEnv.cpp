/*
 * Builds one adapter of each port, owns them for the PosixEnv's life, and fills env_ with raw
 * pointers to them plus a factory for new ODBC connections.
 */
#include "platform/posix/PosixEnv.h"

#include "platform/posix/ClockLocal.h"
#include "platform/posix/FileSystemPosix.h"
#include "platform/posix/MessageBoxesStderr.h"
#include "platform/posix/OdbcConnection.h"
#include "platform/posix/ProfileFile.h"
#include "platform/posix/ProgramFolderProc.h"
#include "platform/posix/RegistryFile.h"

namespace cb::platform {

PosixEnv::PosixEnv()
    : program_folder_(std::make_unique<ProgramFolderProc>()),
      clock_(std::make_unique<ClockLocal>()),
      files_(std::make_unique<FileSystemPosix>()),
      profile_(std::make_unique<ProfileFile>()),
      registry_(std::make_unique<RegistryFile>(RegistryFile::DefaultPath())),
      message_boxes_(std::make_unique<MessageBoxesStderr>()) {
  // env_ only borrows these, so it must not be used once the PosixEnv is gone.
  env_.program_folder = program_folder_.get();
  env_.clock = clock_.get();
  env_.files = files_.get();
  env_.profile = profile_.get();
  env_.registry = registry_.get();
  env_.message_boxes = message_boxes_.get();
  // Each call yields a fresh, unconnected OdbcConnection with the default driver and timeout.
  env_.new_db_connection = [] { return std::make_unique<OdbcConnection>(); };
}

PosixEnv::~PosixEnv() = default;

}  // namespace cb::platform
