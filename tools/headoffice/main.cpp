// The head-office simulator as a program: headoffice <port> [site] [card store file]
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
  try {
    headoffice::Simulator::Options options;
    if (argc > 2) options.site = argv[2];
    if (argc > 3) options.database = argv[3];
    headoffice::Simulator simulator(options);
    const int port = std::atoi(argv[1]);
    std::printf("serving http://127.0.0.1:%d/%s/VidadArivArovare.asmx?WSDL\n", port,
                options.site.c_str());
    std::fflush(stdout);
    simulator.Run("127.0.0.1", port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "headoffice: %s\n", e.what());
    return 1;
  }
  return 0;
}
