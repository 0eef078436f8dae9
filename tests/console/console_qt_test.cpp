// The log viewer, the folder picker and the settings dialog as the operator uses them: real windows
// on Qt's offscreen platform, a temporary program folder, clicks on the real buttons.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cardbridge/common/Utf.h"
#include "cardbridge/console/qt/FindDialog.h"
#include "cardbridge/console/qt/untGetDirDialog.h"
#include "cardbridge/console/qt/untSetVuvUza.h"
#include "cardbridge/console/qt/untShowInfo.h"
#include "fakes/FakeSettingsActions.h"
#include "platform/CodePage.h"

namespace {

namespace fs = std::filesystem;

const char kLogLine[] = "时间:2024/05/17 14:03:07.045 WriteCardSale 描述: 写卡状态：1 写卡成功！";

// A program folder "App" with logs in it, in "ErrorLog", in a subfolder and in a
// hidden folder, and beside it a folder of terminal error logs.
class TempTree {
 public:
  TempTree() {
    std::string tmpl = (fs::temp_directory_path() / "cb_viewer_XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    Write("App/DaDivOvaErr20245.log",
          cb::platform::Utf8ToGbk(std::string(kLogLine) + "\r\n时间:2024/05/17 14:03:08.001 " +
                                  "GetCardInfo 描述:abc ABC abc\r\n"));
    Write("App/ErrorLog/DaDivOvaErr20244.log", "april\r\n");
    Write("App/Sub/DaDivOvaErr20243.log", "march\r\n");
    Write("App/.hid/DaDivOvaErr20242.log", "hidden\r\n");
    Write("App/readme.txt", "");
    Write("Pos/VdPosErr0517.log", "terminal\r\n");
  }
  ~TempTree() { fs::remove_all(root_); }
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
    std::ofstream(root_ + "/" + rel, std::ios::binary) << bytes;
  }
  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
  std::string Listed(const std::string& rel) const { return cb::AsciiLower(Path(rel)); }

 private:
  std::string root_;
};

// Runs `act` on the application's modal window of type W as soon as it shows.
// `act` must end that window's showing. The script stops watching when it goes out
// of scope.
template <class W>
class ModalScript {
 public:
  explicit ModalScript(std::function<void(W*)> act) : timer_(new QTimer) {
    timer_->setInterval(5);
    QObject::connect(timer_, &QTimer::timeout, [this, act] {
      auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
      if (!window || !window->isVisible()) return;
      timer_->stop();
      ++shows_;
      act(window);
    });
    timer_->start();
  }
  ~ModalScript() { delete timer_; }
  int Shows() const { return shows_; }

 private:
  QTimer* timer_;
  int shows_ = 0;
};
using PickerScript = ModalScript<TfrmGetDirDialog>;

void ChooseFolder(TfrmGetDirDialog* picker, const std::string& path) {
  auto* tree = picker->findChild<QTreeView*>("dirDirTree");
  auto* model = qobject_cast<QFileSystemModel*>(tree->model());
  tree->setCurrentIndex(model->index(QString::fromStdString(path)));
}

void Press(TfrmGetDirDialog* picker, const char* button) {
  QTest::mouseClick(picker->findChild<QPushButton*>(button), Qt::LeftButton);
}

class LogViewerWindow : public testing::Test {
 protected:
  void SetUp() override {
    viewer_ = std::make_unique<TfrmShowInfo>(tree_.Path("App/"));
    viewer_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer_.get()));
    list_ = viewer_->findChild<QListWidget*>("lisbErrorLog");
    text_ = viewer_->findChild<QTextEdit*>("redtErrorLog");
  }

  void Click(const char* button) {
    QTest::mouseClick(viewer_->findChild<QPushButton*>(button), Qt::LeftButton);
  }
  // A click on the list: on the given row, or below the entries.
  void ClickList(int row) {
    const QPoint at = row >= 0 ? list_->visualItemRect(list_->item(row)).center()
                               : QPoint(10, list_->viewport()->height() - 5);
    QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, at);
  }
  std::vector<std::string> Listed() const {
    std::vector<std::string> out;
    for (int i = 0; i < list_->count(); ++i) out.push_back(list_->item(i)->text().toStdString());
    return out;
  }

  TempTree tree_;
  std::unique_ptr<TfrmShowInfo> viewer_;
  QListWidget* list_ = nullptr;
  QTextEdit* text_ = nullptr;
};

