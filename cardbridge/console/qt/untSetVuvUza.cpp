/*
 * Builds the settings dialog and hands its events to SetVuvUzaLogic. A programmatic show loads the
 * edits from the ini file, and OK saves them and accepts. Test applies and tests the edits and
 * shows the answer in a message box, while Cancel rejects. Edits() collects the three edit texts
 * as UTF-8 for each logic call.
 */
#include "cardbridge/console/qt/untSetVuvUza.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "cardbridge/console/qt/ConsoleFont.h"

namespace {

// Makes a fixed-size button with a standard style icon and a pointing-hand cursor.
QPushButton* DialogButton(const QString& caption, const char* name, QStyle::StandardPixmap icon,
                          QWidget* parent) {
  auto* b = new QPushButton(parent->style()->standardIcon(icon), caption, parent);
  b->setObjectName(name);
  b->setCursor(Qt::PointingHandCursor);
  // No button answers Enter or Escape for the dialog.
  b->setAutoDefault(false);
  b->setDefault(false);
  b->setFixedSize(90, 26);
  return b;
}

// Fixed 200-pixel width so the three edits line up in the grid's second column.
QLineEdit* Edit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setFixedWidth(200);
  return e;
}

}  // namespace

TfrmSetVuvUza::TfrmSetVuvUza(cb::console::SettingsActions& actions, QWidget* parent)
    : QDialog(parent), logic_(actions) {
  setObjectName("frmSetVuvUza");
  setWindowTitle(QStringLiteral("设置"));
  setFont(cb::console::ConsoleFont());
  // The dialog cannot be resized; its grid and button row are laid out for 342 by 227 pixels.
  setFixedSize(342, 227);

  auto* group = new QGroupBox(QStringLiteral("设置信息"), this);
  group->setObjectName("GroupBox1");
  auto* label1 = new QLabel(QStringLiteral("WebService\n服务器域名："), group);
  label1->setObjectName("Label1");
  edtHost_ = Edit("edtHost", group);
  auto* label2 = new QLabel(QStringLiteral("WebService\n服务器站名："), group);
  label2->setObjectName("Label2");
  edtWebName_ = Edit("edtWebName", group);
  auto* label3 = new QLabel(QStringLiteral("WebService\n服务器端口："), group);
  label3->setObjectName("Label3");
  edtWebPort_ = Edit("edtWebPort", group);
  // Shown only until FormShow fills the edit from the ini file, whose own default is also 80.
  edtWebPort_->setText(QStringLiteral("80"));
  label1->setBuddy(edtHost_);
  label2->setBuddy(edtWebName_);
  label3->setBuddy(edtWebPort_);
  auto* grid = new QGridLayout(group);
  grid->addWidget(label1, 0, 0);
  grid->addWidget(edtHost_, 0, 1);
  grid->addWidget(label2, 1, 0);
  grid->addWidget(edtWebName_, 1, 1);
  grid->addWidget(label3, 2, 0);
  grid->addWidget(edtWebPort_, 2, 1);

  btnTest_ = DialogButton(QStringLiteral("测试(&T)"), "btnTest", QStyle::SP_BrowserReload, this);
  btnOk_ = DialogButton(QStringLiteral("确定(&O)"), "btnOk", QStyle::SP_DialogOkButton, this);
  btnCancel_ =
      DialogButton(QStringLiteral("取消(&C)"), "btnCancel", QStyle::SP_DialogCancelButton, this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnTest_);
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);

  setTabOrder(edtHost_, edtWebName_);
  setTabOrder(edtWebName_, edtWebPort_);
  setTabOrder(edtWebPort_, btnTest_);
  setTabOrder(btnTest_, btnOk_);
  setTabOrder(btnOk_, btnCancel_);

  connect(btnOk_, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnTest_, &QPushButton::clicked, this, [this] { btnTestClick(); });
}

void TfrmSetVuvUza::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored. Only a programmatic show reloads, so edits typed but not saved survive.
  if (!event->spontaneous()) FormShow();
}

void TfrmSetVuvUza::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject on Escape whatever its buttons are; only Cancel, OK and
  // the close box end this dialog.
  if (event->matches(QKeySequence::Cancel)) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Takes the texts as typed, without trimming; ApplySettings rejects an empty web name, and an
// empty host outside test mode.
cb::console::SettingsEdits TfrmSetVuvUza::Edits() const {
  return {edtHost_->text().toStdString(), edtWebName_->text().toStdString(),
          edtWebPort_->text().toStdString()};
}

void TfrmSetVuvUza::FormShow() {
  const cb::console::SettingsEdits e = logic_.FormShow();
  edtHost_->setText(QString::fromStdString(e.host));
  edtWebName_->setText(QString::fromStdString(e.webName));
  edtWebPort_->setText(QString::fromStdString(e.webPort));
}

void TfrmSetVuvUza::btnOkClick() {
  // Saves the edits and makes them running before accept() ends exec().
  logic_.btnOkClick(Edits());
  accept();
}

void TfrmSetVuvUza::btnCancelClick() {
  reject();
}

void TfrmSetVuvUza::btnTestClick() {
  // Each outcome comes back as text, so success and failure share one information box. A
  // non-standard exception during apply leaves the text empty.
  const std::string message = logic_.btnTestClick(Edits());
  QMessageBox::information(this, QStringLiteral("提示"), QString::fromStdString(message));
}

// Answers exec()'s result: Accepted after OK, Rejected after Cancel or the close box. The dialog
// and its logic are built fresh for each call.
int ShowSettingsModal(cb::console::SettingsActions& actions) {
  TfrmSetVuvUza dialog(actions);
  return dialog.exec();
}
