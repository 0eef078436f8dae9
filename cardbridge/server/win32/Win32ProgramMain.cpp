#include "cardbridge/server/win32/Win32ProgramMain.h"

#include <windows.h>

#include "cardbridge/server/ProgramStart.h"

namespace cb::server {

int Win32ProgramMain(const std::vector<std::string>& args, MainFormMaker makeMainForm) {
  // The main thread's apartment: the class factory, the data module and the
  // windows live here, served by its message loop.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return kExitUnhandledError;
  int code = 0;
  {
    Win32ServerProcess process(FindStartMode(args), std::move(makeMainForm));
    code = RunProgramStart(args, process);
  }
  CoUninitialize();
  return code;
}

}  // namespace cb::server
