// The main form TfrmMain: never shown; the program's face is its icon in the
// notification area, whose menu opens the settings dialog and the log viewer
// and ends the program.
#pragma once

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>

namespace cb::server {

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  // endProcess ends the process at once ("关闭").
  explicit TfrmMain(std::function<void()> endProcess, QWidget* parent = nullptr);

  // The icon, shown from the start; the desktop shows it while it has a
  // notification area.
  QSystemTrayIcon* tryIcon = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* atVuvUzaSet = nullptr;
  QAction* atVwLog = nullptr;
  QAction* atClose = nullptr;

  // The actions' handlers.
  void atVuvUzaSetExecute();
  void atVwLogExecute();
  void atCloseExecute();

 private:
  void FormCreate();

  std::function<void()> endProcess_;
};

}  // namespace cb::server
