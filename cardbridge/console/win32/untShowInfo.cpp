/*
 * Shows log files in a resizable window with the file list on the left and the selected file's
 * text on the right. ShowLogViewerModal builds a TfrmShowInfo and calls ShowModal. ShowModal
 * creates the dialog modeless and then runs its own loop until done_ is set. That loop lets
 * PreTranslate see key presses first, catching Ctrl+F, and feed messages to the find dialog.
 * logic_ decides what happens and calls back through the LogViewerView methods to fill the list,
 * read the selection, show text and ask for a folder. Two subclassed controls add behaviour: the
 * tab control acts as the splitter bar, and the list turns mouse clicks into ViewLog. The modeless
 * find dialog reads and writes find_data_ and findWhat_ as long as it exists, and it reports
 * through a registered message.
 */
#include "cardbridge/console/win32/untShowInfo.h"

// windows.h first: the other system headers need its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>
// clang-format on

#include <algorithm>

#include "cardbridge/console/LogViewer.h"
#include "cardbridge/console/TextFind.h"
#include "cardbridge/console/win32/ConsoleResources.h"
#include "cardbridge/console/win32/ConsoleWindows.h"
#include "cardbridge/console/win32/untGetDirDialog.h"
#include "platform/win32/WinText.h"

using namespace cb::console::win32;
using cb::platform::win32::Narrow;
using cb::platform::win32::Widen;

namespace {

constexpr int kOuterWidth = 695, kOuterHeight = 479;
// kBarHeight is the button bar above the panes. kFirstSplit is the list's starting width. kMinPane
// is the smallest width either pane may take.
constexpr int kBarHeight = 44, kSplitterWidth = 7, kFirstSplit = 271, kMinPane = 20;
// The id that the system's find dialog gives its search text edit.
constexpr int kFindTextEdit = 0x480;

// Only logic_ calls the view methods, so the inheritance is private.
class TfrmShowInfo final : private cb::console::LogViewerView {
 public:
  TfrmShowInfo(std::string appPath, const cb::platform::DirectoryListing& fs)
      : logic_(fs, *this, std::move(appPath)) {}

