#include "cardbridge/server/ProgramMain.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <cstring>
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

// True when the Wayland compositor that WAYLAND_DISPLAY names (a socket in
// XDG_RUNTIME_DIR, or a path) accepts a connection; the toolkit aborts on a
// stale one as on a stale X display.
bool WaylandDisplayOpens() {
  const QByteArray name = qgetenv("WAYLAND_DISPLAY");
  if (name.isEmpty()) return false;
  const QByteArray path = name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + '/' + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!path.startsWith('/') || size_t(path.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool opened = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return opened;
}

// With widgets when a display can be used: an X display or a Wayland display
// that opens, or a Qt platform named explicitly (offscreen for tests).
bool DisplayAvailable() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!platform.isEmpty()) return !platform.startsWith(QLatin1String("xcb")) || XDisplayOpens();
  return (!qEnvironmentVariableIsEmpty("DISPLAY") && XDisplayOpens()) || WaylandDisplayOpens();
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
