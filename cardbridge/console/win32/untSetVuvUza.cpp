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
    return r == 1 ? 1 : 0;
  }

 private:
  static INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) SetWindowLongPtrW(h, DWLP_USER, lp);
    auto* self = reinterpret_cast<TfrmSetVuvUza*>(GetWindowLongPtrW(h, DWLP_USER));
    return self ? self->Handle(h, msg, wp, lp) : FALSE;
  }

  INT_PTR Handle(HWND h, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
      case WM_INITDIALOG:
        h_ = h;
        SetClientSizeCentred(h, 342, 227);
        Layout();
        FormShow();
        return TRUE;
      case WM_SETCURSOR:
        // The three buttons show the hand cursor.
        if (IsButton(reinterpret_cast<HWND>(wp))) {
          SetCursor(LoadCursorW(nullptr, IDC_HAND));
          SetWindowLongPtrW(h, DWLP_MSGRESULT, TRUE);
          return TRUE;
        }
        return FALSE;
      case WM_COMMAND:
        // Enter and Escape arrive as IDOK and IDCANCEL: no button of this dialog
        // is its default or cancel button, so they do nothing.
        if (HIWORD(wp) != BN_CLICKED) return FALSE;
        switch (LOWORD(wp)) {
          case IDC_BTNOK: btnOkClick(); return TRUE;
          case IDC_BTNCANCEL: btnCancelClick(); return TRUE;
          case IDC_BTNTEST: btnTestClick(); return TRUE;
        }
        return FALSE;
      case WM_CLOSE:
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
        {IDC_GROUPBOX1, 8, 6, 326, 170},  {IDC_LABEL1, 24, 30, 92, 28},
        {IDC_EDTHOST, 118, 33, 200, 22},  {IDC_LABEL2, 24, 80, 92, 28},
        {IDC_EDTWEBNAME, 118, 83, 200, 22}, {IDC_LABEL3, 24, 130, 92, 28},
        {IDC_EDTWEBPORT, 118, 133, 200, 22}, {IDC_BTNTEST, 21, 189, 90, 26},
        {IDC_BTNOK, 126, 189, 90, 26},     {IDC_BTNCANCEL, 231, 189, 90, 26},
    };
    for (const auto& p : places) MoveWindow(GetDlgItem(h_, p.id), p.x, p.y, p.w, p.h, FALSE);
  }

  bool IsButton(HWND w) const {
    return w && (w == GetDlgItem(h_, IDC_BTNOK) || w == GetDlgItem(h_, IDC_BTNCANCEL) ||
                 w == GetDlgItem(h_, IDC_BTNTEST));
  }

  cb::console::SettingsEdits Edits() const {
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

int ShowSettingsModal(cb::console::SettingsActions& actions) {
  TfrmSetVuvUza dialog(actions);
  return dialog.ShowModal();
}
