// The application's default error report: where an error that leaves an event
// handler or a data module's create handler ends up.
#pragma once

#include <string>

namespace cb::gateway {

// The application's title, also the caption of its error reports.
inline constexpr char kApplicationTitle[] = "VuvUza服务器";

// Shows the message in a message box with the application's title as caption
// and an error icon, a full stop added when the message does not end in one.
// The program goes on afterwards. Main thread; never throws.
void ShowApplicationError(const std::string& message) noexcept;

}  // namespace cb::gateway
