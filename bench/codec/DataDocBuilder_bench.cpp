// Reading GetCardInfo answers of 1 000 and 100 000 rows into tables, beside a bare
// pugixml parse of the same bytes with the same options (the floor the reader
// stands on). Throughput is reported as bytes of answer per second.
//
// Freed memory goes back to the host on these machines and costs a page fault per
// 4 KB when touched again, which can swamp both figures. Run with
//   GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4294967295
// to keep freed memory in the process (the figures in the report were taken so,
// and without it for comparison).
#include <benchmark/benchmark.h>

#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "cardbridge/codec/DataDocBuilder.h"
#include "codec/SampleAnswers.h"

namespace {

const std::string& AnswerOf(size_t rows) {
  static const std::string small = cb::test::CardAnswer(1000);
  static const std::string large = cb::test::CardAnswer(100000);
  return rows == 1000 ? small : large;
}

void BM_LoadFromResponse(benchmark::State& state) {
  const std::string& answer = AnswerOf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    cb::tDNdataSet ds;
    ds.LoadFromResponse(answer);
    benchmark::DoNotOptimize(ds.GetTableCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

void BM_PugixmlParse(benchmark::State& state) {
  const std::string& answer = AnswerOf(static_cast<size_t>(state.range(0)));
  const unsigned options =
      pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata_single;
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_buffer(answer.data(), answer.size(), options).status);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

// The bare parse plus a visit of every row value (name and text), the least any
// reader that builds tables from the DOM must do.
void BM_PugixmlParseAndVisit(benchmark::State& state) {
  const std::string& answer = AnswerOf(static_cast<size_t>(state.range(0)));
  const unsigned options =
      pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata_single;
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_buffer(answer.data(), answer.size(), options);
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

BENCHMARK(BM_LoadFromResponse)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParse)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugixmlParseAndVisit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
