// The folder picker of the log viewer: a tree of the file system's folders, the
// chosen path and OK / Cancel. One picker is created at its first use and lives
// until the program ends, so the chosen folder survives between uses.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "cardbridge/console/FolderChoice.h"

class QFileIconProvider;
class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

class TfrmGetDirDialog : public QDialog {
  Q_OBJECT

 public:
  // The application's picker: the existing one, or a new one owned by the
  // application (deleted when the application ends). Main thread only, with a
  // QApplication running.
  static TfrmGetDirDialog* Instance();
  ~TfrmGetDirDialog() override;

  // The chosen folder without leading and trailing blanks and control characters;
  // empty until a folder has been chosen.
  const std::string& SelectedDir() const { return choice_.SelectedDir(); }

  void btnOkClick();
  void btnCancelClick();
  // The tree's selection changed; the tree is asked for its selected path. Only
  // a selection (a click, a right click, the keyboard) chooses a folder.
  void dirDirTreeChange();

 private:
  explicit TfrmGetDirDialog(QWidget* parent = nullptr);

  QTreeView* dirDirTree_;
  std::unique_ptr<QFileIconProvider> iconProvider_;
  QFileSystemModel* model_;
  QLineEdit* edtDirPath_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
  cb::console::FolderChoice choice_;
};
