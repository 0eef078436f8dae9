#include "cardbridge/server/win32/Win32ServerProcess.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cardbridge/common/FormatSettings.h"
#include "cardbridge/gateway/untGLOBAL.h"
#include "cardbridge/server/GatewayWiring.h"
#include "cardbridge/server/com/ClassFactory.h"
#include "cardbridge/server/com/ComRegistration.h"
#include "cardbridge/server/win32/HiddenWindowWin32.h"
#include "cardbridge/server/win32/untMainWin32.h"
#include "platform/NumberSettings.h"

namespace cb::server {

Win32ServerProcess::Win32ServerProcess(StartMode mode, MainFormMaker makeMainForm)
    : mode_(mode), makeMainForm_(std::move(makeMainForm)), env_(win32_.env()) {
  env_.event_loop = &eventLoop_;
  platform::SetCurrentEnv(&env_);
  // The process's number settings follow the user's regional settings.
  FormatSettings settings = GetFormatSettings();
  settings.decimal_separator = platform::RegionalDecimalSeparator();
  SetFormatSettings(settings);
  if (!makeMainForm_) {
    makeMainForm_ = [this](std::function<void()> endProcess, std::function<void()> endSession) {
      // The application's hidden window with its title, and the hidden main
      // form with the icon in the notification area; either ends the program
      // with the session.
      struct Forms {
        std::unique_ptr<HiddenWindowWin32> application;
        std::unique_ptr<TfrmMainWin32> main;
      };
      auto forms = std::make_shared<Forms>();
      forms->application = std::make_unique<HiddenWindowWin32>(title_, endSession);
      forms->main = std::make_unique<TfrmMainWin32>(std::move(endProcess), std::move(endSession));
      return forms;
    };
  }
}

Win32ServerProcess::~Win32ServerProcess() {
  frmMain_.reset();
  // The objects go before the data module whose connection they name; objects
  // that terminals still hold (the end by "关闭" or by the session) are
  // dropped with the process.
  if (!Withdraw()) {
    std::fflush(nullptr);
    ExitProcess(0);
  }
  gateway::MainDM = nullptr;
  dataModule_.reset();
  platform::SetCurrentEnv(nullptr);
}

bool Win32ServerProcess::Withdraw() {
  if (factoryCookie_) CoRevokeClassObject(factoryCookie_);
  factoryCookie_ = 0;
  return com::LiveVuvUzaObjects() == 0;
}

void Win32ServerProcess::EndSession() {
  Withdraw();
  std::fflush(nullptr);
  ExitProcess(0);
}

void Win32ServerProcess::Register(bool unregister) {
  if (unregister) {
    com::UnregisterComServer();
    return;
  }
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) throw Exception("The program's path could not be read");
  com::RegisterComServer(path);
}

std::string Win32ServerProcess::OfferClassFactory() {
  // A program that COM did not start goes on serving when its last object
  // goes: it holds the server for its whole life. COM's start ends then.
  if (mode_ != StartMode::Automation) CoAddRefServerProcess();
  try {
    factoryCookie_ = com::RegisterVuvUzaFactory([] { return CreateVuvUza(); },
                                                [this] { eventLoop_.RequestQuit(); });
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

void Win32ServerProcess::SetApplicationTitle(const std::string& title) {
  title_ = title;
}

bool Win32ServerProcess::AcquireSingleInstance() {
  instance_ = platform::CreateNamedMutex("DaDivOva");
  return !instance_->AlreadyExists();
}

void Win32ServerProcess::SetTestMode(bool on) {
  gateway::TestMode = on;
}

bool Win32ServerProcess::CreateDataModule() {
  // The module reports its own failures (a box and a quit request, or the
  // application's error report) and exists as far as it got.
  dataModule_ = std::make_unique<gateway::TMainDM>();
  gateway::MainDM = dataModule_.get();
  return !dataModule_->DatabaseCheckFailed();
}

void Win32ServerProcess::CreateMainForm() {
  // A form that cannot be made (no desktop to make it on) goes to the error
  // report; the program goes on serving the terminals without it.
  try {
    frmMain_ = makeMainForm_([] { PostQuitMessage(0); }, [this] { EndSession(); });
  } catch (const std::exception& e) {
    gateway::ShowApplicationError(e.what());
  }
}

int Win32ServerProcess::RunMessageLoop(StartMode) {
  // The end after the last release in automation mode is the factory's quit
  // request (OfferClassFactory); the end of the session the main form's.
  return eventLoop_.Run();
}

void Win32ServerProcess::ReportUnhandledError(const std::string& message) {
  gateway::ShowApplicationError(message);
}

void Win32ServerProcess::ReportCannotServe(const std::string& reason) {
  gateway::WriteLog("VuvUza", reason);
}

}  // namespace cb::server
