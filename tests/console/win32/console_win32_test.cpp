// The console's Win32 windows driven through their window messages inside
// their own modal loops (WindowScript): sizes, captions, tab order, what the
// buttons do to the console logic, the log list, the GBK text and the find
// dialog, the folder picker and the hidden main form with its menu.
#include <gtest/gtest.h>

// windows.h first: the other system headers need its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
// clang-format on

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "cardbridge/console/win32/ConsoleResources.h"
#include "cardbridge/console/win32/untGetDirDialog.h"
#include "cardbridge/console/win32/untSetVuvUza.h"
#include "cardbridge/console/win32/untShowInfo.h"
#include "cardbridge/server/win32/untMainWin32.h"
#include "console/win32/WindowScript.h"
#include "fakes/FakeSettingsActions.h"
#include "platform/CodePage.h"
#include "platform/win32/WinText.h"

namespace {

namespace fs = std::filesystem;
using cb::platform::win32::Widen;
using namespace cb::testing_win32;

constexpr wchar_t kDialogClass[] = L"#32770";

// A step that waits for this thread's "提示" box, hands its text on and closes
// it with OK.
WindowScript::Step CloseMessageBox(std::function<void(std::wstring)> take) {
  return [take = std::move(take)] {
    HWND box = FindThreadWindow(L"提示", kDialogClass);
    if (!box) return false;
    take(MessageBoxText(box));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return true;
  };
}

// The ids of a dialog's controls in tab order, from `first` round to `first`.
std::vector<int> TabOrder(HWND dialog, int first) {
  std::vector<int> ids;
  HWND start = GetDlgItem(dialog, first);
  HWND w = start;
  do {
    ids.push_back(GetDlgCtrlID(w));
    w = GetNextDlgTabItem(dialog, w, FALSE);
  } while (w && w != start && ids.size() < 20);
  return ids;
}

std::wstring RichText(HWND edit) {
  std::wstring text(65536, L'\0');
  GETTEXTEX get{static_cast<DWORD>(text.size() * sizeof(wchar_t)), GT_DEFAULT, 1200, nullptr,
                nullptr};
  const LRESULT n = SendMessageW(edit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                 reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, n)));
  return text;
}

