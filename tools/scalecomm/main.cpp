// scalecomm: stands in for the scales' communication program on a folder.
//   scalecomm DIR [--silent] [--hold-crtl MS] [--delay MS] [--once]
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <thread>

#include "tools/scalecomm/ScaleComm.h"

namespace {

// Set by the signal handler and read by the main loop.
std::atomic<bool> g_interrupted{false};

void OnSignal(int) {
  g_interrupted = true;
}

int Usage() {
  std::cerr << "usage: scalecomm DIR [--silent] [--hold-crtl MS] [--delay MS] [--once]\n"
               "  Watches DIR; for each command \"R\" in CTRL.TXT marks the record in TX.TXT\n"
               "  done with \"*\" at position 3 after --delay milliseconds (default 20).\n"
               "  --silent        take no command, mark nothing\n"
               "  --hold-crtl MS  create CRTL.TXT at start and remove it after MS ms\n"
               "  --once          end after the first record marked\n";
  return 2;
}

// The whole text must be a non-negative decimal int, so "", "20ms", "-5" and values too large for
// int are all refused.
bool ParseMs(const char* text, int& ms) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, ms);
  return ec == std::errc() && ptr == end && ms >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  scalecomm::ScaleCommOptions options;
  // The first argument not starting with "-" is the folder. A second one, an unknown flag, or a
  // flag missing its value gives usage.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--silent") {
      options.silent = true;
    } else if (arg == "--once") {
      options.once = true;
    } else if (arg == "--hold-crtl" && i + 1 < argc) {
      if (!ParseMs(argv[++i], options.holdCrtlMs)) return Usage();
    } else if (arg == "--delay" && i + 1 < argc) {
      if (!ParseMs(argv[++i], options.markDelayMs)) return Usage();
    } else if (!arg.starts_with("-") && options.folder.empty()) {
      options.folder = arg;
    } else {
      return Usage();
    }
  }
  if (options.folder.empty()) return Usage();
  if (!std::filesystem::is_directory(options.folder)) {
    std::cerr << "scalecomm: no folder " << options.folder << "\n";
    return 1;
  }
  // Replaces the default poll interval of 2 ms.
  options.pollMs = 10;
  options.report = [](const std::string& line) { std::cout << "scalecomm: " << line << std::endl; };

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  scalecomm::ScaleComm comm(options);
  try {
    comm.Start();
  } catch (const std::exception& e) {
    std::cerr << "scalecomm: " << e.what() << "\n";
    return 1;
  }
  std::cout << "scalecomm: watching " << options.folder.string() << std::endl;
  // Checks every 50 ms; stops on SIGINT or SIGTERM, or once the watcher has ended itself after
  // --once.
  while (!g_interrupted && !comm.Finished()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Joins the watching thread. CRTL.TXT stays if it is still held.
  comm.Stop();
  return 0;
}
