// The log viewer window: finds log files, lists their paths, shows the chosen
// file's text and searches in it. What it does lives in cb::console::LogViewer;
// this window draws it and forwards its events.
#pragma once

#include <QDialog>
#include <QTimer>
#include <string>

#include "cardbridge/console/LogViewer.h"
#include "platform/DirectoryListing.h"

class QAction;
class QListWidget;
class QPushButton;
class QTextEdit;
class TFindDialog;

class TfrmShowInfo : public QDialog, private cb::console::LogViewerView {
  Q_OBJECT

 public:
  // `appPath` is the program's folder with its trailing separator. The viewer
  // opens with an empty list and an empty text pane.
  explicit TfrmShowInfo(
      std::string appPath, QWidget* parent = nullptr,
      const cb::platform::DirectoryListing& fs = cb::platform::SystemDirectoryListing());
  ~TfrmShowInfo() override;

  // Event handlers (the actions and buttons of the window run them).
  void ViewLogExecute();
  void FindErrorLogExecute();
  void OpenErrorLogDirExecute();
  void btnCloseClick();
  void FindTxtExecute();
  void FindDialog1Find();
  // Ctrl+F, whatever Shift and Alt do, runs FindTxt. `key` is a Qt key code.
  void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

 protected:
  // Sees every key press meant for this window before the focused control does.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Escape does not close the viewer.
  void keyPressEvent(QKeyEvent* event) override;
  // Gives the window its outer size once the frame is known.
  void showEvent(QShowEvent* event) override;

 private:
  void ShowLogList(const cb::console::LogFileList& list) override;
  int SelectedLogIndex() const override;
  void ShowLogText(const std::string& utf8) override;
  bool PickLogFolder(std::string& folder) override;
  void FitOuterSize();

  cb::console::LogViewer logic_;
  QAction* ViewLog_;
  QAction* FindErrorLog_;
  QAction* OpenErrorLogDir_;
  QAction* FindTxt_;
  QPushButton* btnFindErrorLog_;
  QPushButton* btnOpenErrorLogDir_;
  QPushButton* btnClose_;
  QListWidget* lisbErrorLog_;
  QTextEdit* redtErrorLog_;
  TFindDialog* FindDialog1_;
  QTimer fitTimer_;
  int fitTries_ = 0;
  bool outerSizeFitted_ = false;
};

// Creates a log viewer for the program folder `appPath`, shows it modally and
// deletes it when it closes; answers the dialog's result. Main thread only.
int ShowLogViewerModal(const std::string& appPath);
