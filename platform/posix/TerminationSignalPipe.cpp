#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <thread>

#include "platform/TerminationSignal.h"

namespace cb::platform {

namespace {

int gWriteEnd = -1;

// Only async-signal-safe work here: one byte into the pipe.
void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(gWriteEnd, &byte, 1);
  errno = saved;
}

}  // namespace

bool WatchTerminationRequests(std::function<void()> on_request) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  gWriteEnd = fds[1];
  // A thread of its own turns the signal handler's bytes into calls; it lives
  // as long as the process, blocked in read between requests.
  std::thread([read_end = fds[0], on_request = std::move(on_request)] {
    char byte;
    for (;;) {
      const ssize_t n = read(read_end, &byte, 1);
      if (n == 1) {
        if (on_request) on_request();
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;
      }
    }
  }).detach();
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  return true;
}

}  // namespace cb::platform
