/*
 * Implements the helpers the console's Win32 windows share: lookup of resources in the executable,
 * a one-time load of the common-control and rich edit libraries, one font for the process, sizing
 * and centring on the work area, a modal message loop that disables its owner, and UTF-8
 * conversion of window text. Errors either throw cb::Exception with the system's text or go to the
 * gateway's application error report.
 */
#include "cardbridge/console/win32/ConsoleWindows.h"

#include <commctrl.h>

#include "cardbridge/common/Error.h"
#include "cardbridge/gateway/ErrorReport.h"
#include "platform/win32/WinText.h"

namespace cb::console::win32 {

HINSTANCE ResourceModule() {
  return GetModuleHandleW(nullptr);
}

void LoadControlLibraries() {
  // A function-local static, so the lambda runs on the first call only; later calls just read the
  // flag.
  static const bool loaded = [] {
    INITCOMMONCONTROLSEX icc{sizeof(icc),
                             ICC_TAB_CLASSES | ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    // The rich edit window class lives in its own library, kept for the process.
    return LoadLibraryW(L"riched20.dll") != nullptr;
  }();
  (void)loaded;
}

HFONT ConsoleFont() {
  // Created once and never deleted; the negative height asks for a 12-pixel character height
  // rather than a cell height.
  static const HFONT font =
      CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体");
  return font;
}

std::wstring ResourceText(UINT id) {
  const wchar_t* text = nullptr;
  // With a length of 0 the call answers a read-only pointer into the resource.
  const int n = LoadStringW(ResourceModule(), id, reinterpret_cast<wchar_t*>(&text), 0);
  // An unknown id answers 0 and so an empty string; the resource text need not end in a
  // terminator, hence the explicit length n.
  return n > 0 && text ? std::wstring(text, static_cast<std::size_t>(n)) : std::wstring();
}

namespace {

void Centre(HWND window, int outerW, int outerH) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // For example, a work area 1920 wide from 0 and an outer width of 695 give x = (1920 - 695) / 2
  // = 612.
  const int x = work.left + (work.right - work.left - outerW) / 2;
  const int y = work.top + (work.bottom - work.top - outerH) / 2;
  SetWindowPos(window, nullptr, x, y, outerW, outerH, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void SetClientSizeCentred(HWND window, int w, int h) {
  RECT r{0, 0, w, h};
  // Grows the client rectangle by the frame of the window's current styles, with no menu, so the
  // outer size given to Centre leaves exactly w x h inside.
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  Centre(window, r.right - r.left, r.bottom - r.top);
}

void SetOuterSizeCentred(HWND window, int w, int h) {
  Centre(window, w, h);
}

void RunModal(HWND window, HWND owner, const bool& done, const std::function<bool(MSG&)>& pre) {
  // The owner is enabled again only if this call disabled it; an owner that was already disabled
  // stays so.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  MSG msg;
  while (!done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW answers 0 on WM_QUIT; the quit is posted again with its exit code so the outer
    // loop ends too.
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // A negative answer is an error; the loop stops instead of spinning.
    if (got < 0) break;
    if (pre && pre(msg)) continue;
    if (IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (ownerWasEnabled) {
    EnableWindow(owner, TRUE);
    // Activation goes back to the owner before the caller hides the modal window.
    SetActiveWindow(owner);
  }
}

void ThrowLastError() {
  throw cb::Exception(platform::win32::ErrorText(GetLastError()));
}

void ReportError(const char* message) noexcept {
  cb::gateway::ShowApplicationError(message ? message : "");
}

std::string WindowTextUtf8(HWND window) {
  const int n = GetWindowTextLengthW(window);
  // Room for the terminator; the text is then cut to the count GetWindowTextW reports copied,
  // which can be shorter.
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return platform::win32::Narrow(text);
}

void SetWindowTextUtf8(HWND window, const std::string& utf8) {
  SetWindowTextW(window, platform::win32::Widen(utf8).c_str());
}

}  // namespace cb::console::win32
