// The cardbridge program with its tray menu within a test's reach: the same
// program start, and a line holding a menu item's caption on standard input
// chooses that item of the main form's menu, as the operator's click would.
// Run it with a Qt platform (QT_QPA_PLATFORM=offscreen) so the form exists.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

#include "cardbridge/server/ProgramMain.h"
#include "cardbridge/server/untMain.h"

namespace {

void ChooseMenuItem(const QString& caption) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* form = qobject_cast<cb::server::TfrmMain*>(widget);
    if (!form) continue;
    for (QAction* item : form->PopupMenu1->actions()) {
      if (item->text() == caption) {
        item->trigger();
        return;
      }
    }
  }
  std::fprintf(stderr, "console host: no menu item %s\n", caption.toUtf8().constData());
}

void WatchStandardInput() {
  auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
  QObject::connect(input, &QSocketNotifier::activated, [input] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input->setEnabled(false);
      return;
    }
    ChooseMenuItem(QString::fromUtf8(buffer, n).trimmed());
  });
}

}  // namespace

int main(int argc, char** argv) {
  return cb::server::ProgramMain(argc, argv, WatchStandardInput);
}
