#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "scalelink/ExchangeEnv.h"

// The real exchange folder with recorded pauses: files go to the system, every pause is
// recorded and then either returns at once or waits a tenth of its time, so that a thread
// standing in for the communication program can still answer in between.
class RecordingExchangeEnv final : public scalelink::ExchangeEnv {
 public:
  enum class Pauses { kInstant, kTenth };

  explicit RecordingExchangeEnv(Pauses mode = Pauses::kInstant)
      : mode_(mode), system_(scalelink::MakeSystemExchangeEnv()) {}

  std::unique_ptr<ReadFile> OpenShared(const std::string& path) override {
    ++opens[Leaf(path)];
    return system_->OpenShared(path);
  }
  bool WriteWhole(const std::string& path, std::string_view bytes) override {
    writes.push_back(Leaf(path));
    const bool ok = system_->WriteWhole(path, bytes);
    if (afterWrite) afterWrite(path);
    return ok;
  }
  bool FileExists(const std::string& path) override {
    ++existenceTests;
    return system_->FileExists(path);
  }
  void Pause(int ms) override {
    pauses.push_back(ms);
    if (onPause) onPause(ms);
    if (mode_ == Pauses::kTenth) std::this_thread::sleep_for(std::chrono::milliseconds(ms / 10));
  }

  // How many pauses of ms milliseconds were made.
  long PausesOf(int ms) const { return std::count(pauses.begin(), pauses.end(), ms); }
  // True when no file was opened, written or tested and no pause made.
  bool Untouched() const {
    return opens.empty() && writes.empty() && existenceTests == 0 && pauses.empty();
  }

  std::vector<int> pauses;
  std::map<std::string, int> opens;  // by file name
  std::vector<std::string> writes;   // file names in order
  int existenceTests = 0;
  // Runs after a pause is recorded: lets a test act while the library waits.
  std::function<void(int ms)> onPause;
  // Runs after every write: lets a test change a file the way another program would.
  std::function<void(const std::string& path)> afterWrite;

 private:
  static std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  Pauses mode_;
  std::unique_ptr<scalelink::ExchangeEnv> system_;
};
