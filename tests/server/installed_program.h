// A cardbridge program installed for one test: copied into a temporary folder
// of its own with its own runtime and data folders, a registry file naming a
// branch database (SQLite through ODBC) that passes the start-up check unless
// told otherwise, and a private bus whose activation files are looked up in
// that data folder. The program runs without a display unless told otherwise.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <utility>

#include "private_bus.h"

namespace cb::testing {

struct InstallOptions {
  // The executable to copy; the cardbridge program by default.
  QString program;
  bool branchDatabase = true;
  // Above 0: the result layouts beside the program and a "VuvUza.ini" naming
  // the head office on this loopback port (start the program with "/t").
  int headOfficePort = 0;
};

class Install {
 public:
  explicit Install(InstallOptions options = {});
  ~Install();

  // Sets a variable of the program's environment for the starts that follow.
  void SetEnv(const QString& name, const QString& value) { env_.insert(name, value); }

  std::unique_ptr<QProcess> Start(const QStringList& args) const;
  // Runs to the end; the exit code (-1 when it did not end) with its stderr.
  std::pair<int, QString> Run(const QStringList& args) const;

  QString ActivationFile() const;
  QString Registry() const;
  QStringList FilesBesideProgram() const;
  // The program's log files beside it, read from GBK.
  QString Log() const;
  // A connection of the test's own to the bus.
  QDBusConnection Probe() const { return QDBusConnection(probeName_); }
  bool ServiceRunning() const;
  const QString& Program() const { return program_; }
  const QString& BusAddress() const { return bus_->Address(); }
  // Ends the private bus daemon, as the end of a session does.
  void StopBus() { bus_.reset(); }

 private:
  QTemporaryDir dir_;
  QString program_;
  QString probeName_;
  QProcessEnvironment env_;
  std::unique_ptr<PrivateBus> bus_;
};

// Collects a running program's standard error into seen until it holds needle
// (at most about ten seconds).
bool WaitForText(QProcess& p, QString& seen, const QString& needle);

// Asks the program to end (SIGTERM) and waits: its exit code, -2 after a crash,
// -1 when it had to be killed.
int Stop(QProcess& p);

// True once no process of that id exists any more (at most about ten seconds).
bool WaitForProcessEnd(qint64 pid);

}  // namespace cb::testing
