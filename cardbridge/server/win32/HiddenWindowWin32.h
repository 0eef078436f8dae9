// The program's hidden top-level window: never shown, no taskbar button. It
// carries the application's title and receives what Windows sends every
// top-level window, above all the end of the session.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace cb::server {

// The class name of the window, for finding it (FindWindowW).
inline constexpr wchar_t kHiddenWindowClass[] = L"TApplicationVuvUza";

class HiddenWindowWin32 {
 public:
  // Creates the window on the calling thread, whose message loop serves it.
  // endSession runs when Windows ends the session (WM_ENDSESSION after a
  // WM_QUERYENDSESSION that the window answers with yes). Throws
  // cb::Exception when the window cannot be made.
  HiddenWindowWin32(const std::string& caption, std::function<void()> endSession);
  ~HiddenWindowWin32();
  HiddenWindowWin32(const HiddenWindowWin32&) = delete;
  HiddenWindowWin32& operator=(const HiddenWindowWin32&) = delete;

  HWND Handle() const { return hwnd_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  std::function<void()> endSession_;
  HWND hwnd_ = nullptr;
};

}  // namespace cb::server
