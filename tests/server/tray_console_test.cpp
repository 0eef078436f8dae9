// The tray console under Qt's offscreen platform: the menu's items and order,
// and screenshots of the menu and of message boxes kept in the build folder
// for a look (not compared).
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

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
  // No notification area offscreen: no icon, the program goes on without one.
  EXPECT_EQ(form.tryIcon == nullptr, !QSystemTrayIcon::isSystemTrayAvailable());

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