TEST_F(LogViewerWindow, QuickSearchListsErrorLogFirstOnceLowerCasedAndShowsChineseText) {
  EXPECT_EQ(list_->count(), 0);
  Click("btnFindErrorLog");
  EXPECT_EQ(Listed(), (std::vector<std::string>{tree_.Listed("App/ErrorLog/DaDivOvaErr20244.log"),
                                                tree_.Listed("App/DaDivOvaErr20245.log"),
                                                tree_.Listed("App/Sub/DaDivOvaErr20243.log")}));
  EXPECT_NE(Listed()[1].find("/app/dadivovaerr20245.log"), std::string::npos);

  ClickList(1);
  EXPECT_EQ(text_->toPlainText().split('\n').first().toStdString(), kLogLine);
  EXPECT_TRUE(viewer_->grab().save(CB_SCREENSHOT_DIR "/log_viewer.png"));
}

TEST_F(LogViewerWindow, ClickOnEmptyListOrGoneFileOffersPickerAndCancelKeepsTheList) {
  {
    PickerScript script([&](TfrmGetDirDialog* picker) {
      ChooseFolder(picker, tree_.Path("Pos"));
      Press(picker, "btnCancel");
    });
    ClickList(-1);
    EXPECT_EQ(script.Shows(), 1);
    EXPECT_EQ(list_->count(), 0);
  }
  Click("btnFindErrorLog");
  const auto before = Listed();
  fs::remove(tree_.Path("App/DaDivOvaErr20245.log"));
  {
    PickerScript script([&](TfrmGetDirDialog* picker) { Press(picker, "btnCancel"); });
    ClickList(1);
    EXPECT_EQ(script.Shows(), 1);
  }
  EXPECT_EQ(Listed(), before);
  EXPECT_TRUE(text_->toPlainText().isEmpty());
}

TEST_F(LogViewerWindow, PickerOkListsTerminalLogsOfTheChosenFolderAndKeepsTheChoice) {
  Click("btnFindErrorLog");
  {
    PickerScript script([&](TfrmGetDirDialog* picker) {
      ChooseFolder(picker, tree_.Path("Pos"));
      EXPECT_EQ(picker->findChild<QLineEdit*>("edtDirPath")->text().toStdString(),
                tree_.Path("Pos"));
      EXPECT_TRUE(picker->grab().save(CB_SCREENSHOT_DIR "/folder_picker.png"));
      Press(picker, "btnOk");
    });
    Click("btnOpenErrorLogDir");
    EXPECT_EQ(script.Shows(), 1);
  }
  EXPECT_EQ(Listed(), (std::vector<std::string>{tree_.Listed("Pos/VdPosErr0517.log")}));
  ClickList(0);
  EXPECT_EQ(text_->toPlainText().toStdString(), "terminal\n");

  // The picker outlives this viewer and remembers its folder.
  viewer_.reset();
  TfrmShowInfo another(tree_.Path("App/"));
  another.show();
  PickerScript script([&](TfrmGetDirDialog* picker) {
    EXPECT_EQ(picker->SelectedDir(), tree_.Path("Pos"));
    Press(picker, "btnOk");
  });
  QTest::mouseClick(another.findChild<QPushButton*>("btnOpenErrorLogDir"), Qt::LeftButton);
  EXPECT_EQ(script.Shows(), 1);
  EXPECT_EQ(another.findChild<QListWidget*>("lisbErrorLog")->count(), 1);
}

