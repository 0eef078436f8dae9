// The program's main function, shared by the cardbridge executable and test
// hosts that run the same program.
#pragma once

#include <functional>

namespace cb::server {

// Reads the command line, makes the application object (with widgets when a
// display that opens or a Qt platform is named, a core application otherwise),
// runs the program start on the real process and answers the exit code. The
// toolkit sees none of the arguments. beforeStart, when given, runs once the
// application object exists, before the first start step. Main thread only.
int ProgramMain(int argc, char** argv, const std::function<void()>& beforeStart = {});

// Shows the toolkit's own texts (standard buttons, context menus) in Chinese,
// the system's language, where Qt's translation is installed. Needs the
// application object; main thread only.
void InstallToolkitTranslation();

}  // namespace cb::server
