// Termination requests from the console's control events. The system calls the
// handler on a thread of its own, which is where on_request runs.
#include <windows.h>

#include "platform/TerminationSignal.h"

namespace cb::platform {
namespace {

std::function<void()>* gOnRequest = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (gOnRequest && *gOnRequest) (*gOnRequest)();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool WatchTerminationRequests(std::function<void()> on_request) {
  // Lives as long as the process: the system may call the handler until it ends.
  static std::function<void()> stored;
  stored = std::move(on_request);
  gOnRequest = &stored;
  return SetConsoleCtrlHandler(OnControl, TRUE) != 0;
}

}  // namespace cb::platform
