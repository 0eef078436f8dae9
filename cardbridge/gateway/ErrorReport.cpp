#include "cardbridge/gateway/ErrorReport.h"

#include "platform/Env.h"

namespace cb::gateway {

void ShowApplicationError(const std::string& message) noexcept {
  try {
    platform::Env* env = platform::CurrentEnv();
    if (!env || !env->message_boxes) return;
    std::string text = message;
    if (text.empty() || text.back() != '.') text += '.';
    env->message_boxes->Show(text, kApplicationTitle, platform::MessageIcon::Error);
  } catch (...) {
    // A report that cannot be shown is dropped.
  }
}

}  // namespace cb::gateway
