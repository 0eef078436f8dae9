/*
 * Implements a folder picker on a resource dialog holding a tree view: a My Computer root, the
 * drives below it, and subfolders read each time an item opens, under the shell's names and icons.
 * Each tree item keeps in its lParam an index into paths_, handed out by PathIndex so one folder
 * string maps to one index, while -1 marks the root. Instance keeps one dialog for the process;
 * ShowModal shows it, runs the modal loop until the OK or Cancel button or closing sets done_,
 * then hides it and answers ok_. Selecting an item passes its folder to choice_, and the path edit
 * shows choice_'s text.
 */
#include "cardbridge/console/win32/untGetDirDialog.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "cardbridge/console/win32/ConsoleResources.h"
#include "cardbridge/console/win32/ConsoleWindows.h"
#include "platform/win32/WinText.h"

using namespace cb::console::win32;

namespace {

// The tree item of My Computer has no folder.
constexpr int kNoFolder = -1;

// The visible subfolders of `folder` (with its trailing "\"), by name.
std::vector<std::wstring> Subfolders(const std::wstring& folder, bool firstOnly) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  // FindExSearchLimitToDirectories is only a hint to the file system, so the attribute test below
  // still drops plain files.
  HANDLE find = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchLimitToDirectories, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const DWORD a = data.dwFileAttributes;
    const std::wstring name = data.cFileName;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ||
        name == L"." || name == L"..") {
      continue;
    }
    names.push_back(name);
  } while (!(firstOnly && !names.empty()) && FindNextFileW(find, &data));
  FindClose(find);
  // lstrcmpiW orders the names without regard to case, by the user's locale.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return lstrcmpiW(a.c_str(), b.c_str()) < 0;
  });
  return names;
}

int SystemIcon(const wchar_t* path, DWORD attributes, UINT flags) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path, attributes, &info, sizeof info,
                      SHGFI_SYSICONINDEX | SHGFI_SMALLICON | flags)) {
    // On failure icon 0 of the system image list is used.
    return 0;
  }
  return info.iIcon;
}

}  // namespace

TfrmGetDirDialog* TfrmGetDirDialog::Instance() {
  // Lives until the program ends; its window goes with the process.
  static TfrmGetDirDialog* picker = new TfrmGetDirDialog();
  return picker;
}

TfrmGetDirDialog::TfrmGetDirDialog() {
  LoadControlLibraries();
  // Creates the dialog modeless with no owner and passes this as the WM_INITDIALOG parameter; on
  // failure h_ stays null and ShowModal throws.
  h_ = CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(IDD_GETDIRDIALOG), nullptr,
                          &TfrmGetDirDialog::Proc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK TfrmGetDirDialog::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    // Messages that arrive before WM_INITDIALOG find no pointer yet and get FALSE, the default
    // handling.
    SetWindowLongPtrW(h, DWLP_USER, lp);
    // Set here because CreateDialogParamW has not yet returned when the WM_INITDIALOG handlers use
    // h_.
    reinterpret_cast<TfrmGetDirDialog*>(lp)->h_ = h;
  }
  auto* self = reinterpret_cast<TfrmGetDirDialog*>(GetWindowLongPtrW(h, DWLP_USER));
  // An exception from a handler is reported and the message counts as handled (TRUE).
  return self ? Guarded([&] { return self->Handle(msg, wp, lp); }, INT_PTR{TRUE}) : FALSE;
}

