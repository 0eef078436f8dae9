/*
 * Finds the object server's start mode and the test-mode switch by scanning the arguments that
 * follow the program name.
 */
#include "cardbridge/server/CommandLine.h"

#include "cardbridge/common/Utf.h"

namespace cb::server {

namespace {

bool HasSwitch(const std::vector<std::string>& args, std::string_view name) {
  for (const std::string& arg : args) {
    // The size check skips a bare "-" or "/". The remaining text must match the whole switch name,
    // so "/regserverx" matches nothing.
    if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') &&
        SameTextAscii(std::string_view(arg).substr(1), name))
      return true;
  }
  return false;
}

}  // namespace

StartMode FindStartMode(const std::vector<std::string>& args) {
  // The switches are checked in rank order, so "/regserver /embedding" gives Automation.
  if (HasSwitch(args, "AUTOMATION") || HasSwitch(args, "EMBEDDING")) return StartMode::Automation;
  if (HasSwitch(args, "REGSERVER")) return StartMode::RegisterOnly;
  if (HasSwitch(args, "UNREGSERVER")) return StartMode::UnregisterOnly;
  return StartMode::Normal;
}

bool IsTestModeSwitch(const std::vector<std::string>& args) {
  return !args.empty() && args.front() == "/t";
}

}  // namespace cb::server
