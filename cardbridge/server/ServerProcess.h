// The steps of the program start carried out on Qt and D-Bus: registration,
// the object server, the single-instance lock, the data module, the main form
// with its icon, and the message loop.
#pragma once

#include <QDBusConnection>
#include <QLoggingCategory>
#include <memory>

#include "cardbridge/server/ObjectServer.h"
#include "cardbridge/server/ProgramStart.h"
#include "cardbridge/server/untMain.h"
#include "platform/NamedMutex.h"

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
  std::unique_ptr<ObjectServer> server_;
  std::unique_ptr<platform::NamedMutex> instance_;
  std::unique_ptr<TfrmMain> frmMain_;
};

}  // namespace cb::server
