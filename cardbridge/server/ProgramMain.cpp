#include "cardbridge/server/ProgramMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "cardbridge/server/ProgramStart.h"
#include "cardbridge/server/ServerProcess.h"

namespace cb::server {

namespace {

bool DisplayAvailable() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int ProgramMain(int argc, char** argv, const std::function<void()>& beforeStart) {
  std::unique_ptr<QCoreApplication> app;
  if (DisplayAvailable()) {
    auto gui = std::make_unique<QApplication>(argc, argv);
    // Without a notification area the icon is simply absent; the hidden form
    // must not end the program when a dialog closes.
    gui->setQuitOnLastWindowClosed(false);
    app = std::move(gui);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  if (beforeStart) beforeStart();

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  int code = 0;
  {
    ServerProcess process;
    code = RunProgramStart(args, process);
  }
  return code;
}

}  // namespace cb::server
