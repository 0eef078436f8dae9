// The real cardbridge program, copied alone into a temporary folder and run on
// a private session bus without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <utility>
#include <vector>

#include "installed_program.h"
#include "qt_print.h"

namespace {

using cb::testing::Install;
using cb::testing::InstallOptions;
using cb::testing::Stop;
using cb::testing::WaitForProcessEnd;
using cb::testing::WaitForText;
using cb::testing::WaitUntil;

// The first instance must report "running" and own the service name before the second start, so
// the second surely meets the lock.
TEST(Program, SecondInstanceEndsSilentlyAndTheFirstGoesOn) {
  Install install;
  auto first = install.Start({});
  QString seen;
  ASSERT_TRUE(WaitForText(*first, seen, "running")) << seen;
  ASSERT_TRUE(install.ServiceRunning());

  auto second = install.Start({"-Embedding"});
  ASSERT_TRUE(second->waitForFinished(20000));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
  const QString secondErr = QString::fromUtf8(second->readAllStandardError());
  // The second prints only its lock result: no test mode and no "running" show it stopped right
  // after the lock.
  EXPECT_TRUE(secondErr.contains("another instance: true")) << secondErr;
  EXPECT_FALSE(secondErr.contains("test mode")) << secondErr;
  EXPECT_FALSE(secondErr.contains("running")) << secondErr;

  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_TRUE(install.ServiceRunning());
  EXPECT_EQ(Stop(*first), 0);
}

TEST(Program, EndsWhenItsBusGoesAway) {
  Install install;
  auto program = install.Start({});
  QString seen;
  ASSERT_TRUE(WaitForText(*program, seen, "running")) << seen;
  // Taking the bus away must end the program normally, with status 0, within ten seconds.
  install.StopBus();
  // Ending frees the single-instance lock for a start on a new session.
  ASSERT_TRUE(program->waitForFinished(10000));
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 0);
}

// Starts the program with each command line and checks the test mode it
// reports ("test mode: on" or "test mode: off").
using TestModeCase = std::pair<QStringList, const char*>;
// Each case gets its own process from the same install, stopped with status 0 before the next
// starts, so no two instances compete for the lock.
template <size_t N>
void ExpectTestModes(const Install& install, const TestModeCase (&cases)[N]) {
  for (const auto& [args, expected] : cases) {
    auto p = install.Start(args);
    QString seen;
    EXPECT_TRUE(WaitForText(*p, seen, "running")) << seen;
    EXPECT_TRUE(seen.contains(expected)) << args.join(' ') << ": " << seen;
    EXPECT_EQ(Stop(*p), 0);
  }
}

// Only an exact "/t" in first place gives test mode; another letter case, a preceding argument or
// -Embedding before it leave it off.
TEST(Program, TestModeOnlyWithExactlySlashTFirst) {
  Install install;
  const TestModeCase cases[] = {
      {{"/t"}, "test mode: on"},       {{"/T"}, "test mode: off"},
      {{"x", "/t"}, "test mode: off"}, {{"-Embedding", "/t"}, "test mode: off"},
      {{}, "test mode: off"},
  };
  ExpectTestModes(install, cases);
}

// With a display the toolkit would take its own options ("-reverse",
// "-session <id>"...) out of the command line; they are arguments like any
// other, so "/t" after them is not the first argument.
TEST(Program, ToolkitOptionsCountAsArgumentsWithADisplay) {
  Install install;
  // The offscreen platform gives the program a display-backed toolkit without a screen, so toolkit
  // options would be in play.
  install.SetEnv("QT_QPA_PLATFORM", "offscreen");
  const TestModeCase cases[] = {
      {{"-reverse", "/t"}, "test mode: off"},
      {{"-session", "s1", "/t"}, "test mode: off"},
      {{"-style", "fusion", "/t"}, "test mode: off"},
      {{"/t", "-reverse"}, "test mode: on"},
  };
  ExpectTestModes(install, cases);
}

