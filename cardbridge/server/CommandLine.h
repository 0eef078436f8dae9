// The program's command line: the object server's start mode and the test-mode
// switch. Arguments are passed without the program name (argv[1..]).
#pragma once

#include <string>
#include <vector>

namespace cb::server {

enum class StartMode {
  Normal,          // started by hand: registers, then runs until "关闭"
  Automation,      // started to serve object creations: ends after its last object
  RegisterOnly,    // registers and ends
  UnregisterOnly,  // unregisters and ends
};

// The start mode from the switches "AUTOMATION", "EMBEDDING", "REGSERVER" and
// "UNREGSERVER": each a whole argument after "-" or "/", letter case ignored,
// at any position. Automation outranks register-only, which outranks
// unregister-only; without any of them the mode is Normal.
StartMode FindStartMode(const std::vector<std::string>& args);

// True when the first argument is exactly "/t" (letter case counts); false
// for any other first argument and for an empty command line.
bool IsTestModeSwitch(const std::vector<std::string>& args);

}  // namespace cb::server
