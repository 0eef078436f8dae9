#include "cardbridge/console/qt/untShowInfo.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>

#include "cardbridge/console/TextFind.h"
#include "cardbridge/console/qt/ConsoleFont.h"
#include "cardbridge/console/qt/FindDialog.h"
#include "cardbridge/console/qt/untGetDirDialog.h"

namespace {

// The window's outer size, frame included.
constexpr QSize kOuterSize(695, 479);
// How long the window waits for its frame after it shows: 40 times 50 ms.
constexpr int kFitTries = 40;

// A list box whose click means "the operator clicked the list", wherever the click
// lands (also on an empty list), and whose keyboard moves count as clicks too. A
// click below the entries keeps the selection, as a Windows list box does.
class TLogListBox : public QListWidget {
 public:
  using QListWidget::QListWidget;
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (!indexAt(e->position().toPoint()).isValid()) {
      e->accept();
      return;
    }
    QListWidget::mousePressEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (indexAt(e->position().toPoint()).isValid())
      QListWidget::mouseReleaseEvent(e);
    else
      e->accept();
    if (e->button() == Qt::LeftButton && onClick) onClick();
  }
  void keyPressEvent(QKeyEvent* e) override {
    const int before = currentRow();
    QListWidget::keyPressEvent(e);
    if (currentRow() != before && onClick) onClick();
  }
};

QPushButton* ActionButton(const QString& caption, const char* name, QAction* action,
                          QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
  return b;
}

QAction* NamedAction(const QString& caption, const char* name, QObject* parent) {
  auto* a = new QAction(caption, parent);
  a->setObjectName(name);
  return a;
}

}  // namespace

