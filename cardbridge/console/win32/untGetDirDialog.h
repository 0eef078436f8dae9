// The log viewer's folder picker in Win32: the shell's folder tree rooted at My
// Computer, the chosen path and OK / Cancel (dialog resource IDD_GETDIRDIALOG).
// One picker is created at its first use and lives until the program ends, so
// the chosen folder and the tree's selection survive between uses.
#pragma once

// windows.h first: the other system headers need its types.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <map>
#include <string>
#include <vector>

#include "cardbridge/console/FolderChoice.h"

class TfrmGetDirDialog {
 public:
  // The application's picker: the existing one or a new one. Main thread only.
  static TfrmGetDirDialog* Instance();

  // Shows the picker modally, `owner` (may be null) disabled meanwhile; answers
  // true when it ended with OK.
  bool ShowModal(HWND owner);

  // The chosen folder without leading and trailing blanks and control characters;
  // empty until a folder has been chosen.
  const std::string& SelectedDir() const { return choice_.SelectedDir(); }

  void btnOkClick();
  void btnCancelClick();
  // The tree's selection changed; the tree is asked for its selected item.
  void dirDirTreeChange();

 private:
  TfrmGetDirDialog();
  static INT_PTR CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  INT_PTR Handle(UINT msg, WPARAM wp, LPARAM lp);
  void Layout();
  void AddRoot();
  void Expand(HTREEITEM item);
  // A drive or My Computer always offers to open (a drive is not read before
  // it is opened); a folder offers it when it has subfolders.
  HTREEITEM AddItem(HTREEITEM parent, const std::wstring& text, int path, int image,
                    int selectedImage, bool canOpen = true);
  // The index of folder in paths_, added when it is new: a folder opened again
  // reuses the entries of its subfolders.
  int PathIndex(const std::wstring& folder);

  HWND h_ = nullptr;
  HWND tree_ = nullptr;
  // The folder of each tree item (its lParam is the index); My Computer has none.
  std::vector<std::wstring> paths_;
  std::map<std::wstring, int> pathIndex_;
  cb::console::FolderChoice choice_;
  bool done_ = false;
  bool ok_ = false;
};
