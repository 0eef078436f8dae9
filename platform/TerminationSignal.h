// Port: the system's request that the process end (the session ends, the
// service manager stops it, Ctrl+C), delivered to the main thread's event loop.
#pragma once

namespace cb::platform {

// Starts catching the requests to end and returns a descriptor that becomes
// readable when one arrives (the POSIX adapter catches SIGTERM, SIGINT and
// SIGHUP). Call once, from the main thread; -1
// when it cannot be set up. The descriptor stays open for the process's life.
int WatchTerminationRequests();

}  // namespace cb::platform
