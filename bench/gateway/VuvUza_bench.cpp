// Card reads through VuvUza objects against the head-office simulator on
// loopback, beside the bare HTTP exchanges that a read needs: the fetch of the
// service description (every binding drops the loaded one) and the SOAP call
// itself, on one kept-alive connection. The difference is the gateway's own
// work: binding, reading the answer into a table, reopening the result data
// set from its layout file, copying the record, and three log lines.
//
//   BM_GetCardInfoThroughObject   one terminal, one object
//   BM_BareExchanges              the two exchanges alone
//   BM_ReadOverExchanges          a card read and the bare exchanges in turn:
//                                 their ratio under one and the same load
//   BM_Terminals/threads:N        N terminals at once, each with its own object
//                                 (and connection); items_per_second is the
//                                 calls per second of all of them together
//   BM_BareExchanges/threads:N    what the simulator serves to N clients at
//                                 once, the ceiling of BM_Terminals
//
// The simulator runs in this process: its threads share the CPUs with the
// terminals'. With CB_BENCH_HEADOFFICE=<port> the benchmarks call a simulator
// already serving site VuvUza on 127.0.0.1:<port> instead (tools/headoffice,
// e.g. pinned to other CPUs with taskset), and process_cpu_us is then the
// terminals' side alone. The head office's address is confirmed beforehand,
// as in steady service, so a call makes no lookup and no connection test.
//
// The process runs with cardbridge's own memory settings (KeepFreedMemory);
// CB_BENCH_MEMORY=glibc runs it with glibc's defaults or GLIBC_TUNABLES.
//
// process_cpu_us is the CPU time of the whole process (terminals, simulator,
// and the kernel's work for both) per call: on a machine shared with other
// work it varies far less than the wall time, and pinned to one CPU the wall
// time of an idle machine comes close to it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "bench/MemorySettingsContext.h"
#include "cardbridge/common/Utf.h"
#include "cardbridge/gateway/VidadArivArovare.h"
#include "cardbridge/gateway/untGLOBAL.h"
#include "cardbridge/gateway/untVuvUza.h"
#include "cardbridge/soap/SoapMessage.h"
#include "fakes/Fakes.h"
#include "fakes/TempDir.h"
#include "platform/HttpTransport.h"
#include "platform/posix/FileSystemPosix.h"
#include "tools/headoffice/HeadOfficeSimulator.h"

namespace {

using namespace cb;

const std::u16string kCard = u"8800000000001234";

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's CPU time per call over the timed loop, which begins and ends
// for all threads at once: the first thread takes it when its first iteration
// begins (Start) and after its loop (Report).
class ProcessCpu {
 public:
  void Start(const benchmark::State& state) {
    if (started_) return;
    started_ = true;
    if (state.thread_index() == 0) start_ = ProcessCpuSeconds();
  }
  void Report(benchmark::State& state) const {
    if (state.thread_index() != 0 || state.iterations() == 0) return;
    const double calls = static_cast<double>(state.iterations()) * state.threads();
    state.counters["process_cpu_us"] = (ProcessCpuSeconds() - start_) * 1e6 / calls;
  }

 private:
  bool started_ = false;
  double start_ = 0;
};

// The simulator, and the program's folder in a temporary folder on disk with
// the shipped layouts; the log is written there too. One for the whole run,
// shared by every benchmark thread.
struct Setting {
  Setting() {
    fake.program_folder.path = dir.Path();
    fake.env.files = &files;
    for (const char* name : {"pos_czk.adtg", "pos_hyk.adtg"})
      fakes::WriteFileBytes(dir.File(name),
                            fakes::ReadFileBytes(std::string(CB_DATA) + "/" + name));
    // A layout file changed within the last two seconds is read at every
    // reopening (see FileSystem::Stamp); a branch's files are older.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    if (const char* port = std::getenv("CB_BENCH_HEADOFFICE")) {
      external_port = std::atoi(port);
    } else {
      sim.emplace(SimulatorOptions());
      sim->Start();
    }
    gateway::AppPath.Set(dir.Path());
    gateway::WebName.Set(Site());
    gateway::WebPort.Set(std::to_string(Port()));
    gateway::CurrentIP.Set("127.0.0.1");
  }
  int Port() const { return sim ? sim->Port() : external_port; }
  std::string Site() const { return sim ? sim->Site() : "VuvUza"; }
  std::string Namespace() const {
    return sim ? sim->Namespace() : std::string(headoffice::kServiceNamespace);
  }
  static headoffice::Simulator::Options SimulatorOptions() {
    headoffice::Simulator::Options options;
    options.keep_requests = false;
    return options;
  }
  fakes::TempDir dir;
  fakes::FakeEnv fake;
  platform::FileSystemPosix files;
  std::optional<headoffice::Simulator> sim;
  int external_port = 0;
};

Setting& TheSetting() {
  static Setting setting;
  return setting;
}

