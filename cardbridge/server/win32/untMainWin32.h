// The main form in Win32: a hidden top-level window, never shown and without a
// taskbar button, that carries the program's icon in the notification area.
// The icon's menu opens the settings dialog and the log viewer and ends the
// program. Main thread only; the thread's message loop serves it.
#pragma once

#include <windows.h>

#include <functional>

namespace cb::server {

class TfrmMainWin32 {
 public:
  // endProcess ends the process at once ("关闭"); endSession runs when Windows
  // ends the session (log-off or shutdown).
  explicit TfrmMainWin32(std::function<void()> endProcess, std::function<void()> endSession);
  ~TfrmMainWin32();
  TfrmMainWin32(const TfrmMainWin32&) = delete;
  TfrmMainWin32& operator=(const TfrmMainWin32&) = delete;

  // The hidden window, which receives the icon's and the session's messages.
  HWND Handle() const { return h_; }
  // The icon's menu: "服务器设置", "查看日志", a separator, "关闭".
  HMENU PopupMenu1() const { return popup_; }
  // The message that the icon sends its window.
  static constexpr UINT kTrayMessage = WM_APP + 1;

  // The actions' handlers.
  void atVuvUzaSetExecute();
  void atVwLogExecute();
  void atCloseExecute();

 private:
  static LRESULT CALLBACK WndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  void FormCreate();
  // Puts the icon into the notification area (again after the taskbar restarts).
  void AddTrayIcon();
  void ShowPopupMenu();

  std::function<void()> endProcess_;
  std::function<void()> endSession_;
  HWND h_ = nullptr;
  HMENU menu_ = nullptr;
  HMENU popup_ = nullptr;
  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  UINT taskbarCreated_ = 0;
};

}  // namespace cb::server
