// The tray console under Qt's offscreen platform: the menu's items and order,
// and screenshots of the menu and of message boxes kept in the build folder
// for a look (not compared).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTextEdit>

#include "cardbridge/server/ProgramMain.h"
#include "cardbridge/server/QtMessageBoxes.h"
#include "cardbridge/server/ServerProcess.h"
#include "cardbridge/server/untMain.h"
#include "qt_print.h"

namespace cb::server {
namespace {

QString Shot(const char* name) {
  return QStringLiteral(CB_SCREENSHOTS "/%1.png").arg(name);
}

TEST(TrayConsole, MenuReadsSettingsLogSeparatorClose) {
  int ended = 0;
  TfrmMain form([&] { ++ended; });
  EXPECT_EQ(form.windowTitle(), "VuvUza服务端");
  EXPECT_FALSE(form.isVisible());
  // The icon exists and is shown even where no notification area exists yet
  // (none offscreen): the desktop shows it once one does.
  ASSERT_NE(form.tryIcon, nullptr);
  EXPECT_TRUE(form.tryIcon->isVisible());
  EXPECT_EQ(form.tryIcon->contextMenu(), form.PopupMenu1);
  EXPECT_EQ(form.tryIcon->toolTip(), "霁禾数据传输服务器");

  const QList<QAction*> items = form.PopupMenu1->actions();
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0], form.atVuvUzaSet);
  EXPECT_EQ(items[0]->text(), "服务器设置");
  EXPECT_EQ(items[1], form.atVwLog);
  EXPECT_EQ(items[1]->text(), "查看日志");
  EXPECT_TRUE(items[2]->isSeparator());
  EXPECT_EQ(items[3], form.atClose);
  EXPECT_EQ(items[3]->text(), "关闭");

  form.atClose->trigger();
  EXPECT_EQ(ended, 1);

  form.PopupMenu1->popup(QPoint(10, 10));
  QApplication::processEvents();
  EXPECT_TRUE(form.PopupMenu1->grab().save(Shot("tray_menu")));
  form.PopupMenu1->hide();
}

TEST(TrayConsole, MessageBoxesShowCaptionTextAndIcon) {
  const std::unique_ptr<QMessageBox> notice = MakeMessageBox(
      QStringLiteral("数据库连接失败"), kNoticeCaption, platform::MessageIcon::Information);
  EXPECT_EQ(notice->windowTitle(), "提示");
  EXPECT_EQ(notice->icon(), QMessageBox::Information);
  EXPECT_EQ(notice->standardButtons(), QMessageBox::Ok);
  notice->show();
  QApplication::processEvents();
  EXPECT_TRUE(notice->grab().save(Shot("message_box")));

  const std::unique_ptr<QMessageBox> report =
      MakeMessageBox(QStringLiteral("'abc' is not a valid integer value."), "VuvUza服务器",
                     platform::MessageIcon::Error);
  report->show();
  QApplication::processEvents();
  EXPECT_TRUE(report->grab().save(Shot("error_report")));
}

// The toolkit's own texts (standard buttons, the context menu of the log
// pane) are in Chinese, as the system's own buttons are.
TEST(TrayConsole, ToolkitTextsAreChinese) {
  InstallToolkitTranslation();
  const std::unique_ptr<QMessageBox> box = MakeMessageBox(
      QStringLiteral("WebService连接测试成功"), kNoticeCaption, platform::MessageIcon::Information);
  EXPECT_EQ(box->button(QMessageBox::Ok)->text(), "确定");
  box->show();
  QApplication::processEvents();
  EXPECT_TRUE(box->grab().save(Shot("message_box_zh")));

  QTextEdit pane;
  pane.setReadOnly(true);
  pane.setPlainText(QStringLiteral("时间:2024/05/17 14:03:07.045 GetCardInfo 描述:返回状态：11"));
  const std::unique_ptr<QMenu> menu(pane.createStandardContextMenu());
  QStringList items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items << a->text().section('\t', 0, 0);
  EXPECT_EQ(items, (QStringList{"复制(&C)", "全选"})) << items.join('|');
  menu->popup(QPoint(10, 10));
  QApplication::processEvents();
  EXPECT_TRUE(menu->grab().save(Shot("context_menu_zh")));
  menu->hide();
}

TEST(TrayConsole, ApplicationTitleStaysOutOfWindowCaptions) {
  ServerProcess process;
  process.SetApplicationTitle("VuvUza服务器");
  EXPECT_EQ(QCoreApplication::applicationName(), "VuvUza服务器");
  // A display name of its own would be appended to every caption by the
  // platform; one that merely follows the application name is not.
  QCoreApplication::setApplicationName("other");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "other");
}

}  // namespace
}  // namespace cb::server

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
