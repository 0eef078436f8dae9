// cardbridge: the branch's card gateway. Runs as an icon in the notification
// area (headless without a display) and serves VuvUza objects on D-Bus.
#include "cardbridge/server/ProgramMain.h"

int main(int argc, char** argv) {
  return cb::server::ProgramMain(argc, argv);
}