// A DISPLAY naming no running X server, or a WAYLAND_DISPLAY naming no
// running compositor (stale ones in an activation environment), is no
// display: the program runs headless, its boxes on standard error.
TEST(Program, ADisplayThatDoesNotOpenMeansHeadless) {
  // Each case lists variables set together; the trace names the last of them.
  const std::vector<std::pair<QString, QString>> cases[] = {
      {{"DISPLAY", ":4711"}},
      {{"WAYLAND_DISPLAY", "wayland-4711"}},
      {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", "/nonexistent/wayland-0"}},
  };
  for (const auto& env : cases) {
    SCOPED_TRACE(env.back().first.toStdString() + "=" + env.back().second.toStdString());
    InstallOptions options;
    // Without the branch database the run fails its check and ends, which shows where the message
    // box text goes.
    options.branchDatabase = false;
    Install install(options);
    for (const auto& [name, value] : env) install.SetEnv(name, value);
    const auto [code, err] = install.Run({});
    EXPECT_EQ(code, 3) << err;  // the failed database check's status
    EXPECT_TRUE(err.contains("[提示]")) << err;

    // A second, default install under the same variables must still reach "running" and stop with
    // status 0.
    Install running;
    for (const auto& [name, value] : env) running.SetEnv(name, value);
    auto p = running.Start({});
    QString seen;
    EXPECT_TRUE(WaitForText(*p, seen, "running")) << seen;
    EXPECT_EQ(Stop(*p), 0);
  }
}

TEST(Program, RegServerRegistersAndEndsWhileAnotherInstanceRuns) {
  Install install;
  auto running = install.Start({});
  QString seen;
  ASSERT_TRUE(WaitForText(*running, seen, "running")) << seen;

  // The mixed-case switch is still recognised, and the run happens while another instance holds
  // the lock.
  const auto [code, err] = install.Run({"/rEgSeRvEr"});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(err.contains("another instance")) << err;  // never reaches the lock
  QFile file(install.ActivationFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The activation file names the service and starts this install's program with -Embedding.
  EXPECT_EQ(QString::fromUtf8(file.readAll()),
            "[D-BUS Service]\nName=VaskServer.VuvUza\nExec=" + install.Program() + " -Embedding\n");
  file.close();
  // The registry as text; the class key, both transport flags and the ProgID default value must be
  // there.
  const QString registered = install.Registry();
  EXPECT_TRUE(
      registered.contains("[HKEY_CLASSES_ROOT\\CLSID\\{6DA95412-FF08-46DB-938C-7EFA132F451B}]"))
      << registered;
  EXPECT_TRUE(registered.contains("\"Sockets\"=\"1\"")) << registered;
  EXPECT_TRUE(registered.contains("\"Web\"=\"1\"")) << registered;
  EXPECT_TRUE(registered.contains("@=\"VaskServer.VuvUza\"")) << registered;

  // Unregistering removes the activation file and the program's own keys, yet leaves other entries
  // such as Connection in place.
  const auto [ucode, uerr] = install.Run({"-UNREGSERVER"});
  EXPECT_EQ(ucode, 0) << uerr;
  EXPECT_FALSE(QFile::exists(install.ActivationFile()));
  const QString unregistered = install.Registry();
  EXPECT_FALSE(unregistered.contains("Sockets")) << unregistered;
  EXPECT_FALSE(unregistered.contains("VaskServer.VuvUza")) << unregistered;
  EXPECT_TRUE(unregistered.contains("Connection")) << unregistered;
  // Neither run disturbed the instance already running.
  EXPECT_EQ(running->state(), QProcess::Running);
  EXPECT_EQ(Stop(*running), 0);
}

TEST(Program, FailedDatabaseCheckIsShownAndEndsTheProgram) {
  InstallOptions options;
  options.branchDatabase = false;
  Install install(options);
  const auto [code, err] = install.Run({});
  // A failure to the service manager that started it.
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(err.contains("[提示]")) << err;
  EXPECT_TRUE(err.contains("无法获取数据库连接设置，请在本机器安装霁禾系统并连接好数据库！"))
      << err;
  // Settings and log beside the program, wherever it was started from.
  const QStringList files = install.FilesBesideProgram();
  EXPECT_TRUE(files.contains("VuvUza.ini")) << files.join(' ');
  // Exactly one log file whose name is DaDivOvaErr followed by digits.
  EXPECT_EQ(files.filter(QRegularExpression("^DaDivOvaErr\\d+\\.log$")).size(), 1)
      << files.join(' ');
  // The reason is logged once.
  const QString log = install.Log();
  // Counting the step name shows the failure is written to the log a single time.
  EXPECT_EQ(log.count("InitDatabase"), 1) << log;
  EXPECT_TRUE(log.contains("无法获取数据库连接设置")) << log;
}

TEST(Program, WithoutAVisibleDesktopTheCheckFailureGoesToStandardError) {
  // Qt's offscreen platform has widgets but nobody to close a box.
  InstallOptions options;
  options.branchDatabase = false;
  Install install(options);
  install.SetEnv("QT_QPA_PLATFORM", "offscreen");
  const auto [code, err] = install.Run({});
  // Same check-failure status as without a display: the box falls back to standard error.
  EXPECT_EQ(code, 3) << err;
  EXPECT_TRUE(err.contains("[提示]")) << err;
  EXPECT_TRUE(err.contains("无法获取数据库连接设置")) << err;
}

TEST(Program, ANameAnotherPeerHoldsEndsTheProgramWithAFailure) {
  Install install;
  // The probe connection takes the name first, so the program cannot own it.
  ASSERT_TRUE(install.Probe().registerService("VaskServer.VuvUza"));
  const auto [code, err] = install.Run({});
  // Status 2 is the cannot-serve exit, reached before "running".
  EXPECT_EQ(code, 2) << err;
  EXPECT_TRUE(err.contains("VaskServer.VuvUza is held by another peer")) << err;
  EXPECT_FALSE(err.contains("running")) << err;
  const QString log = install.Log();
  EXPECT_TRUE(log.contains("VaskServer.VuvUza is held by another peer")) << log;
  // The peer keeps its name; nobody queued behind it.
  install.Probe().unregisterService("VaskServer.VuvUza");
  EXPECT_FALSE(install.ServiceRunning());
}

// A bus with the system bus's rules (nobody owns or calls a name unless a
// policy file allows it) and the shipped policy file, on a socket every user
// can reach.
class SystemLikeBus {
 public:
  // The temporary folder gets read and search rights for others, so the user nobody can reach the
  // socket inside it.
  SystemLikeBus() {
    QFile::setPermissions(dir_.path(),
                          QFile::permissions(dir_.path()) | QFile::ExeOther | QFile::ReadOther);
    QFile config(dir_.filePath("system.conf"));
    config.open(QIODevice::WriteOnly);
    // The default policy lets anyone connect but denies owning any name and sending method calls
    // except to the bus itself, while replies, errors and signals pass; the included shipped
    // policy must grant the rest.
    config.write(QStringLiteral(
                     "<busconfig><type>system</type><listen>unix:path=%1/bus</listen>"
                     "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
                     "<deny own=\"*\"/><deny send_type=\"method_call\"/>"
                     "<allow send_type=\"signal\"/>"
                     "<allow send_requested_reply=\"true\" send_type=\"method_return\"/>"
                     "<allow send_requested_reply=\"true\" send_type=\"error\"/>"
                     "<allow receive_type=\"method_call\"/><allow receive_type=\"method_return\"/>"
                     "<allow receive_type=\"error\"/><allow receive_type=\"signal\"/>"
                     "<allow send_destination=\"org.freedesktop.DBus\" "
                     "send_interface=\"org.freedesktop.DBus\"/></policy>"
                     "<include>%2</include></busconfig>")
                     .arg(dir_.path(), QStringLiteral(CB_SYSTEM_BUS_POLICY))
                     .toUtf8());
    config.close();
    daemon_.start("dbus-daemon",
                  {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
    daemon_.waitForStarted(10000);
    // Waits for the address line, giving up when ten seconds pass without output.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~SystemLikeBus() {
    daemon_.terminate();
    daemon_.waitForFinished(5000);
  }
  const QString& Address() const { return address_; }

  // gdbus as the user "nobody": exit code and what it printed.
  std::pair<int, QString> GdbusAsNobody(const QStringList& args) const {
    QProcess p;
    // runuser switches to nobody before gdbus calls on this bus; standard output and error are
    // joined in the result.
    p.start("runuser",
            QStringList{"-u", "nobody", "--", "gdbus", "call", "--address", address_} + args);
    p.waitForFinished(20000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
  }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

TEST(Program, OnTheSystemBusOnlyRootOwnsTheNameAndAnyoneCallsIt) {
  // Acting as another user needs root and runuser, so the test is skipped otherwise.
  if (::geteuid() != 0 || QStandardPaths::findExecutable("runuser").isEmpty())
    GTEST_SKIP() << "needs root and runuser to act as another user";
  SystemLikeBus bus;
  ASSERT_FALSE(bus.Address().isEmpty());

  // A name request by nobody must be refused by the policy with AccessDenied.
  const auto [ownCode, ownText] = bus.GdbusAsNobody(
      {"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
       "org.freedesktop.DBus.RequestName", "VaskServer.VuvUza", "uint32 4"});
  EXPECT_NE(ownCode, 0) << ownText;
  EXPECT_TRUE(ownText.contains("AccessDenied")) << ownText;

  Install install;
  // These variables point the program at the system-like bus; started by this root test, it may
  // own the name.
  install.SetEnv("CARDBRIDGE_BUS", "system");
  install.SetEnv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address());
  auto program = install.Start({});
  QString seen;
  ASSERT_TRUE(WaitForText(*program, seen, "running")) << seen;

  // A CreateInstance call by nobody must succeed and return an object path under /VuvUza/.
  const auto [callCode, callText] =
      bus.GdbusAsNobody({"--dest", "VaskServer.VuvUza", "--object-path", "/VuvUza", "--method",
                         "VaskServer.ClassFactory.CreateInstance"});
  EXPECT_EQ(callCode, 0) << callText;
  EXPECT_TRUE(callText.startsWith("(objectpath '/VuvUza/")) << callText;
  EXPECT_EQ(Stop(*program), 0);
}

TEST(Program, EmbeddingWithRegServerRegistersAndStaysRunning) {
  Install install;
  // Unlike -RegServer alone, adding -Embedding registers and then keeps the program running.
  auto p = install.Start({"-RegServer", "-Embedding"});
  QString seen;
  ASSERT_TRUE(WaitForText(*p, seen, "running")) << seen;
  EXPECT_TRUE(QFile::exists(install.ActivationFile()));
  EXPECT_EQ(Stop(*p), 0);
}

TEST(Program, TheBusStartsTheRegisteredProgramForACreation) {
  Install install;
  // Registering only writes the activation file; no instance runs yet.
  ASSERT_EQ(install.Run({"-RegServer"}).first, 0);
  ASSERT_FALSE(install.ServiceRunning());

  // A creation on a bus where no instance runs: the bus starts the program
  // from its activation file, with "-Embedding".
  const QDBusMessage create = install.Probe().call(
      QDBusMessage::createMethodCall("VaskServer.VuvUza", "/VuvUza", "VaskServer.ClassFactory",
                                     "CreateInstance"),
      QDBus::Block, 20000);
  ASSERT_TRUE(install.ServiceRunning()) << create.errorMessage();
  // The pid of the name's owner leads to its /proc command line, whose arguments end in NUL: the
  // program path, then -Embedding.
  const uint pid = install.Probe().interface()->servicePid("VaskServer.VuvUza").value();
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
  ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
  EXPECT_EQ(cmdline.readAll(), (install.Program() + QChar(0) + "-Embedding" + QChar(0)).toUtf8());
  cmdline.close();

  ASSERT_EQ(create.type(), QDBusMessage::ReplyMessage) << create.errorMessage();
  // CreateInstance replies with an object path; the object's method is then called with two empty
  // variant lists around an empty string.
  const QString path = qvariant_cast<QDBusObjectPath>(create.arguments().value(0)).path();
  const QDBusMessage line =
      install.Probe().call(QDBusMessage::createMethodCall("VaskServer.VuvUza", path,
                                                          "VaskServer.IVuvUza", "TestVuvUzaCn")
                           << QVariant::fromValue(QDBusVariant(QVariantList{})) << QString()
                           << QVariant::fromValue(QDBusVariant(QVariantList{})));
  EXPECT_EQ(line.type(), QDBusMessage::ReplyMessage) << line.errorMessage();

  // Automation mode: releasing the last object ends the program.
  install.Probe().call(
      QDBusMessage::createMethodCall("VaskServer.VuvUza", path, "VaskServer.Object", "Release"));
  // The name goes away first; the process itself must end as well.
  EXPECT_TRUE(WaitUntil([&] { return !install.ServiceRunning(); }));
  EXPECT_TRUE(WaitForProcessEnd(pid));
}

TEST(Program, AStartByHandGoesOnAfterTheLastRelease) {
  Install install;
  // Started without -Embedding, so not in automation mode.
  auto p = install.Start({});
  QString seen;
  ASSERT_TRUE(WaitForText(*p, seen, "running")) << seen;
  const QDBusMessage create = install.Probe().call(QDBusMessage::createMethodCall(
      "VaskServer.VuvUza", "/VuvUza", "VaskServer.ClassFactory", "CreateInstance"));
  ASSERT_EQ(create.type(), QDBusMessage::ReplyMessage) << create.errorMessage();
  const QString path = qvariant_cast<QDBusObjectPath>(create.arguments().value(0)).path();
  ASSERT_EQ(install.Probe()
                .call(QDBusMessage::createMethodCall("VaskServer.VuvUza", path, "VaskServer.Object",
                                                     "Release"))
                .type(),
            QDBusMessage::ReplyMessage);
  // Still running well after the release; a new creation is served.
  EXPECT_FALSE(p->waitForFinished(500));
  // The class factory still answers after the last object was released.
  const QDBusMessage again = install.Probe().call(QDBusMessage::createMethodCall(
      "VaskServer.VuvUza", "/VuvUza", "VaskServer.ClassFactory", "CreateInstance"));
  EXPECT_EQ(again.type(), QDBusMessage::ReplyMessage) << again.errorMessage();
  EXPECT_EQ(p->state(), QProcess::Running);
  EXPECT_EQ(Stop(*p), 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's D-Bus connections need a QCoreApplication, so it exists before any test runs; gtest then
  // takes its own flags from argv.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
