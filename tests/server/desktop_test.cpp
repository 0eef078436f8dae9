// The program and its windows on a real X server with a window manager:
// Xvfb with openbox, and trayer as the notification area where a test wants
// one. Screenshots of the whole screen go to the build folder for a look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <functional>
#include <memory>
#include <stdexcept>

#include "cardbridge/console/qt/untShowInfo.h"
#include "fakes/TempDir.h"
#include "installed_program.h"
#include "qt_print.h"

namespace {

using cb::testing::Install;
using cb::testing::Stop;
using cb::testing::WaitForText;
using cb::testing::WaitUntil;

QString Shot(const char* name) {
  return QStringLiteral(CB_SCREENSHOTS "/%1.png").arg(name);
}

void End(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

// An X server on a display number of its own choosing, with openbox managing
// its windows; both end with the object.
class Desktop {
 public:
  Desktop() {
    xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!xvfb_.waitForStarted(10000)) throw std::runtime_error("Xvfb does not start");
    while (!xvfb_.canReadLine()) {
      if (!xvfb_.waitForReadyRead(10000)) throw std::runtime_error("Xvfb names no display");
    }
    display_ = ":" + QString::fromUtf8(xvfb_.readLine()).trimmed();
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("DISPLAY", display_);
    env_.remove("QT_QPA_PLATFORM");
    windowManager_.setProcessEnvironment(env_);
    windowManager_.start("openbox", {});
    if (!windowManager_.waitForStarted(10000)) throw std::runtime_error("openbox does not start");
    // openbox owns the WM_S0 selection once it manages the screen.
    if (!WaitUntil([this] {
          return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        }))
      throw std::runtime_error("openbox does not manage the screen");
  }
  ~Desktop() {
    End(windowManager_);
    End(xvfb_);
  }
  const QString& Display() const { return display_; }
  const QProcessEnvironment& Env() const { return env_; }

  // Runs an X client to its end and answers its output.
  QString Run(const QString& program, const QStringList& args) const {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }

 private:
  QProcess xvfb_;
  QProcess windowManager_;
  QString display_;
  QProcessEnvironment env_;
};

Desktop* g_desktop = nullptr;

// trayer, a notification area along the top edge.
class Tray {
 public:
  Tray() {
    process_.setProcessEnvironment(g_desktop->Env());
    process_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                              "--width", "120", "--height", "32", "--SetDockType", "true"});
    process_.waitForStarted(10000);
  }
  ~Tray() { End(process_); }

 private:
  QProcess process_;
};

// The client windows embedded in trayer's panel (those with a window class),
// each as its xwininfo line.
QStringList IconsInTray() {
  const QStringList lines =
      g_desktop->Run("xwininfo", {"-root", "-tree"}).split('\n', Qt::SkipEmptyParts);
  const QRegularExpression window("^(\\s*)0x[0-9a-f]+ ");
  QStringList icons;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!lines[i].contains("(\"panel\" \"trayer\")")) continue;
    const qsizetype indent = window.match(lines[i]).capturedLength(1);
    for (qsizetype j = i + 1; j < lines.size(); ++j) {
      const QRegularExpressionMatch m = window.match(lines[j]);
      if (!m.hasMatch()) continue;  // "2 children:"
      if (m.capturedLength(1) <= indent) break;
      if (!lines[j].contains(": ()")) icons << lines[j].trimmed();
    }
  }
  return icons;
}

bool SaveScreen(const char* name) {
  return QGuiApplication::primaryScreen()->grabWindow(0).save(Shot(name));
}

// Polls until done() holds, at most ten seconds whatever each poll costs.
bool WaitTenSeconds(const std::function<bool()>& done) {
  QDeadlineTimer deadline(10000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(50);
  }
  return true;
}

// True when the tray holds the program's icon alone.
bool ProgramIconInTray(QStringList& icons) {
  icons = IconsInTray();
  return icons.size() == 1 && icons[0].contains("(\"cardbridge\" ");
}

// The program starts before the desktop's panel (as at the start of a
// session, or by activation): its icon appears when the panel does, and again
// when the panel is restarted.
TEST(Desktop, TrayIconAppearsWhenATrayComesAndAfterItRestarts) {
  Install install;
  install.SetEnv("DISPLAY", g_desktop->Display());
  auto program = install.Start({});
  QString seen;
  ASSERT_TRUE(WaitForText(*program, seen, "running")) << seen;
  EXPECT_TRUE(IconsInTray().isEmpty());

  auto tray = std::make_unique<Tray>();
  QStringList icons;
  EXPECT_TRUE(WaitTenSeconds([&] { return ProgramIconInTray(icons); })) << icons.join(" | ");
  QTest::qWait(300);
  EXPECT_TRUE(SaveScreen("desktop_tray_late"));

  tray.reset();
  tray = std::make_unique<Tray>();
  EXPECT_TRUE(WaitTenSeconds([&] { return ProgramIconInTray(icons); })) << icons.join(" | ");
  QTest::qWait(300);
  EXPECT_TRUE(SaveScreen("desktop_tray_restarted"));

  EXPECT_EQ(program->state(), QProcess::Running);
  EXPECT_EQ(Stop(*program), 0);
}

// The log viewer's 695 x 479 is its size with the window manager's frame, and
// it stays centred on the screen.
TEST(Desktop, LogViewerIs695By479WithItsFrame) {
  cb::fakes::TempDir app;
  TfrmShowInfo viewer(app.Path());
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer, 20000));
  // The frame's size arrives from the window manager after the window shows.
  const QWindow* window = viewer.windowHandle();
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return !window->frameMargins().isNull() && window->frameGeometry().size() == QSize(695, 479);
  })) << window->frameGeometry().width()
      << "x" << window->frameGeometry().height();
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return (window->frameGeometry().center() - centre).manhattanLength() <= 2;
  })) << window->frameGeometry().x()
      << "," << window->frameGeometry().y();
  EXPECT_TRUE(SaveScreen("desktop_log_viewer"));
}

}  // namespace

// The X platform's D-Bus parts (accessibility, tray) leave a buffer of
// libdbus behind.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  Desktop desktop;
  g_desktop = &desktop;
  qputenv("DISPLAY", desktop.Display().toUtf8());
  qunsetenv("QT_QPA_PLATFORM");
  int code = 0;
  {
    QApplication app(argc, argv);
    code = RUN_ALL_TESTS();
  }
  g_desktop = nullptr;
  return code;
}
