/*
 * Prints each message box as one "[caption] (kind) text" line on standard error and returns at
 * once.
 */
#include "platform/posix/MessageBoxesStderr.h"

#include <cstdio>

namespace cb::platform {

void MessageBoxesStderr::Show(const std::string& text, const std::string& caption,
                              MessageIcon icon) {
  const char* kind = icon == MessageIcon::Error     ? "error"
                     : icon == MessageIcon::Warning ? "warning"
                                                    : "information";
  // Held through the flush, so lines from threads calling at the same time never interleave.
  std::lock_guard lock(mutex_);
  std::fprintf(stderr, "[%s] (%s) %s\n", caption.c_str(), kind, text.c_str());
  std::fflush(stderr);
}

}  // namespace cb::platform
