#include "platform/win32/Win32EventLoop.h"

#include <windows.h>

#include <map>

namespace cb::platform {
namespace {

class Win32Timer;

// Thread timers carry no user data: their ids lead back to the objects. Only
// the main thread touches the map.
std::map<UINT_PTR, Win32Timer*>& Timers() {
  static std::map<UINT_PTR, Win32Timer*> timers;
  return timers;
}

class Win32Timer final : public Timer {
 public:
  ~Win32Timer() override { Stop(); }

  void SetInterval(uint32_t milliseconds) override {
    interval_ = milliseconds;
    if (enabled_) Restart();
  }
  uint32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override {
    enabled_ = enabled;
    if (enabled_)
      Restart();
    else
      Stop();
  }
  bool Enabled() const override { return enabled_; }

  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    auto it = Timers().find(id);
    if (it != Timers().end()) it->second->Tick();
  }

 private:
  void Tick() {
    // A message box inside a tick pumps messages: the next tick waits for this one.
    if (in_tick_ || !OnTick) return;
    in_tick_ = true;
    OnTick();
    in_tick_ = false;
  }

  void Restart() {
    Stop();
    if (interval_ == 0) return;
    id_ = SetTimer(nullptr, 0, interval_, &Win32Timer::OnTimer);
    if (id_) Timers()[id_] = this;
  }

  void Stop() {
    if (!id_) return;
    KillTimer(nullptr, id_);
    Timers().erase(id_);
    id_ = 0;
  }

  uint32_t interval_ = 0;
  bool enabled_ = false;
  bool in_tick_ = false;
  UINT_PTR id_ = 0;
};

}  // namespace

Win32EventLoop::Win32EventLoop() : thread_id_(GetCurrentThreadId()) {
  // Gives the thread its message queue now, so a quit request posted before
  // Run is not lost.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

std::unique_ptr<Timer> Win32EventLoop::CreateTimer() {
  return std::make_unique<Win32Timer>();
}

void Win32EventLoop::RequestQuit() {
  // The system hands WM_QUIT out only once the messages posted before it are done.
  PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
}

int Win32EventLoop::Run() {
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) return 0;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace cb::platform
