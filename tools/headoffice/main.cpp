// The head-office simulator as a program:
//   headoffice <port> [site] [card store file]
// Port 0 takes any free port; the address served is printed. Ends on SIGINT
// or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/headoffice/HeadOfficeSimulator.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s <port> [site, default VuvUza] [card store file]\n", argv[0]);
    return 2;
  }
  // Blocked before any thread starts, so that only sigwait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  try {
    headoffice::Simulator::Options options;
    if (argc > 2) options.site = argv[2];
    if (argc > 3) options.database = argv[3];
    headoffice::Simulator simulator(options);
    simulator.Start("127.0.0.1", std::atoi(argv[1]));
    std::printf("serving %s\n", simulator.WsdlUrl().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop_signals, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "headoffice: %s\n", e.what());
    return 1;
  }
  return 0;
}
