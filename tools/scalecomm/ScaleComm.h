#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace scalecomm {

struct ScaleCommOptions {
  // The folder watched: "CTRL.TXT", "TX.TXT" and "CRTL.TXT" inside it.
  std::filesystem::path folder;
  // Watches but never takes a command nor marks a record.
  bool silent = false;
  // When above 0: "CRTL.TXT" is created at start and removed after this many milliseconds;
  // no command is taken while it is there.
  int holdCrtlMs = 0;
  // Time between taking the command "R" and marking the record.
  int markDelayMs = 20;
  // Stops after the first record marked.
  bool once = false;
  // Time between two looks at the folder.
  int pollMs = 2;
  // Called from the watching thread for each event, with a line of text; may be empty.
  std::function<void(const std::string&)> report;
};

// A stand-in for the scales' communication program. It watches a folder; for each command
// "R" in "CTRL.TXT" it removes the command file, waits markDelayMs and marks the record in
// "TX.TXT" done by writing "*" at position 3 of its first line. Other commands are removed
// and reported. It works in a thread of its own between Start and Stop.
class ScaleComm {
 public:
  explicit ScaleComm(ScaleCommOptions options);
  ScaleComm(const ScaleComm&) = delete;
  ScaleComm& operator=(const ScaleComm&) = delete;
  // Stops the watching thread.
  ~ScaleComm();

  // Creates "CRTL.TXT" when told to hold it (the file exists when Start returns) and starts
  // watching. Throws std::filesystem::filesystem_error when the file cannot be created.
  void Start();
  // Stops watching and waits for the thread; "CRTL.TXT" stays if it is still held.
  void Stop();
  // True once the thread has ended by itself (after the first record with once).
  bool Finished() const { return finished_; }
  // The first lines of the records marked done so far, as they were before marking.
  std::vector<std::string> MarkedRecords() const;

 private:
  void Watch(std::stop_token stop);
  // One look at the folder; false when the watching should end.
  bool Step(std::stop_token stop);
  bool MarkRecord();
  // Sleeps ms milliseconds; false when a stop was requested meanwhile.
  bool SleepUnlessStopped(std::stop_token stop, int ms);
  void Report(const std::string& line) const;

  ScaleCommOptions options_;
  std::chrono::steady_clock::time_point holdUntil_;
  bool holding_ = false;
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> marked_;
  std::jthread thread_;
};

}  // namespace scalecomm
