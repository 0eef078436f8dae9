/*
 * Shows operator messages as Qt modal boxes when widgets run on a platform that draws to a screen,
 * and otherwise hands them to the standard-error writer; the two display checks decide which path
 * Show takes.
 */
#include "cardbridge/server/QtMessageBoxes.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace cb::server {

bool HasDisplay() {
  // A plain QCoreApplication or a QGuiApplication fails the cast, so only a widgets application
  // counts.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool HasVisibleDesktop() {
  if (!HasDisplay()) return false;
  // Platforms that draw into memory only: a box there waits for ever.
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
         platform != QLatin1String("minimalegl");
}

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, const QString& caption,
                                            platform::MessageIcon icon) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(caption);
  box->setText(text);
  // Any icon other than Error or Warning falls back to Information.
  box->setIcon(icon == platform::MessageIcon::Error     ? QMessageBox::Critical
               : icon == platform::MessageIcon::Warning ? QMessageBox::Warning
                                                        : QMessageBox::Information);
  box->setStandardButtons(QMessageBox::Ok);
  return box;
}

void QtMessageBoxes::Show(const std::string& text, const std::string& caption,
                          platform::MessageIcon icon) {
  if (!HasVisibleDesktop()) {
    headless_.Show(text, caption, icon);
    return;
  }
  // The temporary box is destroyed at the end of this statement, after exec returns.
  MakeMessageBox(QString::fromStdString(text), QString::fromStdString(caption), icon)->exec();
}

}  // namespace cb::server
