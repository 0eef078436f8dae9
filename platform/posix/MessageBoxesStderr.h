// MessageBoxes port without a display: each box becomes lines on standard
// error ("[caption] text"); the call returns at once.
#pragma once

#include <mutex>

#include "platform/MessageBoxes.h"

namespace cb::platform {

class MessageBoxesStderr : public MessageBoxes {
 public:
  void Show(const std::string& text, const std::string& caption, MessageIcon icon) override;

 private:
  std::mutex mutex_;
};

}  // namespace cb::platform