CHARRANGE Selection(HWND edit) {
  CHARRANGE r{};
  SendMessageW(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
  return r;
}

std::wstring ListLine(HWND list, int i) {
  wchar_t line[1024] = {};
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
  return line;
}

// A click on a list box at its item `i`, or below the items when i < 0.
void ClickList(HWND list, int i) {
  RECT r{};
  if (i >= 0) {
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
  } else {
    GetClientRect(list, &r);
    r.top = r.bottom - 4;
  }
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(list, WM_LBUTTONUP, 0, at);
}

// A fresh folder with a Windows path ending in "\".
class TempFolder {
 public:
  explicit TempFolder(const fs::path& base = fs::temp_directory_path()) {
    std::random_device random;
    path_ = base / ("cbwin." + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Path() const { return (path_ / "").string(); }
  const fs::path& Fs() const { return path_; }
  void Write(const std::string& relative, const std::string& bytes) const {
    const fs::path p = path_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

 private:
  fs::path path_;
};

std::string Lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

TEST(SettingsDialogWin32, LaysOutFillsSavesTestsAndKeepsItsKeys) {
  cb::fakes::FakeSettingsActions actions;
  actions.ini["VuvUza.ini|VuvUza|Host"] = "ho.example";
  actions.ini["VuvUza.ini|VuvUza|WebName"] = "VidadArivArovare";  // no WebPort: "80"
  HWND dlg = nullptr;
  std::wstring testMessage;
  WindowScript script;
  script
      .Then([&] {
        dlg = FindThreadWindow(L"设置", kDialogClass);
        if (!dlg) return false;
        const SIZE c = ClientSize(dlg);
        EXPECT_EQ(c.cx, 342);
        EXPECT_EQ(c.cy, 227);
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_GROUPBOX1)), L"设置信息");
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_LABEL1)), L"WebService\n服务器域名：");
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_LABEL2)), L"WebService\n服务器站名：");
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_LABEL3)), L"WebService\n服务器端口：");
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_BTNTEST)), L"测试(&T)");
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_BTNOK)), L"确定(&O)");
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_BTNCANCEL)), L"取消(&C)");
        // Filled from the ini file, with the port's default.
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_EDTHOST)), L"ho.example");
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_EDTWEBNAME)), L"VidadArivArovare");
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_EDTWEBPORT)), L"80");
        EXPECT_EQ(TabOrder(dlg, IDC_EDTHOST),
                  (std::vector<int>{IDC_EDTHOST, IDC_EDTWEBNAME, IDC_EDTWEBPORT, IDC_BTNTEST,
                                    IDC_BTNOK, IDC_BTNCANCEL}));
        // Edits 200 wide; buttons of one size, Test, OK, Cancel from the left.
        EXPECT_EQ(OuterSize(GetDlgItem(dlg, IDC_EDTHOST)).cx, 200);
        RECT t, o, c2;
        GetWindowRect(GetDlgItem(dlg, IDC_BTNTEST), &t);
        GetWindowRect(GetDlgItem(dlg, IDC_BTNOK), &o);
        GetWindowRect(GetDlgItem(dlg, IDC_BTNCANCEL), &c2);
        EXPECT_TRUE(t.left < o.left && o.left < c2.left);
        EXPECT_EQ(OuterSize(GetDlgItem(dlg, IDC_BTNTEST)).cx,
                  OuterSize(GetDlgItem(dlg, IDC_BTNCANCEL)).cx);
        for (int id : {IDC_BTNTEST, IDC_BTNOK, IDC_BTNCANCEL}) {
          EXPECT_NE(GetWindowLongW(GetDlgItem(dlg, id), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON)
              << id;
        }
        SetDlgItemTextW(dlg, IDC_EDTWEBPORT, L"8080");
        // Enter and Escape close nothing: no default and no cancel button.
        PostMessageW(GetDlgItem(dlg, IDC_EDTWEBPORT), WM_KEYDOWN, VK_RETURN, 0);
        PostMessageW(GetDlgItem(dlg, IDC_EDTWEBPORT), WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
      })
      .Then([&] {
        EXPECT_TRUE(IsWindow(dlg) && IsWindowVisible(dlg)) << "Enter or Escape closed the dialog";
        Click(GetDlgItem(dlg, IDC_BTNTEST));
        return true;
      })
      .Then(CloseMessageBox([&](std::wstring text) { testMessage = std::move(text); }))
      .Then([&] {
        if (FindThreadWindow(L"提示", kDialogClass)) return false;
        // Alt+O: the OK button's accelerator.
        PostMessageW(GetDlgItem(dlg, IDC_EDTHOST), WM_SYSCHAR, 'o', 1 << 29);
        return true;
      });
  script.Start();
  const int result = ShowSettingsModal(actions);
  script.Stop();
  EXPECT_FALSE(script.TimedOut()) << "stuck after step " << script.StepsDone();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(testMessage, L"WebService连接测试成功");
  EXPECT_EQ(actions.bound, "ho.example|10.1.2.3|VidadArivArovare|8080");
  EXPECT_EQ(actions.currentIP, "10.1.2.3");
  EXPECT_EQ(actions.ini["VuvUza.ini|VuvUza|WebPort"], "8080");
  EXPECT_EQ(actions.webPort, "8080");
  EXPECT_EQ(actions.webHost, "ho.example");
}

