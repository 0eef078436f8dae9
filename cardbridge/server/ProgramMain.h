// The program's main function, shared by the cardbridge executable and test
// hosts that run the same program.
#pragma once

#include <functional>

namespace cb::server {

// Makes the application object (with widgets when a display or a Qt platform
// is named, a core application otherwise), runs the program start on the real
// process and answers the exit code. beforeStart, when given, runs once the
// application object exists, before the first start step. Main thread only.
int ProgramMain(int argc, char** argv, const std::function<void()>& beforeStart = {});

}  // namespace cb::server