INT_PTR TfrmGetDirDialog::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      tree_ = GetDlgItem(h_, IDC_DIRDIRTREE);
      SetClientSizeCentred(h_, 340, 331);
      Layout();
      AddRoot();
      // TRUE lets the dialog manager give the focus to its first control.
      return TRUE;
    case WM_COMMAND:
      // Enter and Escape (IDOK, IDCANCEL) do nothing: the flat buttons are
      // neither default nor cancel buttons.
      if (HIWORD(wp) != BN_CLICKED) return FALSE;
      if (LOWORD(wp) == IDC_DIRBTNOK) btnOkClick();
      if (LOWORD(wp) == IDC_DIRBTNCANCEL) btnCancelClick();
      return TRUE;
    case WM_CLOSE:
      btnCancelClick();
      return TRUE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      // Notifications from other controls keep the default handling.
      if (hdr->hwndFrom != tree_) return FALSE;
      if (hdr->code == TVN_SELCHANGEDW) {
        dirDirTreeChange();
      } else if (hdr->code == TVN_ITEMEXPANDINGW) {
        const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(lp);
        // Only opening reads folders; collapsing keeps the children until the next opening
        // rebuilds them.
        if (tv->action & TVE_EXPAND) Expand(tv->itemNew.hItem);
      } else if (hdr->code == NM_RCLICK) {
        // A right click selects the item under the mouse.
        TVHITTESTINFO hit{};
        GetCursorPos(&hit.pt);
        ScreenToClient(tree_, &hit.pt);
        if (HTREEITEM item = TreeView_HitTest(tree_, &hit)) TreeView_SelectItem(tree_, item);
      }
      return FALSE;
    }
  }
  return FALSE;
}

void TfrmGetDirDialog::Layout() {
  // The tree above a bottom bar of 38 pixels: label, path edit, two buttons.
  RECT c;
  GetClientRect(h_, &c);
  const int barTop = c.bottom - 38;
  // Painting is skipped here (FALSE) since Layout runs only from WM_INITDIALOG, before the dialog
  // shows; with a client width of 340 the edit spans 46 to 212, OK starts at 216 and Cancel at
  // 278.
  MoveWindow(tree_, 0, 0, c.right, barTop, FALSE);
  MoveWindow(GetDlgItem(h_, IDC_LBLPATH), 6, barTop + 12, 40, 16, FALSE);
  MoveWindow(GetDlgItem(h_, IDC_EDTDIRPATH), 46, barTop + 8, c.right - 46 - 128, 22, FALSE);
  MoveWindow(GetDlgItem(h_, IDC_DIRBTNOK), c.right - 124, barTop + 6, 58, 26, FALSE);
  MoveWindow(GetDlgItem(h_, IDC_DIRBTNCANCEL), c.right - 62, barTop + 6, 58, 26, FALSE);
}