  int ShowModal() {
    LoadControlLibraries();
    // The find dialog reports searches and its closing through this registered message. It is 0 if
    // registration fails.
    findMessage_ = RegisterWindowMessageW(FINDMSGSTRINGW);
    // The dialog is modeless so that RunModal's loop can route messages through PreTranslate
    // first.
    h_ = CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_SHOWINFO), nullptr,
                            &TfrmShowInfo::Proc, reinterpret_cast<LPARAM>(this));
    if (!h_) ThrowLastError();
    ShowWindow(h_, SW_SHOW);
    SetForegroundWindow(h_);
    // The loop runs until done_ is set, either by the Close button or by WM_CLOSE.
    RunModal(h_, nullptr, done_, [this](MSG& m) { return PreTranslate(m); });
    // The find dialog points into this object's members, so it goes before the viewer does.
    if (find_) DestroyWindow(find_);
    DestroyWindow(h_);
    return 0;
  }

  void ViewLogExecute() { logic_.ViewLogExecute(); }
  void FindErrorLogExecute() { logic_.FindErrorLogExecute(); }
  void OpenErrorLogDirExecute() { logic_.OpenErrorLogDirExecute(); }
  void btnCloseClick() { done_ = true; }

  void FindTxtExecute() {
    CHARRANGE sel{};
    SendMessageW(edit_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    // The buffer is one longer than the selection, to hold the terminator. A negative difference
    // counts as 0.
    std::wstring selected(static_cast<std::size_t>(std::max(0L, sel.cpMax - sel.cpMin)) + 1, L'\0');
    const LRESULT n =
        SendMessageW(edit_, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(selected.data()));
    // EM_GETSELTEXT answers the number of characters copied, not counting the terminator.
    selected.resize(static_cast<std::size_t>(std::max<LRESULT>(0, n)));
    if (!find_) {
      // At most 255 characters are kept, so findWhat_ always ends with a null.
      selected.resize(std::min(selected.size(), std::size(findWhat_) - 1));
      std::fill(std::begin(findWhat_), std::end(findWhat_), L'\0');
      std::copy(selected.begin(), selected.end(), findWhat_);
      // These are members, not locals, because the modeless find dialog goes on using them after
      // FindTextW returns.
      find_data_ = FINDREPLACEW{};
      find_data_.lStructSize = sizeof find_data_;
      find_data_.hwndOwner = h_;
      find_data_.lpstrFindWhat = findWhat_;
      find_data_.wFindWhatLen = static_cast<WORD>(std::size(findWhat_));
      // Forward, case-sensitive, inside words: the three choices are shown greyed.
      find_data_.Flags = FR_DOWN | FR_MATCHCASE | FR_NOMATCHCASE | FR_NOUPDOWN | FR_NOWHOLEWORD;
      find_ = FindTextW(&find_data_);
    } else {
      // When the find dialog is already open, the selection replaces the text in its search edit.
      SetDlgItemTextW(find_, kFindTextEdit, selected.c_str());
    }
    // FindTextW answers null when it fails, and then nothing is shown.
    if (!find_) return;
    RECT r;
    GetWindowRect(h_, &r);
    // The find dialog is placed 100 pixels right of and below the viewer's top-left corner.
    SetWindowPos(find_, nullptr, r.left + 100, r.top + 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(find_, SW_SHOW);
    SetForegroundWindow(find_);
  }

  void FindDialog1Find() {
    CHARRANGE sel{};
    SendMessageW(edit_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    // The pane's text with its paragraph ends as single characters, as the
    // selection counts them.
    GETTEXTLENGTHEX len{GTL_NUMCHARS | GTL_PRECISE, 1200};
    const LRESULT chars =
        SendMessageW(edit_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&len), 0);
    // One extra character holds the terminator. GETTEXTEX wants its size in bytes, and 1200 asks
    // for UTF-16.
    std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(0, chars)) + 1, L'\0');
    GETTEXTEX get{static_cast<DWORD>(text.size() * sizeof(wchar_t)), GT_DEFAULT, 1200, nullptr,
                  nullptr};
    const LRESULT got = SendMessageW(edit_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(0, got)));
    const std::u16string haystack(text.begin(), text.end());
    // This reads whatever the find dialog last wrote into findWhat_, up to its first null.
    const std::wstring whatW = findWhat_;
    const std::u16string what(whatW.begin(), whatW.end());
    const cb::console::TextSelection next = cb::console::FindNextInText(
        haystack, what, {static_cast<int>(sel.cpMin), static_cast<int>(sel.cpMax - sel.cpMin)});
    // Focus moves to the pane only on a match. The selection is set to the answer either way.
    if (next.length > 0) SetFocus(edit_);
    CHARRANGE to{next.start, next.start + next.length};
    SendMessageW(edit_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&to));
    SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
  }

  // Ctrl+F, whatever Shift and Alt do, runs FindTxt. `key` is a virtual key.
  void FormKeyDown(WPARAM key, bool ctrlHeld) {
    if (cb::console::IsFindTxtKey(static_cast<int>(key), ctrlHeld)) FindTxtExecute();
  }

 private:
  static INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
      SetWindowLongPtrW(h, DWLP_USER, lp);
      // h_ is set here because Init, reached from this same WM_INITDIALOG, uses it before
      // CreateDialogParamW returns.
      reinterpret_cast<TfrmShowInfo*>(lp)->h_ = h;
    }
    auto* self = reinterpret_cast<TfrmShowInfo*>(GetWindowLongPtrW(h, DWLP_USER));
    return self ? Guarded([&] { return self->Handle(msg, wp, lp); }, INT_PTR{TRUE}) : FALSE;
  }

  // The window sees every key press meant for it before the focused control.
  bool PreTranslate(MSG& m) {
    // This counts key presses aimed at the viewer or any of its controls. The find dialog is not a
    // child, so its keys do not run FormKeyDown.
    if (m.message == WM_KEYDOWN && (m.hwnd == h_ || IsChild(h_, m.hwnd))) {
      FormKeyDown(m.wParam, GetKeyState(VK_CONTROL) < 0);
    }
    // True means the find dialog's own keyboard handling took the message, so it is not dispatched
    // again.
    return find_ && IsDialogMessageW(find_, &m);
  }

  INT_PTR Handle(UINT msg, WPARAM wp, LPARAM lp) {
    // Without the second test, WM_NULL (0) would be taken for a find message when registration has
    // failed.
    if (msg == findMessage_ && findMessage_ != 0) {
      const auto* fr = reinterpret_cast<const FINDREPLACEW*>(lp);
      if (fr->Flags & FR_DIALOGTERM) {
        // The find dialog is closing. Clearing find_ lets the next Ctrl+F create a new one.
        find_ = nullptr;
      } else if (fr->Flags & FR_FINDNEXT) {
        FindDialog1Find();
      }
      return TRUE;
    }
    switch (msg) {
      case WM_INITDIALOG:
        Init();
        return TRUE;
      case WM_SIZE:
        Layout();
        return TRUE;
      case WM_GETMINMAXINFO: {
        auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
        // The window cannot be dragged smaller than 360 by 200.
        mm->ptMinTrackSize = {360, 200};
        return TRUE;
      }
      case WM_CLOSE:
        // Closing from the title bar ends the loop like the Close button.
        btnCloseClick();
        return TRUE;
      case WM_COMMAND:
        // Enter and Escape (IDOK, IDCANCEL) do nothing here.
        switch (LOWORD(wp)) {
          case IDC_BTNFINDERRORLOG:
            if (HIWORD(wp) == BN_CLICKED) FindErrorLogExecute();
            return TRUE;
          case IDC_BTNOPENERRORLOGDIR:
            if (HIWORD(wp) == BN_CLICKED) OpenErrorLogDirExecute();
            return TRUE;
          case IDC_BTNCLOSE:
            if (HIWORD(wp) == BN_CLICKED) btnCloseClick();
            return TRUE;
          case IDC_LISBERRORLOG:
            // A selection moved by the keyboard counts as a click; a mouse click
            // is seen once, when the button comes up (ListProc).
            if (HIWORD(wp) == LBN_SELCHANGE && !listMouseDown_) ViewLogExecute();
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
  }

  void Init() {
    tab_ = GetDlgItem(h_, IDC_PAGECONTROL1);
    list_ = GetDlgItem(h_, IDC_LISBERRORLOG);
    edit_ = GetDlgItem(h_, IDC_REDTERRORLOG);
    // TCITEMW needs a writable string, so the resource text is held in a local copy.
    std::wstring page = ResourceText(IDS_TABSHEET1);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = page.data();
    SendMessageW(tab_, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    SendMessageW(tab_, WM_SETFONT, reinterpret_cast<WPARAM>(ConsoleFont()), FALSE);
    // The page's controls lie on the tab control, which stays beneath them.
    SetWindowPos(tab_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The object's address is the subclass data, and TabProc and ListProc read it back from there.
    SetWindowSubclass(tab_, &TfrmShowInfo::TabProc, 1, reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(list_, &TfrmShowInfo::ListProc, 1, reinterpret_cast<DWORD_PTR>(this));
    // Plain text only (a file that begins like RTF stays text), any length, the
    // console font in the GB2312 character set.
    SendMessageW(edit_, EM_SETTEXTMODE, TM_PLAINTEXT, 0);
    SendMessageW(edit_, EM_EXLIMITTEXT, 0, 0x7FFFFFFE);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(ConsoleFont()), FALSE);
    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(ConsoleFont()), FALSE);
    HICON icon = LoadIconW(ResourceModule(), MAKEINTRESOURCEW(IDI_CARDBRIDGE));
    if (icon) SendMessageW(h_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    // The list and the pane have no border (the rich edit gives itself one).
    for (HWND pane : {list_, edit_}) {
      const LONG_PTR ex = GetWindowLongPtrW(pane, GWL_EXSTYLE);
      SetWindowLongPtrW(pane, GWL_EXSTYLE, ex & ~static_cast<LONG_PTR>(WS_EX_CLIENTEDGE));
      // SWP_FRAMECHANGED makes the removed client edge take effect.
      SetWindowPos(pane, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    split_ = kFirstSplit;
    SetOuterSizeCentred(h_, kOuterWidth, kOuterHeight);
    Layout();
  }

  // The page area inside the tab control, in the dialog's client coordinates.
  RECT PageRect() const {
    RECT c;
    GetClientRect(h_, &c);
    RECT page = c;
    // FALSE turns the window area into the display area inside the tabs.
    TabCtrl_AdjustRect(tab_, FALSE, &page);
    return page;
  }

  void Layout() {
    // WM_SIZE can arrive before Init has found the controls. In that case there is nothing to
    // place.
    if (!tab_) return;
    RECT c;
    GetClientRect(h_, &c);
    MoveWindow(tab_, 0, 0, c.right, c.bottom, TRUE);
    const RECT page = PageRect();
    // The bar: three buttons from the left.
    const int by = page.top + (kBarHeight - 26) / 2;
    MoveWindow(GetDlgItem(h_, IDC_BTNFINDERRORLOG), page.left + 6, by, 150, 26, TRUE);
    MoveWindow(GetDlgItem(h_, IDC_BTNOPENERRORLOGDIR), page.left + 162, by, 140, 26, TRUE);
    MoveWindow(GetDlgItem(h_, IDC_BTNCLOSE), page.left + 308, by, 80, 26, TRUE);
    // The splitter below it: the list, a bar of 7 pixels, the text pane.
    const int top = page.top + kBarHeight;
    const int width = page.right - page.left;
    // Both panes keep at least 20 pixels. For width 600, split_ stays between 20 and 573. The max
    // keeps the upper bound from falling below the lower one in a narrow window.
    split_ = std::clamp(split_, kMinPane, std::max(kMinPane, width - kSplitterWidth - kMinPane));
    MoveWindow(list_, page.left, top, split_, page.bottom - top, TRUE);
    // The text pane takes what remains after the list and the 7-pixel bar.
    MoveWindow(edit_, page.left + split_ + kSplitterWidth, top, width - split_ - kSplitterWidth,
               page.bottom - top, TRUE);
  }

  // True when the point (dialog client coordinates) lies on the splitter's bar.
  bool OnSplitter(POINT p) const {
    const RECT page = PageRect();
    const int x = page.left + split_;
    return p.x >= x && p.x < x + kSplitterWidth && p.y >= page.top + kBarHeight &&
           p.y < page.bottom;
  }

  // The splitter's bar is the tab control showing between the two panes: it
  // takes the mouse there and moves the split.
  static LRESULT CALLBACK TabProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                  DWORD_PTR data) {
    auto* self = reinterpret_cast<TfrmShowInfo*>(data);
    // Mouse coordinates are signed, since they can go negative while the mouse is captured. They
    // are mapped to the dialog's client area. WM_SETCURSOR carries no point, so it reads the
    // cursor position itself.
    POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    MapWindowPoints(w, self->h_, &p, 1);
    switch (msg) {
      case WM_SETCURSOR: {
        POINT cur;
        GetCursorPos(&cur);
        ScreenToClient(self->h_, &cur);
        // While dragging, the resize cursor stays even off the bar.
        if (self->dragging_ || self->OnSplitter(cur)) {
          SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
          return TRUE;
        }
        break;
      }
      case WM_LBUTTONDOWN:
        if (self->OnSplitter(p)) {
          self->dragging_ = true;
          // grab_ is the offset from the bar's left edge to the pointer, so the bar does not jump.
          // For example, with page.left 4 and split_ 271, a press at x 278 gives grab_ 3. A move
          // to x 300 then gives split_ 300-3-4=293.
          self->grab_ = p.x - (self->PageRect().left + self->split_);
          // Capture keeps mouse moves coming while the pointer leaves the bar.
          SetCapture(w);
          return 0;
        }
        break;
      case WM_MOUSEMOVE:
        if (self->dragging_) {
          self->split_ = p.x - self->grab_ - self->PageRect().left;
          // Layout clamps split_ and moves the panes.
          self->Layout();
          return 0;
        }
        break;
      case WM_LBUTTONUP:
      case WM_CAPTURECHANGED:
        if (self->dragging_) {
          self->dragging_ = false;
          // WM_CAPTURECHANGED means the capture has already gone, so only a button release gives
          // it up.
          if (msg == WM_LBUTTONUP) ReleaseCapture();
          return 0;
        }
        break;
    }
    return DefSubclassProc(w, msg, wp, lp);
  }

  // A click on the list means "the operator clicked the list", wherever it lands
  // (also on an empty list); it runs ViewLog once the button is up.
  static LRESULT CALLBACK ListProc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                   DWORD_PTR data) {
    auto* self = reinterpret_cast<TfrmShowInfo*>(data);
    if (msg == WM_LBUTTONDOWN) {
      // listMouseDown_ stays set until the button comes up, so the LBN_SELCHANGE that the click
      // causes does not also run ViewLog.
      self->listMouseDown_ = true;
    } else if (msg == WM_LBUTTONUP) {
      // Default handling runs first, so the list's selection has moved before ViewLog reads it.
      const LRESULT r = DefSubclassProc(w, msg, wp, lp);
      const bool clicked = self->listMouseDown_;
      self->listMouseDown_ = false;
      if (clicked)
        Guarded(
            [self] {
              self->ViewLogExecute();
              return 0;
            },
            0);
      return r;
    }
    return DefSubclassProc(w, msg, wp, lp);
  }

  void ShowLogList(const cb::console::LogFileList& list) override {
    SendMessageW(list_, LB_RESETCONTENT, 0, 0);
    int widest = 0;
    HDC dc = GetDC(list_);
    HGDIOBJ old = SelectObject(dc, ConsoleFont());
    // Each line is measured in the console font. The widest, plus 8 pixels, sets the list's
    // horizontal scroll extent.
    for (const auto& e : list.Entries()) {
      const std::wstring line = Widen(e.display);
      SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
      SIZE size{};
      GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
      widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    ReleaseDC(list_, dc);
    SendMessageW(list_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
  }

  int SelectedLogIndex() const override {
    const LRESULT i = SendMessageW(list_, LB_GETCURSEL, 0, 0);
    // When no entry is selected, the answer is -1.
    return i == LB_ERR ? -1 : static_cast<int>(i);
  }

  void ShowLogText(const std::string& utf8) override {
    // Line feeds become the pane's paragraph ends.
    std::wstring text;
    const std::wstring wide = Widen(utf8);
    // The extra space is a guess at the count of added carriage returns: one per 16 characters.
    text.reserve(wide.size() + wide.size() / 16);
    for (wchar_t ch : wide) {
      if (ch == L'\n') text += L'\r';
      text += ch;
    }
    SetWindowTextW(edit_, text.c_str());
  }

  bool PickLogFolder(std::string& folder) override {
    TfrmGetDirDialog* picker = TfrmGetDirDialog::Instance();
    // The picker is shared and remembers its last choice. On Cancel, folder is left as it was.
    if (!picker->ShowModal(h_)) return false;
    folder = picker->SelectedDir();
    return true;
  }

  cb::console::LogViewer logic_;
  HWND h_ = nullptr;
  HWND tab_ = nullptr;
  HWND list_ = nullptr;
  HWND edit_ = nullptr;
  HWND find_ = nullptr;
  UINT findMessage_ = 0;
  FINDREPLACEW find_data_{};
  wchar_t findWhat_[256]{};
  int split_ = kFirstSplit;
  int grab_ = 0;
  bool dragging_ = false;
  // This is set between a mouse press on the list and its release.
  bool listMouseDown_ = false;
  bool done_ = false;
};

}  // namespace

int ShowLogViewerModal(const std::string& appPath, const cb::platform::DirectoryListing& fs) {
  // The viewer object lives on this stack frame for the whole modal loop.
  TfrmShowInfo viewer(appPath, fs);
  return viewer.ShowModal();
}
