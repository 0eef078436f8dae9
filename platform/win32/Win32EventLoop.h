// The EventLoop port over the Windows message loop of the thread that creates
// it: thread timers (SetTimer) and a quit request posted to that thread.
#pragma once

#include <memory>

#include "platform/EventLoop.h"

namespace cb::platform {

class Win32EventLoop : public EventLoop {
 public:
  // Binds the loop to the calling thread, which must be the one that calls Run.
  Win32EventLoop();

  std::unique_ptr<Timer> CreateTimer() override;
  void RequestQuit() override;

  // Gets and dispatches the thread's messages (timers, windows, dialogs) until a
  // quit request arrives; returns its exit code (0). Main thread only.
  int Run();

 private:
  unsigned long thread_id_;
};

}  // namespace cb::platform
