// The steps of the program start carried out on Windows: COM registration, the
// class factory offered to COM, the mutex "DaDivOva", the data module, the
// hidden main form, and the thread's message loop.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "cardbridge/gateway/untMainDM.h"
#include "cardbridge/server/ProgramStart.h"
#include "platform/NamedMutex.h"
#include "platform/win32/Win32Env.h"
#include "platform/win32/Win32EventLoop.h"

namespace cb::server {

// Makes the main form: the program's top-level window, which also receives
// Windows' end of the session. endProcess ends the process at once ("关闭");
// endSession ends it when the session ends. Whatever the form is, the process
// holds it until it ends.
using MainFormMaker = std::function<std::shared_ptr<void>(std::function<void()> endProcess,
                                                          std::function<void()> endSession)>;

// Wires the platform's ports for the whole process (the Win32 adapters and the
// thread's message loop) from construction to destruction, and sets the
// process's decimal separator from the regional settings. Main thread, which
// must be in a single-threaded apartment.
class Win32ServerProcess : public StartSteps {
 public:
  // mode: the command line's start mode; a start that is not COM's keeps the
  // process serving when its last object goes. Without makeMainForm the main
  // form is the hidden window of HiddenWindowWin32.h.
  explicit Win32ServerProcess(StartMode mode, MainFormMaker makeMainForm = {});
  ~Win32ServerProcess() override;

  void Register(bool unregister) override;
  std::string OfferClassFactory() override;
  void SetApplicationTitle(const std::string& title) override;
  bool AcquireSingleInstance() override;
  void SetTestMode(bool on) override;
  bool CreateDataModule() override;
  void CreateMainForm() override;
  int RunMessageLoop(StartMode mode) override;
  void ReportUnhandledError(const std::string& message) override;
  void ReportCannotServe(const std::string& reason) override;

 private:
  // Withdraws the factory; false when objects are still alive then.
  bool Withdraw();
  // Windows ends the session: the process ends in its orderly way before the
  // system stops it.
  [[noreturn]] void EndSession();

  StartMode mode_;
  MainFormMaker makeMainForm_;
  platform::Win32Env win32_;
  platform::Win32EventLoop eventLoop_;
  platform::Env env_;
  std::string title_;
  DWORD factoryCookie_ = 0;
  std::unique_ptr<platform::NamedMutex> instance_;
  std::unique_ptr<gateway::TMainDM> dataModule_;
  std::shared_ptr<void> frmMain_;
};

}  // namespace cb::server
