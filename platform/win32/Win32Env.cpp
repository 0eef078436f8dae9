/*
 * Creates each Windows adapter once and keeps it in its own unique_ptr member. The Env returned by
 * env() only borrows raw pointers to these adapters, so that Env must not be used after its
 * Win32Env is destroyed.
 */
#include "platform/win32/Win32Env.h"

#include "platform/win32/OdbcConnectionW.h"
#include "platform/win32/Win32Adapters.h"

namespace cb::platform {

Win32Env::Win32Env()
    : program_folder_(std::make_unique<Win32ProgramFolder>()),
      clock_(std::make_unique<Win32Clock>()),
      files_(std::make_unique<Win32FileSystem>()),
      profile_(std::make_unique<Win32Profile>()),
      registry_(std::make_unique<Win32Registry>()),
      message_boxes_(std::make_unique<Win32MessageBoxes>()) {
  env_.program_folder = program_folder_.get();
  env_.clock = clock_.get();
  env_.files = files_.get();
  env_.profile = profile_.get();
  env_.registry = registry_.get();
  env_.message_boxes = message_boxes_.get();
  env_.host_lookup = &SystemHostLookup();
  // Each call of the factory makes a separate OdbcConnectionW.
  env_.new_db_connection = [] { return std::make_unique<OdbcConnectionW>(); };
}

Win32Env::~Win32Env() = default;

}  // namespace cb::platform
