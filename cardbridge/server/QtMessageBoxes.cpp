#include "cardbridge/server/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "cardbridge/server/ProgramStart.h"

namespace cb::server {

bool HasDisplay() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, const QString& caption,
                                            BoxIcon icon) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(caption);
  box->setText(text);
  box->setIcon(icon == BoxIcon::Error     ? QMessageBox::Critical
               : icon == BoxIcon::Warning ? QMessageBox::Warning
                                          : QMessageBox::Information);
  box->setStandardButtons(QMessageBox::Ok);
  return box;
}

void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon) {
  if (!HasDisplay()) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    return;
  }
  MakeMessageBox(QString::fromStdString(text), QString::fromStdString(caption), icon)->exec();
}

void ShowErrorReport(const std::string& message) {
  std::string text = message;
  if (text.empty() || text.back() != '.') text += '.';
  ShowMessageBox(text, kApplicationTitle, BoxIcon::Error);
}

}  // namespace cb::server