TfrmShowInfo::TfrmShowInfo(std::string appPath, QWidget* parent,
                           const cb::platform::DirectoryListing& fs)
    : QDialog(parent), logic_(fs, *this, std::move(appPath)) {
  setObjectName("frmShowInfo");
  setWindowTitle(QStringLiteral("查看信息"));
  setFont(cb::console::ConsoleFont());
  // The client area until the window manager's frame is known (FitOuterSize).
  resize(kOuterSize);

  ViewLog_ = NamedAction(QStringLiteral("查看日志文件"), "ViewLog", this);
  FindErrorLog_ = NamedAction(QStringLiteral("快速查找日志文件"), "FindErrorLog", this);
  OpenErrorLogDir_ = NamedAction(QStringLiteral("选择日志文件夹"), "OpenErrorLogDir", this);
  FindTxt_ = NamedAction(QStringLiteral("文字查找"), "FindTxt", this);
  connect(ViewLog_, &QAction::triggered, this, [this] { ViewLogExecute(); });
  connect(FindErrorLog_, &QAction::triggered, this, [this] { FindErrorLogExecute(); });
  connect(OpenErrorLogDir_, &QAction::triggered, this, [this] { OpenErrorLogDirExecute(); });
  connect(FindTxt_, &QAction::triggered, this, [this] { FindTxtExecute(); });

  auto* pages = new QTabWidget(this);
  pages->setObjectName("PageControl1");
  auto* page = new QWidget(pages);
  page->setObjectName("TabSheet1");
  pages->addTab(page, QStringLiteral("服务器日志"));

  auto* bar = new QWidget(page);
  bar->setFixedHeight(44);
  btnFindErrorLog_ =
      ActionButton(QStringLiteral("快速查找日志文件(&Q)"), "btnFindErrorLog", FindErrorLog_, bar);
  btnOpenErrorLogDir_ = ActionButton(QStringLiteral("选择日志文件夹(&S)"), "btnOpenErrorLogDir",
                                     OpenErrorLogDir_, bar);
  btnClose_ = new QPushButton(QStringLiteral("关闭(&C)"), bar);
  btnClose_->setObjectName("btnClose");
  btnClose_->setAutoDefault(false);
  connect(btnClose_, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->addWidget(btnFindErrorLog_);
  barLayout->addWidget(btnOpenErrorLogDir_);
  barLayout->addWidget(btnClose_);
  barLayout->addStretch(1);

  auto* splitter = new QSplitter(Qt::Horizontal, page);
  splitter->setObjectName("RzSplitter1");
  splitter->setHandleWidth(7);
  splitter->setChildrenCollapsible(false);
  auto* list = new TLogListBox(splitter);
  list->setObjectName("lisbErrorLog");
  list->setFrameShape(QFrame::NoFrame);
  list->setSortingEnabled(false);
  list->onClick = [this] { ViewLog_->trigger(); };
  lisbErrorLog_ = list;
  redtErrorLog_ = new QTextEdit(splitter);
  redtErrorLog_->setObjectName("redtErrorLog");
  redtErrorLog_->setReadOnly(true);
  redtErrorLog_->setAcceptRichText(false);
  redtErrorLog_->setFrameShape(QFrame::NoFrame);
  redtErrorLog_->setLineWrapMode(QTextEdit::NoWrap);
  redtErrorLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  redtErrorLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  redtErrorLog_->setFont(cb::console::ConsoleFont());
  splitter->addWidget(list);
  splitter->addWidget(redtErrorLog_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({271, 695 - 271 - 7});

  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  pageLayout->addWidget(bar);
  pageLayout->addWidget(splitter, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages);

  FindDialog1_ = new TFindDialog(this);
  connect(FindDialog1_, &TFindDialog::find, this, [this] { FindDialog1Find(); });

  fitTimer_.setInterval(50);
  connect(&fitTimer_, &QTimer::timeout, this, [this] { FitOuterSize(); });

  qApp->installEventFilter(this);
}

TfrmShowInfo::~TfrmShowInfo() {
  qApp->removeEventFilter(this);
}

void TfrmShowInfo::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject on Escape; no button of the viewer is a cancel button.
  if (event->matches(QKeySequence::Cancel)) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmShowInfo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window manager frames the window some time after it is shown.
  if (!outerSizeFitted_) {
    fitTries_ = 0;
    fitTimer_.start();
  }
}

void TfrmShowInfo::FitOuterSize() {
  // The first time the frame is known the window takes its outer size and is
  // centred again; later changes (the operator resizing it) are left alone.
  // Without a frame after a while (no window manager) the client area keeps
  // the size.
  QWindow* window = windowHandle();
  const QMargins frame = window ? window->frameMargins() : QMargins();
  if (frame.isNull()) {
    if (++fitTries_ >= kFitTries) fitTimer_.stop();
    return;
  }
  fitTimer_.stop();
  outerSizeFitted_ = true;
  resize(kOuterSize.shrunkBy(frame));
  if (const QScreen* s = screen()) {
    QRect outer(QPoint(), kOuterSize);
    outer.moveCenter(s->availableGeometry().center());
    window->setFramePosition(outer.topLeft());
  }
}

void TfrmShowInfo::ViewLogExecute() {
  logic_.ViewLogExecute();
}

void TfrmShowInfo::FindErrorLogExecute() {
  logic_.FindErrorLogExecute();
}

void TfrmShowInfo::OpenErrorLogDirExecute() {
  logic_.OpenErrorLogDirExecute();
}

void TfrmShowInfo::btnCloseClick() {
  close();
}

void TfrmShowInfo::FindTxtExecute() {
  FindDialog1_->move(frameGeometry().topLeft() + QPoint(100, 100));
  // A selection over several lines reports its line breaks as paragraph
  // separators; the pane's text has line feeds there.
  QString selected = redtErrorLog_->textCursor().selectedText();
  selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  FindDialog1_->SetFindText(selected);
  FindDialog1_->show();
  FindDialog1_->raise();
  FindDialog1_->activateWindow();
}

void TfrmShowInfo::FindDialog1Find() {
  QTextCursor cursor = redtErrorLog_->textCursor();
  const cb::console::TextSelection current{cursor.selectionStart(),
                                           cursor.selectionEnd() - cursor.selectionStart()};
  const cb::console::TextSelection next =
      cb::console::FindNextInText(redtErrorLog_->toPlainText().toStdU16String(),
                                  FindDialog1_->FindText().toStdU16String(), current);
  if (next.length > 0) redtErrorLog_->setFocus();
  cursor.setPosition(next.start);
  cursor.setPosition(next.start + next.length, QTextCursor::KeepAnchor);
  redtErrorLog_->setTextCursor(cursor);
}

void TfrmShowInfo::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (cb::console::IsFindTxtKey(key, modifiers.testFlag(Qt::ControlModifier))) {
    FindTxt_->trigger();
  }
}

bool TfrmShowInfo::eventFilter(QObject* watched, QEvent* event) {
  // A key press travels from the focused control up to its window; the window
  // looks at it once, when it reaches the control that has the focus.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    QWidget* first = focusWidget() ? focusWidget() : this;
    if (w == first && w->window() == this) {
      auto* key = static_cast<QKeyEvent*>(event);
      FormKeyDown(key->key(), key->modifiers());
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmShowInfo::ShowLogList(const cb::console::LogFileList& list) {
  lisbErrorLog_->clear();
  for (const auto& e : list.Entries()) {
    lisbErrorLog_->addItem(QString::fromStdString(e.display));
  }
}

int TfrmShowInfo::SelectedLogIndex() const {
  const auto selected = lisbErrorLog_->selectedItems();
  return selected.isEmpty() ? -1 : lisbErrorLog_->row(selected.first());
}

void TfrmShowInfo::ShowLogText(const std::string& utf8) {
  redtErrorLog_->setPlainText(QString::fromStdString(utf8));
}

bool TfrmShowInfo::PickLogFolder(std::string& folder) {
  TfrmGetDirDialog* picker = TfrmGetDirDialog::Instance();
  if (picker->exec() != QDialog::Accepted) return false;
  folder = picker->SelectedDir();
  return true;
}

int ShowLogViewerModal(const std::string& appPath) {
  TfrmShowInfo viewer(appPath);
  return viewer.exec();
}
