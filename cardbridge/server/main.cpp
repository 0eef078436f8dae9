// cardbridge: the branch's card gateway. Runs as an icon in the notification
// area (headless without a display) and serves VuvUza objects on D-Bus.
#include <QApplication>
#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "cardbridge/server/ProgramStart.h"
#include "cardbridge/server/ServerProcess.h"

namespace {

bool DisplayAvailable() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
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

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  int code = 0;
  {
    cb::server::ServerProcess process;
    code = cb::server::RunProgramStart(args, process);
  }
  return code;
}
