// The event-loop port on Qt: timers are QTimers of the main thread, a quit
// request is posted to the application's loop.
#pragma once

#include "platform/EventLoop.h"

namespace cb::server {

class QtEventLoop : public platform::EventLoop {
 public:
  std::unique_ptr<platform::Timer> CreateTimer() override;
  // Posted, so a request made before the loop runs ends it as soon as it starts.
  void RequestQuit() override;
};

}  // namespace cb::server
