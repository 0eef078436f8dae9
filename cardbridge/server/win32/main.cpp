// cardbridge.exe: the branch's card gateway on Windows. Serves VuvUza objects
// to the terminals through COM; its face is an icon in the notification area.
#include "cardbridge/server/win32/Win32ProgramMain.h"
#include "platform/win32/WinText.h"

int main() {
  return cb::server::Win32ProgramMain(cb::platform::win32::CommandLineArguments());
}
