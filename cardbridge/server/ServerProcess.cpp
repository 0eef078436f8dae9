#include "cardbridge/server/ServerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "cardbridge/common/FormatSettings.h"
#include "cardbridge/gateway/untGLOBAL.h"
#include "cardbridge/server/GatewayWiring.h"
#include "cardbridge/server/Registration.h"
#include "platform/NumberSettings.h"
#include "platform/TerminationSignal.h"

namespace cb::server {

Q_LOGGING_CATEGORY(lcStart, "cardbridge.start", QtWarningMsg)

namespace {

// Objects busy in a call get this long to finish when the process ends.
constexpr int kObjectStopMs = 3000;

}  // namespace

QString ActivationFolder() {
  const QString override = qEnvironmentVariable("CARDBRIDGE_DBUS_SERVICES");
  if (!override.isEmpty()) return override;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/dbus-1/services");
}

// How often the program checks that its bus is still there.
constexpr int kBusWatchMs = 1000;

QDBusConnection ServerBus() {
  if (qEnvironmentVariable("CARDBRIDGE_BUS") == QLatin1String("system"))
    return QDBusConnection::systemBus();
  return QDBusConnection::sessionBus();
}

ServerProcess::ServerProcess() : env_(posix_.env()) {
  env_.message_boxes = &messageBoxes_;
  env_.event_loop = &eventLoop_;
  platform::SetCurrentEnv(&env_);
  // The process's number settings follow the user's regional settings.
  FormatSettings settings = GetFormatSettings();
  settings.decimal_separator = platform::RegionalDecimalSeparator();
  SetFormatSettings(settings);
}

ServerProcess::~ServerProcess() {
  frmMain_.reset();
  // The objects go before the data module whose connection they name.
  if (server_ && !server_->Withdraw(kObjectStopMs)) {
    // An object still in a call (a head office that does not answer) must not
    // keep the ending process alive.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  server_.reset();
  gateway::MainDM = nullptr;
  dataModule_.reset();
  platform::SetCurrentEnv(nullptr);
}

void ServerProcess::Register(bool unregister) {
  platform::Registry& registry = *env_.registry;
  const std::string folder = ActivationFolder().toStdString();
  if (unregister) {
    qCDebug(lcStart) << "unregistering";
    UnregisterServer(registry, folder);
  } else {
    qCDebug(lcStart) << "registering";
    RegisterServer(registry, QCoreApplication::applicationFilePath().toStdString(), folder);
  }
}

void ServerProcess::OfferClassFactory() {
  server_ = std::make_unique<ObjectServer>(ServerBus(), [] { return CreateVuvUza(); });
  if (!server_->Offer(QLatin1String(kBusName)))
    qWarning("cardbridge: the class factory cannot be offered on the bus");
}

void ServerProcess::SetApplicationTitle(const std::string& title) {
  // The name only: a display name set explicitly is appended by the platform to
  // every window caption ("提示 — VuvUza服务器"), while the captions are fixed
  // texts. The error report names the title itself.
  QCoreApplication::setApplicationName(QString::fromStdString(title));
}

bool ServerProcess::AcquireSingleInstance() {
  instance_ = platform::CreateNamedMutex("DaDivOva");
  qCDebug(lcStart) << "another instance:" << instance_->AlreadyExists();
  return !instance_->AlreadyExists();
}

void ServerProcess::SetTestMode(bool on) {
  qCDebug(lcStart) << "test mode:" << (on ? "on" : "off");
  gateway::TestMode = on;
}

void ServerProcess::CreateDataModule() {
  // The module reports its own failures (a box and a quit request, or the
  // application's error report) and exists as far as it got.
  dataModule_ = std::make_unique<gateway::TMainDM>();
  gateway::MainDM = dataModule_.get();
}

void ServerProcess::CreateMainForm() {
  if (HasDisplay()) frmMain_ = std::make_unique<TfrmMain>(&ServerProcess::EndProcess);
}

int ServerProcess::RunMessageLoop(StartMode mode) {
  if (mode == StartMode::Automation) {
    // Started for a terminal: the process ends with its last object.
    QObject::connect(server_.get(), &ObjectServer::lastObjectReleased, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
  }
  // The end of the session or a stop request ends the loop like a quit request.
  platform::WatchTerminationRequests([] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
  });
  // The bus going away is the end of the session the program served: without
  // it no terminal can reach the objects, and the program would go on holding
  // the single-instance lock for nothing.
  QTimer busWatch;
  if (ServerBus().isConnected()) {
    QObject::connect(&busWatch, &QTimer::timeout, QCoreApplication::instance(), [] {
      if (!ServerBus().isConnected()) QCoreApplication::quit();
    });
    busWatch.start(kBusWatchMs);
  }
  qCDebug(lcStart) << "running";
  return QCoreApplication::exec();
}

void ServerProcess::ReportUnhandledError(const std::string& message) {
  gateway::ShowApplicationError(message);
}

void ServerProcess::EndProcess() {
  QCoreApplication::exit(0);
}

}  // namespace cb::server
