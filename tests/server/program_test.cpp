// The real cardbridge program, copied alone into a temporary folder and run on
// a private session bus without a display.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <memory>

#include "private_bus.h"
#include "qt_print.h"

namespace {

using cb::testing::PrivateBus;
using cb::testing::WaitUntil;

// A folder with the program alone, its own runtime and data folders, a
// registry file naming a branch database (SQLite through ODBC) that passes the
// start-up check unless told otherwise, and a bus whose activation files are
// looked up in that data folder.
class Install {
 public:
  explicit Install(bool branchDatabase = true) {
    QDir(dir_.path()).mkpath("bin");
    program_ = dir_.filePath("bin/cardbridge");
    QFile::copy(CB_PROGRAM, program_);
    QDir(dir_.path()).mkpath("run");
    QDir(dir_.path()).mkpath("data");
    QFile registry(dir_.filePath("registry.reg"));
    registry.open(QIODevice::WriteOnly);
    registry.write("Windows Registry Editor Version 5.00\r\n\r\n");
    if (branchDatabase) {
      const QString db = dir_.filePath("branch.db");
      QProcess sqlite;
      sqlite.start("sqlite3", {db,
                               "create table xt_xx(vd_sys_var_id varchar(40), "
                               "vd_sys_var_value varchar(40)); insert into xt_xx values "
                               "('g_branch_no', '0101'), ('czk_mode', '2');"});
      sqlite.waitForFinished(20000);
      registry.write(("[HKEY_LOCAL_MACHINE\\SOFTWARE\\morvel]\r\n\"Connection\"=\"Driver=SQLite3;"
                      "Database=" +
                      db + "\"\r\n")
                         .toUtf8());
    }
    registry.close();
    env_ = QProcessEnvironment::systemEnvironment();
    env_.remove("DISPLAY");
    env_.remove("WAYLAND_DISPLAY");
    env_.remove("QT_QPA_PLATFORM");
    env_.remove("CARDBRIDGE_DBUS_SERVICES");
    env_.remove("CARDBRIDGE_BUS");
    env_.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
    env_.insert("CARDBRIDGE_REGISTRY", dir_.filePath("registry.reg"));
    env_.insert("XDG_DATA_HOME", dir_.filePath("data"));
    env_.insert("QT_LOGGING_RULES", "cardbridge.start.debug=true");
    bus_ = std::make_unique<PrivateBus>(env_);
    env_.insert("DBUS_SESSION_BUS_ADDRESS", bus_->Address());
    QDBusConnection::connectToBus(bus_->Address(), "probe");
  }
  ~Install() { QDBusConnection::disconnectFromBus("probe"); }

