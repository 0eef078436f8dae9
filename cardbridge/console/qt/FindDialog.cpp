/*
 * Builds the modeless find dialog, where only the search edit and Find Next are live. Pressing
 * Find Next emits find(), and the owner runs the search after reading FindText.
 */
#include "cardbridge/console/qt/FindDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("FindDialog1");
  setWindowTitle(QStringLiteral("查找"));
  // Modeless, so the text pane stays usable while the dialog is open.
  setModal(false);

  auto* label = new QLabel(QStringLiteral("查找内容(&N):"), this);
  edtFindText_ = new QLineEdit(this);
  edtFindText_->setObjectName("edtFindText");
  label->setBuddy(edtFindText_);

  auto* wholeWord = new QCheckBox(QStringLiteral("全字匹配(&W)"), this);
  auto* matchCase = new QCheckBox(QStringLiteral("区分大小写(&C)"), this);
  // Greyed out because nothing reads these choices: the search is always forward and
  // case-sensitive.
  wholeWord->setEnabled(false);
  matchCase->setEnabled(false);

  auto* direction = new QGroupBox(QStringLiteral("方向"), this);
  auto* up = new QRadioButton(QStringLiteral("向上(&U)"), direction);
  auto* down = new QRadioButton(QStringLiteral("向下(&D)"), direction);
  down->setChecked(true);
  direction->setEnabled(false);
  auto* dirLayout = new QHBoxLayout(direction);
  dirLayout->addWidget(up);
  dirLayout->addWidget(down);

  btnFindNext_ = new QPushButton(QStringLiteral("查找下一个(&F)"), this);
  btnFindNext_->setObjectName("btnFindNext");
  btnFindNext_->setDefault(true);
  // Starts disabled to match the empty edit; the textChanged connection below enables it, and
  // SetFindText triggers it too.
  btnFindNext_->setEnabled(false);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label, 0, 0);
  grid->addWidget(edtFindText_, 0, 1, 1, 2);
  grid->addWidget(btnFindNext_, 0, 3);
  grid->addWidget(wholeWord, 1, 0, 1, 2);
  grid->addWidget(direction, 1, 2, 2, 1);
  grid->addWidget(cancel, 1, 3);
  grid->addWidget(matchCase, 2, 0, 1, 2);

  // As in the system's dialog, Find Next is offered only with something to find.
  connect(edtFindText_, &QLineEdit::textChanged, this,
          [this](const QString& t) { btnFindNext_->setEnabled(!t.isEmpty()); });
  // Only the signal is sent; the dialog does no searching itself.
  connect(btnFindNext_, &QPushButton::clicked, this, &TFindDialog::find);
  // close() hides the dialog, so the search text is kept for the next showing.
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

QString TFindDialog::FindText() const {
  return edtFindText_->text();
}

void TFindDialog::SetFindText(const QString& text) {
  edtFindText_->setText(text);
}
