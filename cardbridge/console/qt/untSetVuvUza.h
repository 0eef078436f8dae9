// The settings dialog: edits the head-office host name, site name and port of
// "VuvUza.ini", saves them and tests them. What it does lives in
// cb::console::SetVuvUzaLogic; this window draws it and forwards its events.
#pragma once

#include <QDialog>

#include "cardbridge/console/SettingsLogic.h"

class QLineEdit;
class QPushButton;

class TfrmSetVuvUza : public QDialog {
  Q_OBJECT

 public:
  // `actions` serves this dialog alone and outlives it.
  explicit TfrmSetVuvUza(cb::console::SettingsActions& actions, QWidget* parent = nullptr);

  void FormShow();
  void btnOkClick();
  void btnCancelClick();
  void btnTestClick();

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape does not close the dialog: it has no cancel button.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  cb::console::SettingsEdits Edits() const;

  cb::console::SetVuvUzaLogic logic_;
  QLineEdit* edtHost_;
  QLineEdit* edtWebName_;
  QLineEdit* edtWebPort_;
  QPushButton* btnTest_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
};

// Creates a settings dialog over `actions` (a fresh one for each showing: it owns
// the dialog's proxy), shows it modally and deletes it when it closes; answers
// the dialog's result. Main thread only.
int ShowSettingsModal(cb::console::SettingsActions& actions);
