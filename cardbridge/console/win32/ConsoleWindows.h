// What the console's Win32 windows share: their font, their resources' module,
// exact pixel sizes and a modal message loop. Main thread only.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

namespace cb::console::win32 {

// The module that holds the console's resources: the executable.
HINSTANCE ResourceModule();

// Loads the common controls and the rich edit library once.
void LoadControlLibraries();

// "宋体" 12 pixels high in the GB2312 character set; one font for the process.
HFONT ConsoleFont();

// A string-table text of the resources.
std::wstring ResourceText(UINT id);

// Gives `window` the client size w x h (or the outer size, frame included) and
// centres it on the screen's work area.
void SetClientSizeCentred(HWND window, int w, int h);
void SetOuterSizeCentred(HWND window, int w, int h);

// Throws cb::Exception with the system's text of the calling thread's last
// error: a window that could not be created.
[[noreturn]] void ThrowLastError();

// Shows an error in the application's error report.
void ReportError(const char* message) noexcept;

// Runs the message loop of a modal window until `done` turns true. `owner`
// (may be null) is disabled meanwhile. `pre` sees each message first and answers
// true when it has handled it; otherwise the window's dialog keys are handled.
// A quit request ends the loop and is posted again for the outer loop.
void RunModal(HWND window, HWND owner, const bool& done,
              const std::function<bool(MSG&)>& pre = nullptr);

// Runs a window's handler. An error that leaves it goes to the application's
// error report (it must not cross the system's window procedure); the window
// then answers `onError`.
template <class F, class R>
R Guarded(F&& handler, R onError) noexcept {
  try {
    return handler();
  } catch (const std::exception& e) {
    ReportError(e.what());
  } catch (...) {
    ReportError("");
  }
  return onError;
}

// Text of a window as UTF-8, and a window's text from UTF-8.
std::string WindowTextUtf8(HWND window);
void SetWindowTextUtf8(HWND window, const std::string& utf8);

}  // namespace cb::console::win32
