// Message boxes of the program: modal Qt boxes when the program has a display,
// lines on standard error when it runs headless.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QMessageBox;

namespace cb::server {

enum class BoxIcon { Information, Warning, Error };

// The caption of the boxes that tell the operator something: "提示".
inline constexpr char kNoticeCaption[] = "提示";

// True when the process runs with widgets (a QApplication exists).
bool HasDisplay();

// A box with the text, caption and icon and one OK button, not yet shown.
// Needs a display.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, const QString& caption,
                                            BoxIcon icon);

// Shows the box modally and returns once the operator has closed it; without a
// display writes "caption: text" to standard error. Main thread only.
void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon);

// The application's report of an error that no handler caught: the message
// with a full stop added where it has none, the application title as caption
// and an error icon.
void ShowErrorReport(const std::string& message);

}  // namespace cb::server
