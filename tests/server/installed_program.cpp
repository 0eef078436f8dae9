/*
 * Sets up a private installation of the program for tests. Install copies the binary into its own
 * folder's bin, adding layout files and a settings file when a head-office port is given. It
 * writes a registry file and builds an environment cut off from the host's display and bus, with a
 * private bus of its own. Start and Run launch the copy in that environment, and the readers
 * return what it leaves behind. A named probe connection answers ServiceRunning and lets the
 * destructor end a program still serving.
 */
#include "installed_program.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/CodePage.h"

namespace cb::testing {

namespace {

void WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  // If the file does not open, nothing is written and nothing is reported.
  if (file.open(QIODevice::WriteOnly)) file.write(content);
}

}  // namespace

Install::Install(InstallOptions options) {
  // The shared atomic counter gives every Install a distinct probe connection name (probe1,
  // probe2, …), even when installs are made on several threads.
  static std::atomic<int> installs{0};
  probeName_ = QStringLiteral("probe%1").arg(++installs);
  // An empty program means the build's own binary; a different host program can be copied instead.
  const QString source = options.program.isEmpty() ? QStringLiteral(CB_PROGRAM) : options.program;
  QDir(dir_.path()).mkpath("bin");
  program_ = dir_.filePath("bin/" + QFileInfo(source).fileName());
  QFile::copy(source, program_);
  // The two layout files and VuvUza.ini, whose WebPort names the simulator, are written only when
  // a port above zero is given.
  if (options.headOfficePort > 0) {
    for (const char* layout : {"pos_czk.adtg", "pos_hyk.adtg"})
      QFile::copy(QStringLiteral(CB_LAYOUT_DIR "/") + layout, dir_.filePath("bin/") + layout);
    WriteFile(dir_.filePath("bin/VuvUza.ini"),
              QStringLiteral("[VuvUza]\r\nHost=\r\nWebName=VuvUza\r\nWebPort=%1\r\n"
                             "TimerInterval=300000\r\n")
                  .arg(options.headOfficePort)
                  .toUtf8());
  }
  QDir(dir_.path()).mkpath("run");
  QDir(dir_.path()).mkpath("data");
  QByteArray registry("Windows Registry Editor Version 5.00\r\n\r\n");
  if (options.branchDatabase) {
    // The database gets one settings table with two rows, and the registry's Connection value
    // points at its path.
    const QString db = dir_.filePath("branch.db");
    QProcess sqlite;
    sqlite.start("sqlite3", {db,
                             "create table xt_xx(vd_sys_var_id varchar(40), "
                             "vd_sys_var_value varchar(40)); insert into xt_xx values "
                             "('g_branch_no', '0101'), ('czk_mode', '2');"});
    sqlite.waitForFinished(20000);
    registry += ("[HKEY_LOCAL_MACHINE\\SOFTWARE\\morvel]\r\n\"Connection\"=\"Driver=SQLite3;"
                 "Database=" +
                 db + "\"\r\n")
                    .toUtf8();
  }
  // The registry file is always written; without a branch database it holds only the header line.
  WriteFile(dir_.filePath("registry.reg"), registry);
  env_ = QProcessEnvironment::systemEnvironment();
  // Display, platform and bus settings of the running shell are removed, so the program sees them
  // only when a test adds them.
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
  // The address exists only once the private bus runs, so it is inserted after the bus is made.
  env_.insert("DBUS_SESSION_BUS_ADDRESS", bus_->Address());
  QDBusConnection::connectToBus(bus_->Address(), probeName_);
}

Install::~Install() {
  // A program that the bus started for this test and that is still serving
  // (a test that failed half-way) is ended with its bus.
  if (ServiceRunning()) {
    const qint64 pid = Probe().interface()->servicePid("VaskServer.VuvUza").value();
    // /proc/<pid>/exe resolves to the running binary. Comparing it with program_ means only this
    // install's copy is signalled, never another owner of the name.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (pid > 0 && exe == program_) {
      ::kill(static_cast<pid_t>(pid), SIGTERM);
      // SIGTERM comes first; SIGKILL follows only if the process has not gone within WaitUntil's
      // wait.
      if (!WaitForProcessEnd(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  QDBusConnection::disconnectFromBus(probeName_);
}

std::unique_ptr<QProcess> Install::Start(const QStringList& args) const {
  auto p = std::make_unique<QProcess>();
  p->setProcessEnvironment(env_);
  // With the root as working directory, relative paths in the program cannot reach its own folder.
  p->setWorkingDirectory(QDir::rootPath());  // the program must not rely on it
  p->start(program_, args);
  p->waitForStarted(10000);
  return p;
}

std::pair<int, QString> Install::Run(const QStringList& args) const {
  auto p = Start(args);
  // If the program does not end within 20 s, the result is -1 with "did not end". Otherwise it is
  // the exit code and all of standard error.
  if (!p->waitForFinished(20000)) return {-1, "did not end"};
  return {p->exitCode(), QString::fromUtf8(p->readAllStandardError())};
}

QString Install::ActivationFile() const {
  // The service file lies under XDG_DATA_HOME, which is set to the data folder.
  return dir_.filePath("data/dbus-1/services/VaskServer.VuvUza.service");
}

QString Install::Registry() const {
  QFile file(dir_.filePath("registry.reg"));
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll());
}

QStringList Install::FilesBesideProgram() const {
  return QDir(dir_.filePath("bin")).entryList(QDir::Files, QDir::Name);
}

QString Install::Log() const {
  QString text;
  const QStringList logs =
      FilesBesideProgram().filter(QRegularExpression("^DaDivOvaErr\\d+\\.log$"));
  for (const QString& name : logs) {
    QFile file(dir_.filePath("bin/" + name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray gbk = file.readAll();
    text += QString::fromStdString(
        platform::GbkToUtf8(std::string_view(gbk.constData(), static_cast<size_t>(gbk.size()))));
  }
  return text;
}

bool Install::ServiceRunning() const {
  return Probe().interface()->isServiceRegistered("VaskServer.VuvUza").value();
}

bool WaitForText(QProcess& p, QString& seen, const QString& needle) {
  // Standard error builds up in seen across polls, so a needle split over two reads is still
  // found, and the caller can print it on failure.
  return WaitUntil([&] {
    p.waitForReadyRead(10);
    seen += QString::fromUtf8(p.readAllStandardError());
    return seen.contains(needle);
  });
}

// Returns the exit code, or -1 when the program had to be killed after 20 s. It returns -2 when
// the program ended abnormally, as it does when SIGTERM is not handled.
int Stop(QProcess& p) {
  p.terminate();
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

bool WaitForProcessEnd(qint64 pid) {
  return WaitUntil([pid] {
    // Signal 0 only tests whether the process exists: ESRCH means it has gone, and any other error
    // counts as still running.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
    // A child of this process that ended but was not reaped yet is a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself hold ')', so the last one is used. The state
    // letter sits two bytes later, as in "42 (cardbridge) Z".
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
  });
}

}  // namespace cb::testing
