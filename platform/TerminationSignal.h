// Port: the system's request that the process end (the session ends, the
// service manager stops it, Ctrl+C), handed to the process as a call.
#pragma once

#include <functional>

namespace cb::platform {

// Starts catching the requests to end; each one calls on_request on a thread
// of the adapter's own (never inside a signal handler), so on_request should
// only post the end to the main thread's loop (EventLoop::RequestQuit or a
// queued call). The POSIX adapter catches SIGTERM, SIGINT and SIGHUP; the
// Win32 adapter the console's close, Ctrl+C, log-off and shut-down events.
// Call once, from the main thread; false when it cannot be set up.
bool WatchTerminationRequests(std::function<void()> on_request);

}  // namespace cb::platform
