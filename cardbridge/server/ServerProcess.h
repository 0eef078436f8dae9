// The steps of the program start carried out on Qt and D-Bus: registration,
// the object server, the single-instance lock, the data module, the main form
// with its icon, and the message loop.
#pragma once

#include <QDBusConnection>
#include <QLoggingCategory>
#include <memory>

#include "cardbridge/gateway/untMainDM.h"
#include "cardbridge/server/ObjectServer.h"
#include "cardbridge/server/ProgramStart.h"
#include "cardbridge/server/QtEventLoop.h"
#include "cardbridge/server/QtMessageBoxes.h"
#include "cardbridge/server/untMain.h"
#include "platform/NamedMutex.h"
#include "platform/posix/PosixEnv.h"

namespace cb::server {

// Diagnostics of the start (start mode, single instance, test mode), off unless
// QT_LOGGING_RULES enables "cardbridge.start.debug".
Q_DECLARE_LOGGING_CATEGORY(lcStart)

// Where the activation file goes: $CARDBRIDGE_DBUS_SERVICES, else
// $XDG_DATA_HOME/dbus-1/services, else ~/.local/share/dbus-1/services.
QString ActivationFolder();

// The bus the object server uses: the system bus when $CARDBRIDGE_BUS is
// "system", the session bus otherwise.
QDBusConnection ServerBus();

// Wires the platform's ports for the whole process (the Linux adapters, with
// message boxes and the event loop on Qt) from construction to destruction, and
// sets the process's decimal separator from the regional settings.
// Needs a QCoreApplication (a QApplication with a display).
class ServerProcess : public StartSteps {
 public:
  ServerProcess();
  ~ServerProcess() override;

  void Register(bool unregister) override;
  void OfferClassFactory() override;
  void SetApplicationTitle(const std::string& title) override;
  bool AcquireSingleInstance() override;
  void SetTestMode(bool on) override;
  void CreateDataModule() override;
  void CreateMainForm() override;
  int RunMessageLoop(StartMode mode) override;
  void ReportUnhandledError(const std::string& message) override;

  // Ends the process at once: objects still held are dropped, the factory is
  // withdrawn, the process exits.
  static void EndProcess();

 private:
  platform::PosixEnv posix_;
  QtMessageBoxes messageBoxes_;
  QtEventLoop eventLoop_;
  platform::Env env_;
  std::unique_ptr<ObjectServer> server_;
  std::unique_ptr<platform::NamedMutex> instance_;
  std::unique_ptr<gateway::TMainDM> dataModule_;
  std::unique_ptr<TfrmMain> frmMain_;
};

}  // namespace cb::server
