#include "cardbridge/server/ProgramMain.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "cardbridge/server/ProgramStart.h"
#include "cardbridge/server/ServerProcess.h"

namespace cb::server {

namespace {

// True when the X server that DISPLAY names accepts a connection. The toolkit
// aborts the process when it cannot open its display, so the program asks first.
bool XDisplayOpens() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool opened = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opened;
}

// With widgets when a display can be used: an X display that opens, a Wayland
// display, or a Qt platform named explicitly (offscreen for tests).
bool DisplayAvailable() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (platform.isEmpty() ? !qEnvironmentVariableIsEmpty("DISPLAY")
                         : platform.startsWith(QLatin1String("xcb")))
    return XDisplayOpens();
  if (!platform.isEmpty()) return true;
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

void InstallToolkitTranslation() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_zh_CN"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

int ProgramMain(int argc, char** argv, const std::function<void()>& beforeStart) {
  // The command line is the program's alone: read before the toolkit exists,
  // and the toolkit sees only the program's name, so that none of its own
  // options ("-reverse", "-style", "-session"...) is taken out or acted on.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int toolkitArgc = argc > 0 ? 1 : 0;
  char* toolkitArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};

  std::unique_ptr<QCoreApplication> app;
  if (DisplayAvailable()) {
    auto gui = std::make_unique<QApplication>(toolkitArgc, toolkitArgv);
    // Without a notification area the icon is simply absent; the hidden form
    // must not end the program when a dialog closes.
    gui->setQuitOnLastWindowClosed(false);
    app = std::move(gui);
  } else {
    app = std::make_unique<QCoreApplication>(toolkitArgc, toolkitArgv);
  }
  // The application object takes the whole locale from the environment; the
  // program's own number texts (and those of the database drivers) stay in the
  // invariant form. The regional separator is read on its own (ServerProcess).
  std::setlocale(LC_NUMERIC, "C");
  InstallToolkitTranslation();
  if (beforeStart) beforeStart();

  int code = 0;
  {
    ServerProcess process;
    code = RunProgramStart(args, process);
  }
  return code;
}

}  // namespace cb::server
