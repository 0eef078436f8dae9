/*
 * Shows the site settings as a modal dialog. ShowSettingsModal builds a TfrmSetVuvUza on its stack
 * and runs DialogBoxParamW with the object's address. Proc stores that address when WM_INITDIALOG
 * arrives and passes each later message to Handle. At start-up, Handle sizes and lays out the
 * controls, then fills the three edits from logic_.FormShow(). OK and Test give the edits' current
 * text to logic_. OK, Cancel and closing the window each end the dialog. The three buttons are
 * owner-drawn, so WM_DRAWITEM and WM_SETCURSOR are handled here too.
 */
#include "cardbridge/console/win32/untSetVuvUza.h"

#include <windows.h>

#include "cardbridge/console/win32/ConsoleResources.h"
#include "cardbridge/console/win32/ConsoleWindows.h"
#include "platform/win32/WinText.h"

namespace {

using namespace cb::console::win32;

class TfrmSetVuvUza {
 public:
  explicit TfrmSetVuvUza(cb::console::SettingsActions& actions) : logic_(actions) {}

  int ShowModal() {
    LoadControlLibraries();
    const INT_PTR r = DialogBoxParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_SETVUVUZA), nullptr,
                                      &TfrmSetVuvUza::Proc, reinterpret_cast<LPARAM>(this));
    // DialogBoxParamW answers -1 when the dialog cannot be created. Only btnOkClick ends it with
    // 1, so every other result, including 0 from Cancel or Close, comes back as 0.
    if (r == -1) ThrowLastError();
    return r == 1 ? 1 : 0;
  }

 private:
  static INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // The object's address arrives only with WM_INITDIALOG. Messages sent before it find no
    // pointer and get FALSE, which means default handling.
    if (msg == WM_INITDIALOG) SetWindowLongPtrW(h, DWLP_USER, lp);
    auto* self = reinterpret_cast<TfrmSetVuvUza*>(GetWindowLongPtrW(h, DWLP_USER));
    return self ? Guarded([&] { return self->Handle(h, msg, wp, lp); }, INT_PTR{TRUE}) : FALSE;
  }

  INT_PTR Handle(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_INITDIALOG:
        h_ = h;
        // 342 by 227 covers the layout below: the group box ends at 8+326=334, and the buttons end
        // at 189+26=215.
        SetClientSizeCentred(h, 342, 227);
        Layout();
        // This comes after Layout, so the edits are filled at their final size.
        FormShow();
        return TRUE;
      case WM_DRAWITEM:
        DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
        // A dialog procedure returns a message's own result through DWLP_MSGRESULT.
        SetWindowLongPtrW(h, DWLP_MSGRESULT, TRUE);
        return TRUE;
      case WM_SETCURSOR:
        // The three buttons show the hand cursor.
        if (IsButton(reinterpret_cast<HWND>(wp))) {
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          // TRUE stops the dialog from setting its default arrow afterwards.
          SetWindowLongPtrW(h, DWLP_MSGRESULT, TRUE);
          return TRUE;
        }
        return FALSE;
      case WM_COMMAND:
        // Enter and Escape arrive as IDOK and IDCANCEL: no button of this dialog
        // is its default or cancel button, so they do nothing.
        if (HIWORD(wp) != BN_CLICKED) return FALSE;
        switch (LOWORD(wp)) {
          case IDC_BTNOK:
            btnOkClick();
            return TRUE;
          case IDC_BTNCANCEL:
            btnCancelClick();
            return TRUE;
          case IDC_BTNTEST:
            btnTestClick();
            return TRUE;
        }
        return FALSE;
      case WM_CLOSE:
        // Closing from the title bar ends the dialog like Cancel, with 0.
        EndDialog(h, 0);
        return TRUE;
    }
    return FALSE;
  }

  // Places the controls in pixels, whatever the font's dialog units come to: the
  // group box above, three label and edit rows in it (edits 200 wide), the three
  // equal buttons below.
  void Layout() {
    static const struct {
      int id, x, y, w, h;
    } places[] = {
        {IDC_GROUPBOX1, 8, 6, 326, 170},     {IDC_LABEL1, 24, 30, 92, 28},
        {IDC_EDTHOST, 118, 33, 200, 22},     {IDC_LABEL2, 24, 80, 92, 28},
        {IDC_EDTWEBNAME, 118, 83, 200, 22},  {IDC_LABEL3, 24, 130, 92, 28},
        {IDC_EDTWEBPORT, 118, 133, 200, 22}, {IDC_BTNTEST, 21, 189, 90, 26},
        {IDC_BTNOK, 126, 189, 90, 26},       {IDC_BTNCANCEL, 231, 189, 90, 26},
    };
    // No repaint is needed here: the dialog is still hidden during WM_INITDIALOG.
    for (const auto& p : places) MoveWindow(GetDlgItem(h_, p.id), p.x, p.y, p.w, p.h, FALSE);
  }

  // The buttons draw themselves: a push button with a small picture left of
  // its caption (a globe for the test, a tick for OK, a cross for Cancel).
  static void DrawButton(const DRAWITEMSTRUCT& d) {
    RECT r = d.rcItem;
    const bool pushed = d.itemState & ODS_SELECTED;
    DrawFrameControl(d.hDC, &r, DFC_BUTTON,
                     DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0) |
                         (d.itemState & ODS_DISABLED ? DFCS_INACTIVE : 0));
    // When pushed, both the picture and the caption move one pixel right and down.
    const int shift = pushed ? 1 : 0;
    wchar_t caption[64] = {};
    GetWindowTextW(d.hwndItem, caption, 64);
    // The button's own font is selected so that measuring and drawing agree. The old font is
    // restored after the caption is drawn.
    HGDIOBJ oldFont =
        SelectObject(d.hDC, reinterpret_cast<HFONT>(SendMessageW(d.hwndItem, WM_GETFONT, 0, 0)));
    RECT text{};
    DrawTextW(d.hDC, caption, -1, &text, DT_SINGLELINE | DT_CALCRECT);
    // The width is the 16-pixel picture, a 4-pixel gap and the caption. For example, on a button
    // from 0 to 90 with a 40-pixel caption, total is 60 and x=(0+90-60)/2=15.
    const int total = 16 + 4 + (text.right - text.left);
    const int x = (r.left + r.right - total) / 2 + shift;
    const int y = (r.top + r.bottom) / 2 + shift;
    // The picture is 16 high, so starting at y-8 centres it vertically.
    DrawPicture(d.hDC, d.CtlID, x, y - 8);
    // The caption starts past the picture and the gap (16+4).
    RECT at{x + 20, r.top + shift, r.right, r.bottom + shift};
    SetBkMode(d.hDC, TRANSPARENT);
    SetTextColor(d.hDC, GetSysColor(d.itemState & ODS_DISABLED ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextW(
        d.hDC, caption, -1, &at,
        DT_SINGLELINE | DT_VCENTER | DT_LEFT | (d.itemState & ODS_NOACCEL ? DT_HIDEPREFIX : 0));
    SelectObject(d.hDC, oldFont);
    if (d.itemState & ODS_FOCUS) {
      RECT focus = r;
      // The focus rectangle sits 4 pixels inside the button's edge.
      InflateRect(&focus, -4, -4);
      DrawFocusRect(d.hDC, &focus);
    }
  }

  static void DrawPicture(HDC dc, UINT id, int x, int y) {
    const COLORREF colour = id == IDC_BTNTEST ? RGB(0x1f, 0x5f, 0xbf)
                            : id == IDC_BTNOK ? RGB(0x1a, 0x8c, 0x2e)
                                              : RGB(0xc8, 0x28, 0x28);
    // A new pen is made for each drawing. It is deleted only after the old pen is selected back,
    // because the DC still holds it until then.
    HPEN pen = CreatePen(PS_SOLID, 2, colour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // The null brush leaves the ellipses as outlines.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    if (id == IDC_BTNTEST) {
      Ellipse(dc, x + 1, y + 1, x + 15, y + 15);
      Ellipse(dc, x + 5, y + 1, x + 11, y + 15);
      MoveToEx(dc, x + 1, y + 8, nullptr);
      LineTo(dc, x + 15, y + 8);
    } else if (id == IDC_BTNOK) {
      const POINT tick[] = {{x + 2, y + 8}, {x + 6, y + 12}, {x + 14, y + 3}};
      Polyline(dc, tick, 3);
    } else {
      MoveToEx(dc, x + 3, y + 3, nullptr);
      LineTo(dc, x + 13, y + 13);
      MoveToEx(dc, x + 13, y + 3, nullptr);
      LineTo(dc, x + 3, y + 13);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }

  bool IsButton(HWND w) const {
    return w && (w == GetDlgItem(h_, IDC_BTNOK) || w == GetDlgItem(h_, IDC_BTNCANCEL) ||
                 w == GetDlgItem(h_, IDC_BTNTEST));
  }

  cb::console::SettingsEdits Edits() const {
    // The text is read as UTF-8, in the order host, site name, port.
    return {WindowTextUtf8(GetDlgItem(h_, IDC_EDTHOST)),
            WindowTextUtf8(GetDlgItem(h_, IDC_EDTWEBNAME)),
            WindowTextUtf8(GetDlgItem(h_, IDC_EDTWEBPORT))};
  }

  void FormShow() {
    const cb::console::SettingsEdits e = logic_.FormShow();
    SetWindowTextUtf8(GetDlgItem(h_, IDC_EDTHOST), e.host);
    SetWindowTextUtf8(GetDlgItem(h_, IDC_EDTWEBNAME), e.webName);
    SetWindowTextUtf8(GetDlgItem(h_, IDC_EDTWEBPORT), e.webPort);
  }

  void btnOkClick() {
    logic_.btnOkClick(Edits());
    // logic_ gets the edits before the dialog ends with 1.
    EndDialog(h_, 1);
  }

  void btnCancelClick() { EndDialog(h_, 0); }

  void btnTestClick() {
    const std::string message = logic_.btnTestClick(Edits());
    MessageBoxW(h_, cb::platform::win32::Widen(message).c_str(), L"提示",
                MB_OK | MB_ICONINFORMATION);
  }

  cb::console::SetVuvUzaLogic logic_;
  HWND h_ = nullptr;
};

}  // namespace

// The dialog object lives on this stack frame for the whole modal run.
int ShowSettingsModal(cb::console::SettingsActions& actions) {
  TfrmSetVuvUza dialog(actions);
  return dialog.ShowModal();
}
