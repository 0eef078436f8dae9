#include "cardbridge/server/untMain.h"

#include <QPainter>
#include <QPixmap>

#include "cardbridge/console/untShowInfo.h"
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

// Shown by a menu item whose dialog this build does not have.
void NotAvailable(const char* what) {
  platform::Env* env = platform::CurrentEnv();
  if (env && env->message_boxes)
    env->message_boxes->Show(std::string(what) + "不可用", kNoticeCaption,
                             platform::MessageIcon::Information);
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

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tryIcon = new QSystemTrayIcon(ProgramIcon(), this);
    tryIcon->setToolTip(QStringLiteral("霁禾数据传输服务器"));
    tryIcon->setContextMenu(PopupMenu1);
    tryIcon->show();
  }
  FormCreate();
}

void TfrmMain::FormCreate() {
  // The form is never shown and has no taskbar button.
  resize(0, 0);
  setWindowFlag(Qt::Tool);
}

void TfrmMain::atVuvUzaSetExecute() {
  NotAvailable("服务器设置");
}

void TfrmMain::atVwLogExecute() {
  NotAvailable("查看日志");
}

void TfrmMain::atCloseExecute() {
  endProcess_();
}

}  // namespace cb::server
