// One registry access on exports of real size: 15 000, 60 000 and 120 000 keys
// laid out as regedit exports HKLM\SOFTWARE (UTF-16LE with its byte-order mark,
// CR LF, every key named, three or four values each).
//
//   ReadCold:  a fresh adapter reads the value (the file is read and parsed).
//   ReadWarm:  the same adapter reads it again, the file unchanged.
//   Write:     one value changed and the file rewritten (read again first: a
//              file just written is too young to be trusted unread).
//
// The first access of a process touches fresh memory, which costs a page
// fault per 4 KB on these machines; run one size alone with
// --benchmark_min_time=0.000001 for that figure, and with
// GLIBC_TUNABLES=glibc.malloc.hugetlb=1 to see it with transparent huge pages.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "cardbridge/common/Utf.h"
#include "fakes/TempDir.h"
#include "platform/posix/RegistryFile.h"

namespace {

using cb::platform::RegistryFile;
using cb::platform::RegRoot;
using cb::platform::RegValue;

constexpr char kConnection[] =
    "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Initial Catalog=pos;"
    "Data Source=.\\SQLEXPRESS";

// Keys in the order of a depth-first walk of a tree with up to 12 subkeys per
// key, as regedit lists them, until count keys are written.
void AddKeys(std::string& out, const std::string& path, int depth, int& left) {
  if (left <= 0) return;
  --left;
  const int n = left;
  char line[256];
  out += "[" + path + "]\r\n";
  std::snprintf(line, sizeof line, "\"DisplayName\"=\"Component %d of the branch suite\"\r\n", n);
  out += line;
  std::snprintf(line, sizeof line, "\"Version\"=dword:%08x\r\n", n);
  out += line;
  out += "\"Data\"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff\r\n";
  if (n % 7 == 0)
    out +=
        "\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,\\\r\n"
        "  25,00,5c,00,61,00,00,00\r\n";
  out += "\r\n";
  if (depth == 5) return;
  for (int i = 0; i < 12 && left > 0; ++i) {
    std::snprintf(line, sizeof line, "\\Node%02d", i);
    AddKeys(out, path + line, depth + 1, left);
  }
}

std::string ExportBytes(int keys) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  int left = keys - 1;
  AddKeys(text, "HKEY_LOCAL_MACHINE\\SOFTWARE", 0, left);
  text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\morvel]\r\n\"Connection\"=\"";
  for (char c : std::string(kConnection)) {
    if (c == '\\' || c == '"') text += '\\';
    text += c;
  }
  text += "\"\r\n\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : cb::Utf8ToUtf16(text)) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// One export file per size, made once.
const std::string& ExportFile(int keys) {
  static cb::fakes::TempDir dir;
  static std::map<int, std::string> files;
  auto [it, made] = files.try_emplace(keys);
  if (made) {
    it->second = dir.File("software" + std::to_string(keys) + ".reg");
    cb::fakes::WriteFileBytes(it->second, ExportBytes(keys));
  }
  return it->second;
}

void CheckConnection(benchmark::State& state, RegistryFile& registry) {
  const auto value = registry.ReadValue(RegRoot::LocalMachine, "SOFTWARE\\morvel", "Connection");
  if (!value || value->text != kConnection) state.SkipWithError("Connection not read");
}

void BM_RegistryReadCold(benchmark::State& state) {
  const std::string& path = ExportFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    RegistryFile registry(path);
    CheckConnection(state, registry);
  }
}

void BM_RegistryReadWarm(benchmark::State& state) {
  const std::string& path = ExportFile(static_cast<int>(state.range(0)));
  RegistryFile registry(path);
  CheckConnection(state, registry);
  for (auto _ : state) CheckConnection(state, registry);
}

void BM_RegistryWrite(benchmark::State& state) {
  const std::string& path = ExportFile(static_cast<int>(state.range(0)));
  RegistryFile registry(path);
  int n = 0;
  for (auto _ : state) {
    if (!registry.WriteValue(RegRoot::ClassesRoot, "CLSID\\{6DA95412-FF08-46DB-938C-7EFA132F451B}",
                             "Sockets", RegValue::String(std::to_string(++n))))
      state.SkipWithError("not written");
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(15000)->Arg(60000)->Arg(120000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_RegistryReadCold)->Apply(Sizes);
BENCHMARK(BM_RegistryReadWarm)->Apply(Sizes);
BENCHMARK(BM_RegistryWrite)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