void ReadCards(benchmark::State& state) {
  TheSetting();
  gateway::TVuvUza object;  // one per terminal
  ProcessCpu cpu;
  for (auto _ : state) {
    cpu.Start(state);
    Variant slot, rest;
    std::u16string msg;
    object.GetCardInfo(kCard, slot, msg, rest);
    if (rest != Variant(int32_t{11})) {
      const std::string why = "GetCardInfo answered " + rest.ToString() + ": " + Utf16ToUtf8(msg);
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  cpu.Report(state);
}

void BM_GetCardInfoThroughObject(benchmark::State& state) {
  ReadCards(state);
}

void BM_Terminals(benchmark::State& state) {
  ReadCards(state);
}

// The two exchanges of a card read, bare: the description fetched and the
// call made on one kept-alive connection.
class BareExchanges {
 public:
  explicit BareExchanges(const Setting& setting)
      : http_(platform::MakeHttpTransport()),
        endpoint_("http://127.0.0.1:" + std::to_string(setting.Port()) + "/" + setting.Site() +
                  "/VidadArivArovare.asmx"),
        wsdl_{"GET", endpoint_ + "?WSDL", {}, {}},
        call_{"POST",
              endpoint_,
              {{"Content-Type", "text/xml; charset=utf-8"},
               {"SOAPAction", "\"" + setting.Namespace() + "GetCardInfo\""}},
              soap::BuildRequestEnvelope(setting.Namespace(), "GetCardInfo",
                                         {{"sCardNo", Utf16ToUtf8(kCard)}})} {}

  bool Run() const {
    const platform::HttpResponse description = http_->Send(wsdl_);
    const platform::HttpResponse answer = http_->Send(call_);
    benchmark::DoNotOptimize(answer.body.size());
    return description.status == 200 && answer.status == 200;
  }

 private:
  std::unique_ptr<platform::HttpTransport> http_;
  std::string endpoint_;
  platform::HttpRequest wsdl_;
  platform::HttpRequest call_;
};

void BM_BareExchanges(benchmark::State& state) {
  const BareExchanges bare(TheSetting());
  ProcessCpu cpu;
  for (auto _ : state) {
    cpu.Start(state);
    if (!bare.Run()) state.SkipWithError("HTTP failed");
  }
  state.SetItemsProcessed(state.iterations());
  cpu.Report(state);
}

// A card read and the two bare exchanges in turn, each call timed: their
// ratio (read_over_exchanges) is taken under one and the same load, while on a
// shared machine separate runs of the two see loads that differ more than the
// ratio does. read_us and exchanges_us are the mean wall times of each.
void BM_ReadOverExchanges(benchmark::State& state) {
  const Setting& setting = TheSetting();
  gateway::TVuvUza object;
  const BareExchanges bare(setting);
  using Clock = std::chrono::steady_clock;
  Clock::duration reading{}, exchanging{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Variant slot, rest;
    std::u16string msg;
    object.GetCardInfo(kCard, slot, msg, rest);
    const Clock::time_point read = Clock::now();
    if (rest != Variant(int32_t{11})) {
      state.SkipWithError("GetCardInfo failed");
      break;
    }
    if (!bare.Run()) {
      state.SkipWithError("HTTP failed");
      break;
    }
    reading += read - start;
    exchanging += Clock::now() - read;
  }
  if (state.iterations() == 0 || exchanging.count() == 0) return;
  const auto us = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() /
           static_cast<double>(state.iterations());
  };
  state.counters["read_us"] = us(reading);
  state.counters["exchanges_us"] = us(exchanging);
  state.counters["read_over_exchanges"] = us(reading) / us(exchanging);
}

// The three log lines of one card read (the card number, the result code, the
// binding), each opened, locked, appended and closed as every event is.
void BM_ThreeLogLines(benchmark::State& state) {
  Setting setting;
  for (auto _ : state) {
    gateway::WriteLog("WSDLInit", "域名：127.0.0.1 IP：127.0.0.1 站点：VuvUza");
    gateway::WriteLog("GetCardInfo", "卡号：8800000000001234");
    gateway::WriteLog("GetCardInfo", "返回状态：11");
  }
}

BENCHMARK(BM_GetCardInfoThroughObject)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ThreeLogLines)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadOverExchanges)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareExchanges)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1)->Threads(30);
BENCHMARK(BM_Terminals)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(30);

}  // namespace

// The program's own memory settings (platform::KeepFreedMemory), as cardbridge
// runs; CB_BENCH_MEMORY=glibc leaves glibc's defaults (or GLIBC_TUNABLES).
int main(int argc, char** argv) {
  cb::bench::UseMemorySettings(/*program_by_default=*/true);
  benchmark::AddCustomContext("head_office", std::getenv("CB_BENCH_HEADOFFICE")
                                                 ? "simulator in its own process"
                                                 : "simulator in this process");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