// The tree takes the focus when the picker shows; that must not choose a
// folder. OK before any choice lists nothing and searches nothing.
TEST_F(LogViewerWindow, PickerChoosesNothingByItselfAndOkBeforeAChoiceListsNothing) {
  delete TfrmGetDirDialog::Instance();  // a fresh picker, as at its first use
  Click("btnFindErrorLog");
  ASSERT_EQ(list_->count(), 3);
  {
    PickerScript script([&](TfrmGetDirDialog* picker) {
      auto* tree = picker->findChild<QTreeView*>("dirDirTree");
      tree->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      const bool chosen = !picker->SelectedDir().empty();
      EXPECT_EQ(picker->SelectedDir(), "");
      EXPECT_EQ(picker->findChild<QLineEdit*>("edtDirPath")->text(), "");
      // A choice made by itself would search from the root on OK: cancel then.
      Press(picker, chosen ? "btnCancel" : "btnOk");
    });
    Click("btnOpenErrorLogDir");
    EXPECT_EQ(script.Shows(), 1);
  }
  EXPECT_EQ(list_->count(), 0);

  // The operator's choice, with the keyboard as with the mouse, is what counts.
  PickerScript script([&](TfrmGetDirDialog* picker) {
    auto* tree = picker->findChild<QTreeView*>("dirDirTree");
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    // Asked anew each time: the model's rows move while it loads and sorts.
    const auto pos = [&] { return model->index(QString::fromStdString(tree_.Path("Pos"))); };
    // Rows of the test's own folder only: folders that other tests make in the
    // temporary folder meanwhile would move the rows under the click.
    tree->setRootIndex(pos().parent());
    const bool shown = QTest::qWaitFor([&] {
      return model->rowCount(pos().parent()) == 2 &&
             tree->indexAt(tree->visualRect(pos()).center()) == pos();
    });
    EXPECT_TRUE(shown);
    if (!shown) return Press(picker, "btnCancel");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(pos()).center());
    EXPECT_EQ(picker->SelectedDir(), tree_.Path("Pos"));
    // To the other folder ("App") and back.
    const bool first = pos().row() == 0;
    QTest::keyClick(tree, first ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(picker->SelectedDir(), tree_.Path("App"));
    QTest::keyClick(tree, first ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(picker->SelectedDir(), tree_.Path("Pos"));
    Press(picker, "btnOk");
  });
  Click("btnOpenErrorLogDir");
  EXPECT_EQ(script.Shows(), 1);
  EXPECT_EQ(Listed(), (std::vector<std::string>{tree_.Listed("Pos/VdPosErr0517.log")}));
}

TEST_F(LogViewerWindow, PickerShowsFolderIcons) {
  PickerScript script([&](TfrmGetDirDialog* picker) {
    auto* tree = picker->findChild<QTreeView*>("dirDirTree");
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    const QModelIndex app = model->index(QString::fromStdString(tree_.Path("App")));
    tree->scrollTo(app);
    const QIcon icon = model->data(app, Qt::DecorationRole).value<QIcon>();
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());
    EXPECT_TRUE(picker->grab().save(CB_SCREENSHOT_DIR "/folder_picker_icons.png"));
    Press(picker, "btnCancel");
  });
  Click("btnOpenErrorLogDir");
  EXPECT_EQ(script.Shows(), 1);
}

// The list box keeps its selection when the click lands below the entries; the
// click still shows the selected file.
TEST_F(LogViewerWindow, ClickOnTheBlankAreaKeepsTheSelection) {
  Click("btnFindErrorLog");
  ClickList(0);
  ASSERT_EQ(list_->currentRow(), 0);
  text_->clear();
  PickerScript script([&](TfrmGetDirDialog* picker) { Press(picker, "btnCancel"); });
  ClickList(-1);
  EXPECT_EQ(script.Shows(), 0);
  ASSERT_EQ(list_->selectedItems().size(), 1);
  EXPECT_EQ(list_->row(list_->selectedItems().first()), 0);
  EXPECT_EQ(text_->toPlainText().toStdString(), "april\n");
}

// No button of the viewer is a cancel button: Escape, wherever the focus is,
// leaves it open.
TEST_F(LogViewerWindow, EscapeDoesNotCloseTheViewer) {
  Click("btnFindErrorLog");
  ClickList(0);
  for (QWidget* w : std::initializer_list<QWidget*>{list_, text_, viewer_.get()}) {
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(viewer_->isVisible()) << w->objectName().toStdString();
  }
}

