// Shows one of the console's Win32 windows on demand, for screenshots and by
// hand:
//   console_win32_host settings <folder>   the settings dialog over <folder>\VuvUza.ini
//   console_win32_host viewer <appPath> [--demo]
//                                          the log viewer; --demo lists the logs, shows
//                                          the first, selects a word and presses Ctrl+F
//   console_win32_host picker [--select <folder>]
//                                          the folder picker, opened down to <folder>
//   console_win32_host tray [--menu]       the hidden main form with its icon; --menu
//                                          opens the icon's menu as a right click does
// Every mode ends by itself after --timeout seconds (default 120), so that it
// never holds up a script that has no display or forgets it.
// windows.h first: the other system headers need its types.
// clang-format off
#include <windows.h>
#include <richedit.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "cardbridge/console/SettingsLogic.h"
#include "cardbridge/console/win32/ConsoleResources.h"
#include "cardbridge/console/win32/untGetDirDialog.h"
#include "cardbridge/console/win32/untSetVuvUza.h"
#include "cardbridge/console/win32/untShowInfo.h"
#include "cardbridge/server/win32/untMainWin32.h"
#include "console/win32/WindowScript.h"
#include "platform/win32/Win32Adapters.h"

namespace {

using namespace cb::testing_win32;

// The settings over an ini file in one folder; the head office always answers.
class HostSettingsActions : public cb::console::SettingsActions {
 public:
  explicit HostSettingsActions(std::string folder) : folder_(std::move(folder)) {}
  std::string ReadWriteIni(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& value,
                           const std::string& mode) override {
    if (mode == "W") profile_.WriteString(folder_ + file, section, key, value);
    return profile_.ReadString(folder_ + file, section, key, mode == "W" ? "" : value);
  }
  void SetWebHost(const std::string&) override {}
  void SetWebName(const std::string&) override {}
  void SetWebPort(const std::string&) override {}
  bool TestMode() const override { return true; }
  std::string TestAddress() const override { return "127.0.0.1"; }
  bool GetIPByName(const std::string&, std::string& address) override {
    address = "127.0.0.1";
    return true;
  }
  void CheckAddress(const std::string&) override {}
  void BindProxy(const std::string&, const std::string&, const std::string&,
                 const std::string&) override {}
  bool TestConnection() override { return true; }
  void SetCurrentIP(const std::string&) override {}

 private:
  std::string folder_;
  cb::platform::Win32Profile profile_;
};

void Watchdog(int seconds) {
  std::thread([seconds] {
    Sleep(static_cast<DWORD>(seconds) * 1000);
    std::fprintf(stderr, "console_win32_host: timed out after %d s\n", seconds);
    ExitProcess(3);
  }).detach();
}

// Lists the logs, shows the first one, selects its first "读卡" and presses
// Ctrl+F, as an operator would.
void ViewerDemo(WindowScript& script) {
  static HWND viewer = nullptr;
  script
      .Then([] {
        viewer = FindThreadWindow(L"查看信息", L"#32770");
        if (!viewer) return false;
        Click(GetDlgItem(viewer, IDC_BTNFINDERRORLOG));
        return true;
      })
      .Then([] {
        HWND list = GetDlgItem(viewer, IDC_LISBERRORLOG);
        if (SendMessageW(list, LB_GETCOUNT, 0, 0) <= 0) return false;
        SendMessageW(list, LB_SETCURSEL, 0, 0);
        SendMessageW(viewer, WM_COMMAND, MAKEWPARAM(IDC_LISBERRORLOG, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
        return true;
      })
      .Then([] {
        HWND edit = GetDlgItem(viewer, IDC_REDTERRORLOG);
        if (GetWindowTextLengthW(edit) == 0) return false;
        FINDTEXTEXW ft{{0, -1}, L"读卡", {0, 0}};
        if (SendMessageW(edit, EM_FINDTEXTEXW, FR_DOWN, reinterpret_cast<LPARAM>(&ft)) >= 0) {
          SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&ft.chrgText));
        }
        // Ctrl stays held until the viewer's loop has seen the key.
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
        PostMessageW(edit, WM_KEYDOWN, 'F', 0);
        PostMessageW(viewer, WM_NULL, 0, 0);
        return true;
      })
      .Then([] {
        // The find dialog is open: Ctrl comes up.
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
        return true;
      });
}

// A right click on the icon, as the notification area reports it.
void CALLBACK OpenTrayMenu(HWND h, UINT, UINT_PTR id, DWORD) {
  KillTimer(h, id);
  PostMessageW(h, cb::server::TfrmMainWin32::kTrayMessage, 1, WM_RBUTTONUP);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  int timeout = 120;
  bool demo = false, menu = false;
  std::string select;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--timeout" && i + 1 < argc) timeout = std::atoi(argv[++i]);
    if (a == "--demo") demo = true;
    if (a == "--menu") menu = true;
    if (a == "--select" && i + 1 < argc) select = argv[++i];
  }
  Watchdog(timeout);
  if (mode == "settings" && argc > 2) {
    HostSettingsActions actions(argv[2]);
    std::printf("result %d\n", ShowSettingsModal(actions));
    return 0;
  }
  if (mode == "viewer" && argc > 2) {
    WindowScript script{std::chrono::seconds(timeout)};
    if (demo) {
      ViewerDemo(script);
      script.Start();
    }
    ShowLogViewerModal(argv[2]);
    return 0;
  }
  if (mode == "picker") {
    TfrmGetDirDialog* picker = TfrmGetDirDialog::Instance();
    WindowScript script{std::chrono::seconds(timeout)};
    if (!select.empty()) {
      script.Then([&] {
        HWND w = FindThreadWindow(L"选择", L"#32770");
        return w && SelectInTree(GetDlgItem(w, IDC_DIRDIRTREE), std::filesystem::path(select));
      });
      script.Start();
    }
    const bool ok = picker->ShowModal(nullptr);
    std::printf("%s %s\n", ok ? "ok" : "cancel", picker->SelectedDir().c_str());
    return 0;
  }
  if (mode == "tray") {
    cb::server::TfrmMainWin32 form([] { ExitProcess(0); }, [] { ExitProcess(0); });
    if (menu) {
      SetTimer(form.Handle(), 1, 1500, &OpenTrayMenu);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return 0;
  }
  std::fprintf(stderr, "usage: console_win32_host settings|viewer|picker|tray ...\n");
  return 2;
}
