#include "cardbridge/server/untMain.h"

#include <QPainter>
#include <QPixmap>

#include "cardbridge/console/SettingsGateway.h"
#include "cardbridge/console/qt/untSetVuvUza.h"
#include "cardbridge/console/qt/untShowInfo.h"
#include "cardbridge/gateway/ErrorReport.h"
#include "cardbridge/gateway/untGLOBAL.h"
#include "cardbridge/server/QtMessageBoxes.h"
#include "platform/Env.h"

namespace cb::server {

namespace {

// The program's one fixed icon image: a blue card with a white "V".
QIcon ProgramIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1f, 0x5f, 0xbf));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(1, 5, 30, 22), 4, 4);
  painter.setPen(QPen(Qt::white, 3));
  painter.drawLine(QPointF(10, 10), QPointF(16, 22));
  painter.drawLine(QPointF(16, 22), QPointF(22, 10));
  return QIcon(pixmap);
}

}  // namespace

TfrmMain::TfrmMain(std::function<void()> endProcess, QWidget* parent)
    : QWidget(parent), endProcess_(std::move(endProcess)) {
  setWindowTitle(QStringLiteral("VuvUza服务端"));
  setWindowIcon(ProgramIcon());

  atVwLog = new QAction(QStringLiteral("查看日志"), this);
  atVuvUzaSet = new QAction(QStringLiteral("服务器设置"), this);
  atClose = new QAction(QStringLiteral("关闭"), this);
  connect(atVwLog, &QAction::triggered, this, [this] { atVwLogExecute(); });
  connect(atVuvUzaSet, &QAction::triggered, this, [this] { atVuvUzaSetExecute(); });
  connect(atClose, &QAction::triggered, this, [this] { atCloseExecute(); });

  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction(atVuvUzaSet);  // N1
  PopupMenu1->addAction(atVwLog);      // N4
  PopupMenu1->addSeparator();          // N2
  PopupMenu1->addAction(atClose);      // N3

  // Made whether or not a notification area exists now: the icon appears when
  // one does (a panel that starts after the program), and again when it restarts.
  tryIcon = new QSystemTrayIcon(ProgramIcon(), this);
  tryIcon->setToolTip(QStringLiteral("霁禾数据传输服务器"));
  tryIcon->setContextMenu(PopupMenu1);
  tryIcon->show();
  FormCreate();
}

void TfrmMain::FormCreate() {
  // The form is never shown and has no taskbar button.
  resize(0, 0);
  setWindowFlag(Qt::Tool);
}

// Each showing gets a dialog of its own, freed when it closes; an error of its
// creation or showing goes to the application's error report.
void TfrmMain::atVuvUzaSetExecute() {
  try {
    console::GatewaySettingsActions actions;  // owns the dialog's own proxy
    ShowSettingsModal(actions);
  } catch (const std::exception& e) {
    gateway::ShowApplicationError(e.what());
  }
}

void TfrmMain::atVwLogExecute() {
  try {
    ShowLogViewerModal(gateway::AppPath.Get());
  } catch (const std::exception& e) {
    gateway::ShowApplicationError(e.what());
  }
}

void TfrmMain::atCloseExecute() {
  endProcess_();
}

}  // namespace cb::server