TEST(SettingsDialogWin32, FailedTestIsShownAndCancelSavesNothingMore) {
  cb::fakes::FakeSettingsActions actions;
  actions.headOfficeAnswer = false;
  HWND dlg = nullptr;
  std::vector<std::wstring> messages;
  WindowScript script;
  script
      .Then([&] {
        dlg = FindThreadWindow(L"设置", kDialogClass);
        if (!dlg) return false;
        // An empty host name: the apply fails and says why.
        Click(GetDlgItem(dlg, IDC_BTNTEST));
        return true;
      })
      .Then(CloseMessageBox([&](std::wstring text) { messages.push_back(std::move(text)); }))
      .Then([&] {
        if (FindThreadWindow(L"提示", kDialogClass)) return false;
        SetDlgItemTextW(dlg, IDC_EDTHOST, L"ho.example");
        SetDlgItemTextW(dlg, IDC_EDTWEBNAME, L"VidadArivArovare");
        Click(GetDlgItem(dlg, IDC_BTNTEST));
        return true;
      })
      .Then(CloseMessageBox([&](std::wstring text) { messages.push_back(std::move(text)); }))
      .Then([&] {
        if (FindThreadWindow(L"提示", kDialogClass)) return false;
        SetDlgItemTextW(dlg, IDC_EDTHOST, L"changed.example");
        PostMessageW(GetDlgItem(dlg, IDC_EDTHOST), WM_SYSCHAR, 'c', 1 << 29);  // Alt+C: Cancel
        return true;
      });
  script.Start();
  const int result = ShowSettingsModal(actions);
  script.Stop();
  EXPECT_FALSE(script.TimedOut()) << "stuck after step " << script.StepsDone();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(messages, (std::vector<std::wstring>{L"域名不能为空！", L"WebService连接测试失败"}));
  // The test saved what it applied; Cancel kept it and saved nothing of its own.
  EXPECT_EQ(actions.ini["VuvUza.ini|VuvUza|Host"], "ho.example");
  EXPECT_EQ(actions.currentIP, "");
}

class LogViewerWin32 : public testing::Test {
 protected:
  LogViewerWin32() {
    // Two months of the server's log, in GBK with CR LF, as the log writes them.
    app.Write("ErrorLog\\DaDivOvaErr202612.log",
              cb::platform::Utf8ToGbk("时间:2026-12-13 10:00:00 描述:读卡成功 Card OK\r\n"
                                      "时间:2026-12-13 10:00:05 描述:读卡失败 card ok\r\n"));
    app.Write("DaDivOvaErr202611.LOG", cb::platform::Utf8ToGbk("时间:2026-11-30 描述:启动\r\n"));
    app.Write("notes.txt", "not a log");
  }

  TempFolder app;
};

