// The Windows program's main function, shared by cardbridge.exe and test hosts
// that run the same program.
#pragma once

#include <string>
#include <vector>

#include "cardbridge/server/win32/Win32ServerProcess.h"

namespace cb::server {

// Enters the main thread's single-threaded apartment, runs the program start
// on the Windows process for args and answers the exit code. makeMainForm as
// for Win32ServerProcess. Main thread only.
int Win32ProgramMain(const std::vector<std::string>& args, MainFormMaker makeMainForm = {});

}  // namespace cb::server