TEST_F(LogViewerWindow, CtrlFOpensFindDialogAndFindNextIsCaseSensitiveAndStartsOver) {
  Click("btnFindErrorLog");
  ClickList(1);
  auto* find = viewer_->findChild<TFindDialog*>("FindDialog1");
  ASSERT_NE(find, nullptr);

  text_->setFocus();
  QTest::keyClick(text_, Qt::Key_F);
  EXPECT_FALSE(find->isVisible());

  // The selected text becomes the search text.
  QTextCursor cursor = text_->textCursor();
  const int abc = text_->toPlainText().indexOf("abc");
  cursor.setPosition(abc);
  cursor.setPosition(abc + 3, QTextCursor::KeepAnchor);
  text_->setTextCursor(cursor);
  QTest::keyClick(viewer_->focusWidget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(find->isVisible());
  EXPECT_EQ(find->pos(), viewer_->frameGeometry().topLeft() + QPoint(100, 100));
  EXPECT_EQ(find->FindText(), "abc");

  auto* next = find->findChild<QPushButton*>("btnFindNext");
  auto selection = [&] {
    const QTextCursor c = text_->textCursor();
    return std::pair(c.selectionStart(), c.selectionEnd() - c.selectionStart());
  };
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(selection(), std::pair(abc + 8, 3));  // "ABC" in between is passed over
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(selection(), std::pair(abc + 8, 0));  // no further match: collapsed
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(selection(), std::pair(abc, 3));  // from the top again

  // Chinese text is found too, once the search starts over above the selection.
  find->SetFindText(QStringLiteral("写卡成功！"));
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(selection().second, 0);
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(text_->textCursor().selectedText(), QStringLiteral("写卡成功！"));
}

TEST_F(LogViewerWindow, CloseButtonEndsTheModalShowing) {
  QTimer::singleShot(0, [&] { Click("btnClose"); });
  EXPECT_EQ(viewer_->exec(), QDialog::Rejected);
  EXPECT_FALSE(viewer_->isVisible());
}

class SettingsWindow : public testing::Test {
 protected:
  SettingsWindow() {
    actions_.ini["VuvUza.ini|VuvUza|Host"] = "ho.example";
    actions_.ini["VuvUza.ini|VuvUza|WebName"] = "VidadSite";
  }
  void SetUp() override {
    dialog_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
  }
  QLineEdit* Edit(const char* name) { return dialog_.findChild<QLineEdit*>(name); }
  QPushButton* Button(const char* name) { return dialog_.findChild<QPushButton*>(name); }
  // Presses Test and answers the text of the "提示" box it shows.
  std::string Test() {
    std::string shown;
    ModalScript<QMessageBox> script([&](QMessageBox* box) {
      EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
      EXPECT_EQ(box->icon(), QMessageBox::Information);
      shown = box->text().toStdString();
      box->accept();
    });
    QTest::mouseClick(Button("btnTest"), Qt::LeftButton);
    EXPECT_EQ(script.Shows(), 1);
    return shown;
  }

  cb::fakes::FakeSettingsActions actions_;
  TfrmSetVuvUza dialog_{actions_};
};

TEST_F(SettingsWindow, ShowsTheFileTabsInOrderAndSavesOnOk) {
  EXPECT_EQ(Edit("edtHost")->text(), "ho.example");
  EXPECT_EQ(Edit("edtWebName")->text(), "VidadSite");
  EXPECT_EQ(Edit("edtWebPort")->text(), "80");
  EXPECT_TRUE(dialog_.grab().save(CB_SCREENSHOT_DIR "/settings_dialog.png"));

  QWidget* w = Edit("edtHost");
  std::vector<std::string> order;
  for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
    while (!(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
    order.push_back(w->objectName().toStdString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"edtHost", "edtWebName", "edtWebPort", "btnTest",
                                             "btnOk", "btnCancel"}));

  // No button is the cancel button: Escape leaves the dialog open.
  QTest::keyClick(Edit("edtHost"), Qt::Key_Escape);
  EXPECT_TRUE(dialog_.isVisible());

  Edit("edtWebPort")->setText("8080");
  QTest::mouseClick(Button("btnOk"), Qt::LeftButton);
  EXPECT_EQ(dialog_.result(), QDialog::Accepted);
  EXPECT_EQ(actions_.webPort, "8080");
  EXPECT_EQ(actions_.ini["VuvUza.ini|VuvUza|WebPort"], "8080");
  EXPECT_EQ(actions_.tests, 0);
}

TEST_F(SettingsWindow, TestShowsWhyItCannotTestAndWhatTheHeadOfficeSaid) {
  Edit("edtWebName")->clear();
  EXPECT_EQ(Test(), "站名不能为空！");
  EXPECT_EQ(actions_.tests, 0);

  Edit("edtWebName")->setText(QStringLiteral("站点"));
  actions_.headOfficeAnswer = false;
  EXPECT_EQ(Test(), "WebService连接测试失败");
  EXPECT_EQ(actions_.webName, "站点");  // saved although the test failed
  EXPECT_EQ(actions_.currentIP, "");

  actions_.headOfficeAnswer = true;
  EXPECT_EQ(Test(), "WebService连接测试成功");
  EXPECT_EQ(actions_.currentIP, "10.1.2.3");
  EXPECT_TRUE(dialog_.isVisible());  // the dialog stays open

  QTest::mouseClick(Button("btnCancel"), Qt::LeftButton);
  EXPECT_EQ(dialog_.result(), QDialog::Rejected);
  EXPECT_EQ(actions_.webName, "站点");  // Cancel undoes nothing
}

}  // namespace

int main(int argc, char** argv) {
  // Runs without a display unless told otherwise.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