TEST_F(LogViewerWin32, ListsShowsGbkTextSplitsAndFindsWithCtrlF) {
  HWND viewer = nullptr, list = nullptr, edit = nullptr, find = nullptr;
  const std::wstring expectText =
      L"时间:2026-12-13 10:00:00 描述:读卡成功 Card OK\r时间:2026-12-13 10:00:05 描述:读卡失败 "
      L"card ok\r";
  std::unique_ptr<HeldKey> ctrl, shift;
  WindowScript script;
  script
      .Then([&] {
        viewer = FindThreadWindow(L"查看信息", kDialogClass);
        if (!viewer) return false;
        list = GetDlgItem(viewer, IDC_LISBERRORLOG);
        edit = GetDlgItem(viewer, IDC_REDTERRORLOG);
        const SIZE outer = OuterSize(viewer);
        EXPECT_EQ(outer.cx, 695);
        EXPECT_EQ(outer.cy, 479);
        wchar_t tab[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = tab;
        item.cchTextMax = 64;
        SendMessageW(GetDlgItem(viewer, IDC_PAGECONTROL1), TCM_GETITEMW, 0,
                     reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(std::wstring(tab), L"服务器日志");
        EXPECT_EQ(TextOf(GetDlgItem(viewer, IDC_BTNFINDERRORLOG)), L"快速查找日志文件(&Q)");
        EXPECT_EQ(TextOf(GetDlgItem(viewer, IDC_BTNOPENERRORLOGDIR)), L"选择日志文件夹(&S)");
        EXPECT_EQ(TextOf(GetDlgItem(viewer, IDC_BTNCLOSE)), L"关闭(&C)");
        EXPECT_EQ(TabOrder(viewer, IDC_BTNFINDERRORLOG),
                  (std::vector<int>{IDC_BTNFINDERRORLOG, IDC_BTNOPENERRORLOGDIR, IDC_BTNCLOSE,
                                    IDC_LISBERRORLOG, IDC_REDTERRORLOG}));
        // The splitter: the list 271 wide, a bar of 7, the read-only pane.
        RECT l, e;
        GetWindowRect(list, &l);
        GetWindowRect(edit, &e);
        EXPECT_EQ(l.right - l.left, 271);
        EXPECT_EQ(e.left - l.right, 7);
        EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
        EXPECT_FALSE(GetWindowLongW(list, GWL_STYLE) & LBS_SORT);
        for (HWND pane : {list, edit}) {  // no borders
          EXPECT_FALSE(GetWindowLongW(pane, GWL_STYLE) & WS_BORDER);
          EXPECT_FALSE(GetWindowLongW(pane, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        }
        EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);  // nothing searched yet
        PostMessageW(GetDlgItem(viewer, IDC_BTNCLOSE), WM_SYSCHAR, 'q', 1 << 29);  // Alt+Q
        return true;
      })
      .Then([&] {
        if (SendMessageW(list, LB_GETCOUNT, 0, 0) == 0) return false;
        EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(ListLine(list, 0), Widen(Lower(app.Path()) + "errorlog\\dadivovaerr202612.log"));
        EXPECT_EQ(ListLine(list, 1), Widen(Lower(app.Path()) + "dadivovaerr202611.log"));
        ClickList(list, 0);
        return true;
      })
      .Then([&] {
        if (RichText(edit).empty()) return false;
        EXPECT_EQ(RichText(edit), expectText);
        // Select the first "读卡" and press Ctrl+F in the list.
        const auto at = static_cast<LONG>(expectText.find(L"读卡"));
        CHARRANGE r{at, at + 2};
        SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
        PostMessageW(list, WM_KEYDOWN, 'F', 0);  // F alone opens nothing
        return true;
      })
      .Then([&] {
        EXPECT_EQ(FindOwnedWindow(viewer), nullptr);
        // Ctrl+Shift+F opens the find dialog as Ctrl+F does.
        ctrl = std::make_unique<HeldKey>(VK_CONTROL);
        shift = std::make_unique<HeldKey>(VK_SHIFT);
        PostMessageW(list, WM_KEYDOWN, 'F', 0);
        return true;
      })
      .Then([&] {
        // The find dialog: the window that the viewer owns.
        find = FindOwnedWindow(viewer);
        if (!find) return false;
        ctrl.reset();
        shift.reset();
        RECT v, f;
        GetWindowRect(viewer, &v);
        GetWindowRect(find, &f);
        EXPECT_EQ(f.left - v.left, 100);
        EXPECT_EQ(f.top - v.top, 100);
        EXPECT_EQ(TextOf(GetDlgItem(find, 0x480)), L"读卡");
        // Greyed: whole word, match case, direction.
        for (int id : {0x410, 0x411, 0x420, 0x421}) {
          HWND c = GetDlgItem(find, id);
          if (c) {
            EXPECT_FALSE(IsWindowEnabled(c)) << id;
          }
        }
        // Case-sensitive: "card" is the second line's.
        SetDlgItemTextW(find, 0x480, L"card");
        Click(GetDlgItem(find, IDOK));
        return true;
      })
      .Then([&] {
        const auto at = static_cast<LONG>(expectText.find(L"card"));
        const CHARRANGE r = Selection(edit);
        if (r.cpMin != at) return false;
        EXPECT_EQ(r.cpMax, at + 4);
        Click(GetDlgItem(find, IDOK));  // no further match: the selection collapses
        return true;
      })
      .Then([&] {
        const CHARRANGE r = Selection(edit);
        if (r.cpMax != r.cpMin) return false;
        EXPECT_EQ(r.cpMin, static_cast<LONG>(expectText.find(L"card")));
        PostMessageW(find, WM_CLOSE, 0, 0);
        Click(GetDlgItem(viewer, IDC_BTNCLOSE));
        return true;
      });
  script.Start();
  ShowLogViewerModal(app.Path());
  script.Stop();
  EXPECT_FALSE(script.TimedOut()) << "stuck after step " << script.StepsDone();
}

TEST_F(LogViewerWin32, EmptyListClickOffersThePickerWhoseFolderIsSearched) {
  // The terminal program's logs in a folder on drive C:.
  TempFolder pos("C:\\");
  pos.Write("VDPos\\vdposerr0512.log", "x");
  pos.Write("VDPos\\Old\\VdPosErr0401.log", "y");
  pos.Write("VDPos\\DaDivOvaErr202612.log", "not the terminal's");
  const fs::path chosen = pos.Fs() / "VDPos";
  HWND viewer = nullptr, list = nullptr, picker = nullptr;
  WindowScript script;
  script
      .Then([&] {
        viewer = FindThreadWindow(L"查看信息", kDialogClass);
        if (!viewer) return false;
        list = GetDlgItem(viewer, IDC_LISBERRORLOG);
        ClickList(list, -1);  // a click on the empty list
        return true;
      })
      .Then([&] {
        picker = FindThreadWindow(L"选择", kDialogClass);
        if (!picker) return false;
        const SIZE c = ClientSize(picker);
        EXPECT_EQ(c.cx, 340);
        EXPECT_EQ(c.cy, 331);
        EXPECT_EQ(TextOf(GetDlgItem(picker, IDC_LBLPATH)), L"路径：");
        EXPECT_EQ(TextOf(GetDlgItem(picker, IDC_DIRBTNOK)), L"确定&O");
        EXPECT_EQ(TextOf(GetDlgItem(picker, IDC_DIRBTNCANCEL)), L"取消&C");
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(picker, IDC_DIRBTNOK), GWL_STYLE) & BS_FLAT);
        EXPECT_FALSE(IsWindowEnabled(viewer)) << "the picker is modal";
        return SelectInTree(GetDlgItem(picker, IDC_DIRDIRTREE), chosen);
      })
      .Then([&] {
        EXPECT_EQ(TextOf(GetDlgItem(picker, IDC_EDTDIRPATH)), chosen.wstring());
        // My Computer is no folder: the path stays.
        HWND tree = GetDlgItem(picker, IDC_DIRDIRTREE);
        TreeView_SelectItem(tree, TreeView_GetRoot(tree));
        EXPECT_EQ(TextOf(GetDlgItem(picker, IDC_EDTDIRPATH)), chosen.wstring());
        Click(GetDlgItem(picker, IDC_DIRBTNOK));
        return true;
      })
      .Then([&] {
        if (SendMessageW(list, LB_GETCOUNT, 0, 0) == 0) return false;
        EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(ListLine(list, 0), Widen(Lower(chosen.string()) + "\\vdposerr0512.log"));
        EXPECT_EQ(ListLine(list, 1), Widen(Lower(chosen.string()) + "\\old\\vdposerr0401.log"));
        EXPECT_TRUE(IsWindowEnabled(viewer));
        // Again, through the button: Cancel leaves the list as it is.
        Click(GetDlgItem(viewer, IDC_BTNOPENERRORLOGDIR));
        return true;
      })
      .Then([&] {
        if (!FindThreadWindow(L"选择", kDialogClass)) return false;
        // The picker is the same window, with the folder chosen before.
        EXPECT_EQ(TextOf(GetDlgItem(picker, IDC_EDTDIRPATH)), chosen.wstring());
        EXPECT_EQ(TfrmGetDirDialog::Instance()->SelectedDir(), chosen.string());
        Click(GetDlgItem(picker, IDC_DIRBTNCANCEL));
        return true;
      })
      .Then([&] {
        if (FindThreadWindow(L"选择", kDialogClass)) return false;
        EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
        Click(GetDlgItem(viewer, IDC_BTNCLOSE));
        return true;
      });
  script.Start();
  ShowLogViewerModal(app.Path());
  script.Stop();
  EXPECT_FALSE(script.TimedOut()) << "stuck after step " << script.StepsDone();
}

TEST(MainFormWin32, HiddenWindowMenuAndSessionEnd) {
  int ended = 0, sessionEnded = 0;
  cb::server::TfrmMainWin32 form([&] { ++ended; }, [&] { ++sessionEnded; });
  HWND h = form.Handle();
  ASSERT_TRUE(h);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_TRUE(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_EQ(GetWindow(h, GW_OWNER), nullptr);
  EXPECT_EQ(TextOf(h), L"VuvUza服务端");

  HMENU menu = form.PopupMenu1();
  ASSERT_TRUE(menu);
  ASSERT_EQ(GetMenuItemCount(menu), 4);
  auto itemText = [&](int i) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    return std::wstring(text);
  };
  EXPECT_EQ(itemText(0), L"服务器设置");
  EXPECT_EQ(itemText(1), L"查看日志");
  EXPECT_TRUE(GetMenuState(menu, 2, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(itemText(3), L"关闭");

  // A right click on the icon opens the menu; a pick in it runs the action:
  // the last item, "关闭", ends the process at once.
  bool menuShown = false;
  WindowScript script;
  script.Then([&] {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup || !IsWindowVisible(popup)) return false;
    menuShown = true;
    PostMessageW(popup, WM_KEYDOWN, VK_UP, 0);  // from the top round to the last item
    PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    return true;
  });
  script.Start();
  PostMessageW(h, cb::server::TfrmMainWin32::kTrayMessage, 1, WM_RBUTTONUP);
  // The thread's loop, woken every 100 ms, for at most 20 s.
  const UINT_PTR wake = SetTimer(nullptr, 0, 100, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  MSG msg;
  while (ended == 0 && std::chrono::steady_clock::now() < deadline &&
         GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  KillTimer(nullptr, wake);
  script.Stop();
  EndMenu();
  EXPECT_TRUE(menuShown);
  EXPECT_EQ(ended, 1);
  ended = 0;

  // "关闭" ends the process at once.
  SendMessageW(h, WM_COMMAND, ID_ATCLOSE, 0);
  EXPECT_EQ(ended, 1);
  // Windows ending the session.
  EXPECT_EQ(SendMessageW(h, WM_QUERYENDSESSION, 0, 0), TRUE);
  SendMessageW(h, WM_ENDSESSION, FALSE, 0);
  EXPECT_EQ(sessionEnded, 0);
  SendMessageW(h, WM_ENDSESSION, TRUE, 0);
  EXPECT_EQ(sessionEnded, 1);
  // The close box or Alt+F4 do not end it.
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(h));
}

TEST(MainFormWin32, IconComesBackWhenTheTaskbarRestarts) {
  cb::server::TfrmMainWin32 form([] {}, [] {});
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = form.Handle();
  nid.uID = 1;
  nid.uFlags = NIF_TIP;
  lstrcpyW(nid.szTip, L"霁禾数据传输服务器");
  if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) GTEST_SKIP() << "no notification area here";
  // The taskbar forgot the icon; its restart message brings it back.
  Shell_NotifyIconW(NIM_DELETE, &nid);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  SendMessageW(form.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
}

}  // namespace