HTREEITEM TfrmGetDirDialog::AddItem(HTREEITEM parent, const std::wstring& text, int path, int image,
                                    int selectedImage, bool canOpen) {
  TVINSERTSTRUCTW ins{};
  ins.hParent = parent;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  ins.item.pszText = const_cast<wchar_t*>(text.c_str());
  ins.item.lParam = path;
  ins.item.iImage = image;
  ins.item.iSelectedImage = selectedImage;
  // cChildren 1 shows an expand button before any child exists; Expand fills the children when the
  // item opens.
  ins.item.cChildren = canOpen ? 1 : 0;
  return reinterpret_cast<HTREEITEM>(
      SendMessageW(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

void TfrmGetDirDialog::AddRoot() {
  // The shell's own image list and My Computer's name and icon.
  SHFILEINFOW info{};
  // With SHGFI_SYSICONINDEX the call answers the system image list; the tree shares it, so every
  // icon index from later calls applies as it is.
  const auto images = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  TreeView_SetImageList(tree_, images, TVSIL_NORMAL);
  std::wstring name = L"My Computer";
  int icon = 0;
  PIDLIST_ABSOLUTE computer = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(h_, CSIDL_DRIVES, &computer)) && computer) {
    if (SHGetFileInfoW(reinterpret_cast<const wchar_t*>(computer), 0, &info, sizeof info,
                       SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON)) {
      name = info.szDisplayName;
      icon = info.iIcon;
    }
    // The shell allocates the item id list; it is freed whether or not the name lookup succeeded.
    CoTaskMemFree(computer);
  }
  HTREEITEM root = AddItem(TVI_ROOT, name, kNoFolder, icon, icon);
  TreeView_Expand(tree_, root, TVE_EXPAND);
}

int TfrmGetDirDialog::PathIndex(const std::wstring& folder) {
  // For example, the first folder seen gets 0 and the next new one 1; a folder seen again, as at
  // each reopening, keeps its index, so paths_ grows only with new strings.
  const auto [it, added] = pathIndex_.try_emplace(folder, static_cast<int>(paths_.size()));
  if (added) paths_.push_back(folder);
  return it->second;
}

void TfrmGetDirDialog::Expand(HTREEITEM item) {
  // The children are read again at each opening, so the tree shows folders
  // made or removed since.
  while (HTREEITEM child = TreeView_GetChild(tree_, item)) TreeView_DeleteItem(tree_, child);
  TVITEMW it{};
  it.mask = TVIF_PARAM;
  it.hItem = item;
  TreeView_GetItem(tree_, &it);
  const int index = static_cast<int>(it.lParam);
  int added = 0;
  if (index == kNoFolder) {
    // My Computer: the drives, under the shell's names and icons.
    wchar_t drives[512];
    // The call answers 0 on failure and a length past the buffer when the list does not fit; the
    // loop's test then adds no drive.
    const DWORD n = GetLogicalDriveStringsW(511, drives);
    // The buffer holds drive roots such as "C:\" separated by terminators and ended by an empty
    // string.
    for (const wchar_t* d = drives; n && n < 512 && *d; d += wcslen(d) + 1) {
      SHFILEINFOW info{};
      std::wstring name = d;
      int icon = 0;
      if (SHGetFileInfoW(d, 0, &info, sizeof info,
                         SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON)) {
        if (info.szDisplayName[0]) name = info.szDisplayName;
        icon = info.iIcon;
      }
      // The drive root with its trailing backslash is the stored path.
      AddItem(item, name, PathIndex(d), icon, icon);
      ++added;
    }
  } else {
    // A folder: its subfolders, hidden and system ones left out, by name.
    const std::wstring folder = paths_[static_cast<std::size_t>(index)];
    std::wstring base = folder;
    // Adds the separator only when missing, since drive roots already end in one.
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    const std::vector<std::wstring> names = Subfolders(base, false);
    // Looked up once for all folders: with SHGFI_USEFILEATTRIBUTES the icons come from the
    // attribute alone, not from the disk.
    static const int closed =
        SystemIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY, SHGFI_USEFILEATTRIBUTES);
    static const int open =
        SystemIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY, SHGFI_USEFILEATTRIBUTES | SHGFI_OPENICON);
    for (const auto& name : names) {
      AddItem(item, name, PathIndex(base + name), closed, open,
              !Subfolders(base + name + L"\\", true).empty());
      ++added;
    }
  }
  // An item with nothing below it loses its expand button, as does a folder whose listing fails.
  if (added == 0) {
    it.mask = TVIF_CHILDREN;
    it.cChildren = 0;
    TreeView_SetItem(tree_, &it);
  }
}

bool TfrmGetDirDialog::ShowModal(HWND owner) {
  // A dialog that could not be created throws with the thread's last error.
  if (!h_) ThrowLastError();
  done_ = false;
  ok_ = false;
  ShowWindow(h_, SW_SHOW);
  SetForegroundWindow(h_);
  RunModal(h_, owner, done_);
  ShowWindow(h_, SW_HIDE);
  return ok_;
}

void TfrmGetDirDialog::btnOkClick() {
  ok_ = true;
  done_ = true;
}

void TfrmGetDirDialog::btnCancelClick() {
  ok_ = false;
  done_ = true;
}

void TfrmGetDirDialog::dirDirTreeChange() {
  TVITEMW it{};
  wchar_t text[MAX_PATH];
  it.mask = TVIF_PARAM | TVIF_TEXT;
  it.hItem = TreeView_GetSelection(tree_);
  it.pszText = text;
  it.cchTextMax = MAX_PATH;
  // With no selection, or a failed read, choice_ and the edit keep what they had.
  if (!it.hItem || !TreeView_GetItem(tree_, &it)) return;
  const int index = static_cast<int>(it.lParam);
  // The range test treats the root's -1, and any index paths_ does not hold, as no folder.
  const bool isFolder = index >= 0 && static_cast<std::size_t>(index) < paths_.size();
  // My Computer reports its name, which is no folder.
  choice_.TreeChanged(
      cb::platform::win32::Narrow(isFolder ? paths_[static_cast<std::size_t>(index)] : text),
      isFolder);
  // The edit follows folders only; on My Computer it keeps its last text.
  if (isFolder) SetWindowTextUtf8(GetDlgItem(h_, IDC_EDTDIRPATH), choice_.EditText());
}
