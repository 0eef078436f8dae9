// Reading GetCardInfo answers of 1 000 and 100 000 rows into tables, beside a bare
// pugixml parse of the same bytes with the same options (the floor the reader
// stands on). Throughput is reported as bytes of answer per second, and the
// reader's peak memory (the process's peak resident size above what it held
// before the first read) in MB.
//
// The answers are written by .NET's System.Data under Mono at build time (seven
// columns: text, Chinese text, decimal, int, dateTime, boolean); without Mono the
// answers of tests/codec/SampleAnswers.h stand in.
//
// Freed memory goes back to the host on these machines and costs a page fault per
// 4 KB when touched again, which can swamp every figure. The memory settings are
// chosen from outside; run.sh runs all three side by side:
//   (nothing)                          glibc's default settings;
//   CB_BENCH_MEMORY=program            the settings cardbridge makes at start
//                                      (platform::KeepFreedMemory);
//   GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4294967295
//                                      freed memory kept by glibc's tunables.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <string>

#include "bench/MemorySettingsContext.h"
#include "cardbridge/codec/DataDocBuilder.h"
#include "codec/SampleAnswers.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(in ? static_cast<size_t>(in.tellg()) : 0, '\0');
  if (!in || !in.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return bytes;
}

std::string MakeAnswer(size_t rows) {
#ifdef CB_DOTNET_ANSWERS
  return ReadFile(std::string(CB_DOTNET_ANSWERS) + "/GetCardInfo-" + std::to_string(rows) + ".xml");
#else
  return cb::test::CardAnswer(rows);
#endif
}

const std::string& AnswerOf(size_t rows) {
  static const std::string small = MakeAnswer(1000);
  static const std::string large = MakeAnswer(100000);
  return rows == 1000 ? small : large;
}

long ResidentKb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The reader's options (DataDocBuilder.cpp).
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_ws_pcdata_single | pugi::parse_doctype |
                                   pugi::parse_embed_pcdata;

void Load(const std::string& answer) {
  cb::tDNdataSet ds;
  ds.LoadFromResponse(answer);
  benchmark::DoNotOptimize(ds.GetTableCount());
}

void BM_LoadFromResponse(benchmark::State& state) {
  const std::string& answer = AnswerOf(static_cast<size_t>(state.range(0)));
  // The peak is taken over the first reads of the process, from what it held
  // before them; later calls of this function find the memory already there.
  static const long before = ResidentKb();
  // A few reads before the clock runs: with freed memory kept, the heap reaches
  // its steady size only after some reads of the large answer.
  static bool warm[2] = {false, false};
  if (!warm[state.range(0) == 1000]) {
    warm[state.range(0) == 1000] = true;
    for (int i = 0; i < 4; ++i) Load(answer);
  }
  const long faults = MinorFaults();
  for (auto _ : state) Load(answer);
  state.counters["faults"] = benchmark::Counter(static_cast<double>(MinorFaults() - faults),
                                                benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
  state.counters["answer_MB"] = static_cast<double>(answer.size()) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(PeakKb() - before) / 1000;
}

void BM_PugixmlParse(benchmark::State& state) {
  const std::string& answer = AnswerOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(answer.data(), answer.size(), kParseOptions).status);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

// The bare parse plus a visit of every row value (name and text), the least any
// reader that builds tables from the DOM must do.
void BM_PugixmlParseAndVisit(benchmark::State& state) {
  const std::string& answer = AnswerOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_buffer(answer.data(), answer.size(), kParseOptions);
    size_t bytes = 0;
    const pugi::xml_node data =
        doc.document_element().first_child().first_child().first_child().last_child().first_child();
    for (pugi::xml_node row = data.first_child(); row; row = row.next_sibling())
      for (pugi::xml_node value = row.first_child(); value; value = value.next_sibling())
        bytes += std::strlen(value.name()) + std::strlen(value.child_value());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

// The large answer first: its peak is then measured from a process that has read
// nothing yet. The warm-up lets every figure show the steady state of repeated
// reads, which is what the settings decide.
BENCHMARK(BM_LoadFromResponse)
    ->Arg(100000)
    ->Arg(1000)
    ->MinWarmUpTime(0.5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParse)
    ->Arg(100000)
    ->Arg(1000)
    ->MinWarmUpTime(0.5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParseAndVisit)
    ->Arg(100000)
    ->Arg(1000)
    ->MinWarmUpTime(0.5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  cb::bench::UseMemorySettings(/*program_by_default=*/false);
  benchmark::AddCustomContext("answers",
#ifdef CB_DOTNET_ANSWERS
                              "System.Data (Mono)"
#else
                              "tests/codec/SampleAnswers.h"
#endif
  );
  AnswerOf(1000);  // read the answers before any figure is taken
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
