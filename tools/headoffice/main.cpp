// The head-office simulator as a program:
//   headoffice [--namespace URI] <port> [site] [card store file]
// --namespace serves under another service namespace than the default
// http://headoffice.local/WebServices/. Port 0 takes any free port; the address served is printed.
// A card store file that does not exist is created with the demo cards; without one the store lives
// in memory. Ends on SIGINT or SIGTERM.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "cardbridge/common/FloatText.h"
#include "tools/headoffice/HeadOfficeSimulator.h"

int main(int argc, char** argv) {
  const char* program = argv[0];
  headoffice::Simulator::Options options;
  options.keep_requests = false;  // nobody asks this process for them
  if (argc > 2 && std::string(argv[1]) == "--namespace") {
    options.name_space = argv[2];
    argc -= 2;
    argv += 2;
  }
  int32_t port = -1;
  if (argc < 2 || argc > 4 || !cb::TryStrToInt(argv[1], port) || port < 0 || port > 65535) {
    std::fprintf(stderr,
                 "usage: %s [--namespace URI] <port, 0 for any free one> [site, default VuvUza] "
                 "[card store file, created when missing]\n",
                 program);
    return 2;
  }
  // Blocked before any thread starts, so that only sigwait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  try {
    if (argc > 2) options.site = argv[2];
    if (argc > 3) options.database = argv[3];
    headoffice::Simulator simulator(options);
    simulator.Start("127.0.0.1", port);
    std::printf("serving %s\nnamespace %s\n", simulator.WsdlUrl().c_str(),
                simulator.Namespace().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop_signals, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "headoffice: %s\n", e.what());
    return 1;
  }
  return 0;
}
