#include "cardbridge/server/win32/HiddenWindowWin32.h"

#include "cardbridge/common/Error.h"
#include "platform/win32/WinText.h"

namespace cb::server {

HiddenWindowWin32::HiddenWindowWin32(const std::string& caption, std::function<void()> endSession)
    : endSession_(std::move(endSession)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &HiddenWindowWin32::WindowProc;
  cls.hInstance = instance;
  cls.lpszClassName = kHiddenWindowClass;
  // A second window of the class finds it registered already.
  if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw Exception("The main window's class could not be registered");
  // Zero size, never shown; a tool window has no taskbar button.
  hwnd_ = CreateWindowExW(
      WS_EX_TOOLWINDOW, kHiddenWindowClass, platform::win32::Widen(caption).c_str(),
      WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0, nullptr, nullptr, instance, this);
  if (!hwnd_) throw Exception("The main window could not be created");
}

HiddenWindowWin32::~HiddenWindowWin32() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

LRESULT CALLBACK HiddenWindowWin32::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<HiddenWindowWin32*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_QUERYENDSESSION:
      // The program never holds the session up.
      return TRUE;
    case WM_ENDSESSION:
      // After this answer the system may stop the process at any moment: the
      // program ends here and now.
      if (wParam && self && self->endSession_) self->endSession_();
      return 0;
    case WM_NCDESTROY:
      if (self) self->hwnd_ = nullptr;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace cb::server
