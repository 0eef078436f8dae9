/*
 * Builds the hidden notification-area window. The constructor registers a class, creates a
 * zero-size tool window, swaps in WndProc and adds the icon. WndProc routes each message through
 * Handle, which turns the icon's right click into the popup menu and the menu's commands into the
 * three action handlers. The window answers the session's end by calling endSession and adds the
 * icon again when the taskbar restarts. The destructor removes the icon before it destroys the
 * window, then frees the menu and both icons.
 */
#include "cardbridge/server/win32/untMainWin32.h"

#include <shellapi.h>

#include <exception>

#include "cardbridge/console/SettingsGateway.h"
#include "cardbridge/console/win32/ConsoleResources.h"
#include "cardbridge/console/win32/ConsoleWindows.h"
#include "cardbridge/console/win32/untSetVuvUza.h"
#include "cardbridge/console/win32/untShowInfo.h"
#include "cardbridge/gateway/ErrorReport.h"
#include "cardbridge/gateway/untGLOBAL.h"

namespace cb::server {

namespace {

constexpr wchar_t kClassName[] = L"TfrmMain";
// The icon's id within this window; adding and deleting must both use the same hWnd and id to
// address the one icon.
constexpr UINT kIconId = 1;

void RegisterFormClass() {
  // The static's initializer registers the class once per process and never retries a failure;
  // CreateWindowExW then fails, and the constructor leaves h_ null.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = console::win32::ResourceModule();
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(IDI_CARDBRIDGE));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

TfrmMainWin32::TfrmMainWin32(std::function<void()> endProcess, std::function<void()> endSession)
    : endProcess_(std::move(endProcess)), endSession_(std::move(endSession)) {
  RegisterFormClass();
  const HINSTANCE module = console::win32::ResourceModule();
  // Both sizes come from the system metrics, so the big and small icons follow the display's
  // settings.
  icon_ =
      static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_CARDBRIDGE), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  smallIcon_ = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_CARDBRIDGE), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  menu_ = LoadMenuW(module, MAKEINTRESOURCEW(IDM_TRAY));
  // The tray menu is the resource menu's first submenu; without the resource popup_ stays null and
  // ShowPopupMenu does nothing.
  popup_ = menu_ ? GetSubMenu(menu_, 0) : nullptr;
  // Zero when registration fails; Handle guards against that, since a zero id would otherwise
  // match the WM_NULL posted after the menu.
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  // A top-level window (so that it hears the taskbar's restart), of zero size,
  // a tool window (no taskbar button) and never shown.
  h_ = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"VuvUza服务端", WS_POPUP, 0, 0, 0, 0, nullptr,
                       nullptr, module, nullptr);
  // Without a window there is no icon and no message handling; the destructor then frees only the
  // menu and the icons.
  if (!h_) return;
  // USERDATA is set before the procedure is swapped, so the first message WndProc sees already
  // finds the object; messages sent during CreateWindowExW went to DefWindowProcW.
  SetWindowLongPtrW(h_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(h_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TfrmMainWin32::WndProc));
  FormCreate();
  AddTrayIcon();
}

TfrmMainWin32::~TfrmMainWin32() {
  if (h_) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = h_;
    nid.uID = kIconId;
    // The icon is deleted while its window still exists, addressed by the same hWnd and id as in
    // AddTrayIcon.
    Shell_NotifyIconW(NIM_DELETE, &nid);
    // Clearing USERDATA first makes the messages of DestroyWindow fall through to DefWindowProcW
    // instead of reaching an object being destroyed.
    SetWindowLongPtrW(h_, GWLP_USERDATA, 0);
    DestroyWindow(h_);
  }
  if (menu_) DestroyMenu(menu_);
  if (icon_) DestroyIcon(icon_);
  if (smallIcon_) DestroyIcon(smallIcon_);
}

void TfrmMainWin32::FormCreate() {
  SendMessageW(h_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(h_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

void TfrmMainWin32::AddTrayIcon() {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = h_;
  nid.uID = kIconId;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = kTrayMessage;
  nid.hIcon = smallIcon_;
  lstrcpynW(nid.szTip, L"霁禾数据传输服务器", static_cast<int>(std::size(nid.szTip)));
  // The result is not checked; when the taskbar is missing, its TaskbarCreated message later adds
  // the icon again.
  Shell_NotifyIconW(NIM_ADD, &nid);
}

LRESULT CALLBACK TfrmMainWin32::WndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<TfrmMainWin32*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  // A handler's exception stays inside Guarded, with 0 as its fallback answer, so none unwinds
  // through Windows' call.
  return self ? console::win32::Guarded([&] { return self->Handle(msg, wp, lp); }, LRESULT{0})
              : DefWindowProcW(h, msg, wp, lp);
}

LRESULT TfrmMainWin32::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
    // The taskbar restarted and has forgotten every icon.
    AddTrayIcon();
    return 0;
  }
  switch (msg) {
    case kTrayMessage:
      // With no notify-icon version set, lp's low word carries the mouse message; only the right
      // button's release opens the menu.
      if (LOWORD(lp) == WM_RBUTTONUP) ShowPopupMenu();
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case ID_ATVUVUZASET:
          atVuvUzaSetExecute();
          return 0;
        case ID_ATVWLOG:
          atVwLogExecute();
          return 0;
        case ID_ATCLOSE:
          atCloseExecute();
          return 0;
      }
      // Unknown command ids fall through to DefWindowProcW.
      break;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // wp is nonzero only when the session really ends; Win32ServerProcess's endSession exits the
      // process and does not return.
      if (wp && endSession_) endSession_();
      return 0;
    case WM_CLOSE:
      // The window is never shown; nothing closes it but the program's end.
      return 0;
  }
  return DefWindowProcW(h_, msg, wp, lp);
}

void TfrmMainWin32::ShowPopupMenu() {
  if (!popup_) return;
  POINT p;
  GetCursorPos(&p);
  // The menu closes when the operator clicks elsewhere only while the window
  // that owns it is the foreground one.
  SetForegroundWindow(h_);
  TrackPopupMenuEx(popup_, TPM_RIGHTBUTTON | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, p.x, p.y, h_,
                   nullptr);
  // The posted message gives the window a message to process after the menu, so the next click on
  // the icon opens the menu again.
  PostMessageW(h_, WM_NULL, 0, 0);
}

// Each showing gets a dialog of its own, destroyed when it closes; an error of
// its creation or showing goes to the application's error report.
void TfrmMainWin32::atVuvUzaSetExecute() {
  try {
    console::GatewaySettingsActions actions;  // owns the dialog's own proxy
    ShowSettingsModal(actions);
  } catch (const std::exception& e) {
    gateway::ShowApplicationError(e.what());
  }
}

void TfrmMainWin32::atVwLogExecute() {
  try {
    ShowLogViewerModal(gateway::AppPath.Get());
  } catch (const std::exception& e) {
    gateway::ShowApplicationError(e.what());
  }
}

void TfrmMainWin32::atCloseExecute() {
  // Win32ServerProcess passes PostQuitMessage(0), so the message loop ends and the process unwinds
  // through its destructors.
  if (endProcess_) endProcess_();
}

}  // namespace cb::server
