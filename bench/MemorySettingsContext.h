// The memory settings a benchmark runs with, chosen by CB_BENCH_MEMORY:
// "program" makes the program's own (platform::KeepFreedMemory), "glibc"
// leaves glibc's defaults or GLIBC_TUNABLES; unset, `program_by_default`
// decides. The choice is named in the benchmark's context.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/MemorySettings.h"

namespace cb::bench {

inline void UseMemorySettings(bool program_by_default) {
  const char* memory = std::getenv("CB_BENCH_MEMORY");
  const bool program = memory ? std::strcmp(memory, "program") == 0 : program_by_default;
  if (program) platform::KeepFreedMemory();
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  benchmark::AddCustomContext("memory_settings", program ? "program (KeepFreedMemory)"
                                                 : tunables
                                                     ? std::string("GLIBC_TUNABLES=") + tunables
                                                     : std::string("glibc default"));
}

}  // namespace cb::bench
