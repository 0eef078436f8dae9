// Port: modal message boxes shown to the operator.
#pragma once

#include <string>

namespace cb::platform {

enum class MessageIcon { Information, Warning, Error };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;

  // Shows the text (UTF-8) with the caption and icon and one OK button, and
  // returns when the operator has closed it. Without a display the box goes to
  // the process's standard error. Main thread only; never throws.
  virtual void Show(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
};

}  // namespace cb::platform
