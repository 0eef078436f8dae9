// Port: the main thread's event loop, its timers and the quit request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace cb::platform {

// A repeating timer of the main thread's event loop. Created disabled with
// interval 0. All members are for the main thread only.
class Timer {
 public:
  virtual ~Timer() = default;

  // The period in milliseconds. Changing it restarts a running timer.
  virtual void SetInterval(uint32_t milliseconds) = 0;
  virtual uint32_t Interval() const = 0;

  // While enabled with an interval above 0 the timer calls OnTick every
  // interval on the main thread; an interval of 0 never ticks. Disabling stops
  // further ticks.
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;

  // The tick handler; empty means nothing is called. A tick is never entered
  // while the previous one still runs.
  std::function<void()> OnTick;
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // A new timer bound to this loop, disabled, interval 0. Main thread only.
  virtual std::unique_ptr<Timer> CreateTimer() = 0;

  // Posts a quit request: the loop ends once it handles the request (work
  // already queued before it still runs). Any thread; never throws.
  virtual void RequestQuit() = 0;
};

}  // namespace cb::platform