  std::unique_ptr<QProcess> Start(const QStringList& args) const {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env_);
    p->setWorkingDirectory(QDir::rootPath());  // the program must not rely on it
    p->start(program_, args);
    p->waitForStarted(10000);
    return p;
  }
  // Runs to the end; the process's stderr with its exit code.
  std::pair<int, QString> Run(const QStringList& args) const {
    auto p = Start(args);
    if (!p->waitForFinished(20000)) return {-1, "did not end"};
    return {p->exitCode(), QString::fromUtf8(p->readAllStandardError())};
  }
  QString ActivationFile() const {
    return dir_.filePath("data/dbus-1/services/VaskServer.VuvUza.service");
  }
  QString Registry() const {
    QFile file(dir_.filePath("registry.reg"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
  }
  QStringList FilesBesideProgram() const {
    return QDir(dir_.filePath("bin")).entryList(QDir::Files, QDir::Name);
  }
  QDBusConnection Probe() const { return QDBusConnection("probe"); }
  bool ServiceRunning() const {
    return Probe().interface()->isServiceRegistered("VaskServer.VuvUza").value();
  }
  const QString& Program() const { return program_; }

 private:
  QTemporaryDir dir_;
  QString program_;
  QProcessEnvironment env_;
  std::unique_ptr<PrivateBus> bus_;
};

// Collects a running program's standard error until it holds needle.
bool WaitForText(QProcess& p, QString& seen, const QString& needle) {
  return WaitUntil([&] {
    p.waitForReadyRead(10);
    seen += QString::fromUtf8(p.readAllStandardError());
    return seen.contains(needle);
  });
}

int Stop(QProcess& p) {
  p.terminate();
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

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
  EXPECT_TRUE(secondErr.contains("another instance: true")) << secondErr;
  EXPECT_FALSE(secondErr.contains("test mode")) << secondErr;
  EXPECT_FALSE(secondErr.contains("running")) << secondErr;

  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_TRUE(install.ServiceRunning());
  EXPECT_EQ(Stop(*first), 0);
}

TEST(Program, TestModeOnlyWithExactlySlashTFirst) {
  Install install;
  const std::pair<QStringList, const char*> cases[] = {
      {{"/t"}, "test mode: on"},       {{"/T"}, "test mode: off"},
      {{"x", "/t"}, "test mode: off"}, {{"-Embedding", "/t"}, "test mode: off"},
      {{}, "test mode: off"},
  };
  for (const auto& [args, expected] : cases) {
    auto p = install.Start(args);
    QString seen;
    EXPECT_TRUE(WaitForText(*p, seen, "running")) << seen;
    EXPECT_TRUE(seen.contains(expected)) << args.join(' ') << ": " << seen;
    EXPECT_EQ(Stop(*p), 0);
  }
}

TEST(Program, RegServerRegistersAndEndsWhileAnotherInstanceRuns) {
  Install install;
  auto running = install.Start({});
  QString seen;
  ASSERT_TRUE(WaitForText(*running, seen, "running")) << seen;

  const auto [code, err] = install.Run({"/rEgSeRvEr"});
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(err.contains("another instance")) << err;  // never reaches the lock
  QFile file(install.ActivationFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()),
            "[D-BUS Service]\nName=VaskServer.VuvUza\nExec=" + install.Program() + " -Embedding\n");
  file.close();
  const QString registered = install.Registry();
  EXPECT_TRUE(
      registered.contains("[HKEY_CLASSES_ROOT\\CLSID\\{6DA95412-FF08-46DB-938C-7EFA132F451B}]"))
      << registered;
  EXPECT_TRUE(registered.contains("\"Sockets\"=\"1\"")) << registered;
  EXPECT_TRUE(registered.contains("\"Web\"=\"1\"")) << registered;
  EXPECT_TRUE(registered.contains("@=\"VaskServer.VuvUza\"")) << registered;

  const auto [ucode, uerr] = install.Run({"-UNREGSERVER"});
  EXPECT_EQ(ucode, 0) << uerr;
  EXPECT_FALSE(QFile::exists(install.ActivationFile()));
  const QString unregistered = install.Registry();
  EXPECT_FALSE(unregistered.contains("Sockets")) << unregistered;
  EXPECT_FALSE(unregistered.contains("VaskServer.VuvUza")) << unregistered;
  EXPECT_TRUE(unregistered.contains("Connection")) << unregistered;
  EXPECT_EQ(running->state(), QProcess::Running);
  EXPECT_EQ(Stop(*running), 0);
}

TEST(Program, FailedDatabaseCheckIsShownAndEndsTheProgram) {
  Install install(/*branchDatabase=*/false);
  const auto [code, err] = install.Run({});
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(err.contains("[提示]")) << err;
  EXPECT_TRUE(err.contains("无法获取数据库连接设置，请在本机器安装霁禾系统并连接好数据库！"))
      << err;
  // Settings and log beside the program, wherever it was started from.
  const QStringList files = install.FilesBesideProgram();
  EXPECT_TRUE(files.contains("VuvUza.ini")) << files.join(' ');
  EXPECT_EQ(files.filter(QRegularExpression("^DaDivOvaErr\\d+\\.log$")).size(), 1)
      << files.join(' ');
}

TEST(Program, EmbeddingWithRegServerRegistersAndStaysRunning) {
  Install install;
  auto p = install.Start({"-RegServer", "-Embedding"});
  QString seen;
  ASSERT_TRUE(WaitForText(*p, seen, "running")) << seen;
  EXPECT_TRUE(QFile::exists(install.ActivationFile()));
  EXPECT_EQ(Stop(*p), 0);
}

TEST(Program, TheBusStartsTheRegisteredProgramForACreation) {
  Install install;
  ASSERT_EQ(install.Run({"-RegServer"}).first, 0);
  ASSERT_FALSE(install.ServiceRunning());

  // A creation on a bus where no instance runs: the bus starts the program
  // from its activation file, with "-Embedding".
  const QDBusMessage create = install.Probe().call(
      QDBusMessage::createMethodCall("VaskServer.VuvUza", "/VuvUza", "VaskServer.ClassFactory",
                                     "CreateInstance"),
      QDBus::Block, 20000);
  ASSERT_TRUE(install.ServiceRunning()) << create.errorMessage();
  const uint pid = install.Probe().interface()->servicePid("VaskServer.VuvUza").value();
  QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
  ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
  EXPECT_EQ(cmdline.readAll(), (install.Program() + QChar(0) + "-Embedding" + QChar(0)).toUtf8());
  cmdline.close();

  if (create.type() == QDBusMessage::ReplyMessage) {
    // Automation mode: releasing the last object ends the program.
    const QString path = qvariant_cast<QDBusObjectPath>(create.arguments().value(0)).path();
    install.Probe().call(
        QDBusMessage::createMethodCall("VaskServer.VuvUza", path, "VaskServer.Object", "Release"));
    EXPECT_TRUE(WaitUntil([&] { return !install.ServiceRunning(); }));
  } else {
    // This build has no VuvUza object to give: the creation fails with the
    // object server's error, and the started program is stopped here.
    EXPECT_EQ(create.errorName(), "VaskServer.Error.Unexpected");
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !install.ServiceRunning(); }));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
