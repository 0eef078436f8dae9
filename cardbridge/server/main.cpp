// cardbridge: the branch's card gateway. Runs as an icon in the notification
// area (headless without a display) and serves VuvUza objects on D-Bus.
#include "cardbridge/server/ProgramMain.h"
#include "platform/MemorySettings.h"

int main(int argc, char** argv) {
  // Answers of tens of megabytes are read again and again: their memory stays in
  // the process instead of going back to the system after every read.
  cb::platform::KeepFreedMemory();
  return cb::server::ProgramMain(argc, argv);
}
