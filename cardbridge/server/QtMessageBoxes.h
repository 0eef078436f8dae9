// The message-box port on Qt: modal boxes when the program has a display,
// lines on standard error when it runs headless.
#pragma once

#include <QString>
#include <memory>

#include "platform/MessageBoxes.h"
#include "platform/posix/MessageBoxesStderr.h"

class QMessageBox;

namespace cb::server {

// The caption of the boxes that tell the operator something.
inline constexpr char kNoticeCaption[] = "提示";

// True when the process runs with widgets (a QApplication exists).
bool HasDisplay();
// True when someone can see and close a window: widgets on a platform that
// shows them (not Qt's offscreen or minimal platforms).
bool HasVisibleDesktop();

// A box with the text, caption and icon and one OK button, not yet shown.
// Needs a display.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, const QString& caption,
                                            platform::MessageIcon icon);

class QtMessageBoxes : public platform::MessageBoxes {
 public:
  // Shows the box modally (the event loop keeps running meanwhile) and returns
  // once the operator has closed it; without a visible desktop, writes it to
  // standard error and returns.
  void Show(const std::string& text, const std::string& caption,
            platform::MessageIcon icon) override;

 private:
  platform::MessageBoxesStderr headless_;
};

}  // namespace cb::server
