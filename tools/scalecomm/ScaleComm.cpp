#include "tools/scalecomm/ScaleComm.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace scalecomm {
namespace {

namespace fs = std::filesystem;

const char* const kCommandFile = "CTRL.TXT";
const char* const kRecordFile = "TX.TXT";
const char* const kBusyFile = "CRTL.TXT";
constexpr std::size_t kMarkOffset = 2;  // position 3
constexpr int kMarkAttempts = 500;      // 2 ms apart

// The whole file, or nothing when it cannot be read.
bool ReadAll(const fs::path& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string FirstLine(const std::string& content) {
  std::string line = content.substr(0, content.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

ScaleComm::ScaleComm(ScaleCommOptions options) : options_(std::move(options)) {}

ScaleComm::~ScaleComm() {
  Stop();
}

void ScaleComm::Start() {
  if (options_.holdCrtlMs > 0) {
    std::ofstream busy(options_.folder / kBusyFile, std::ios::binary | std::ios::trunc);
    if (!busy) {
      throw fs::filesystem_error("cannot create", options_.folder / kBusyFile,
                                 std::make_error_code(std::errc::io_error));
    }
    holding_ = true;
    holdUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.holdCrtlMs);
    Report(std::string("holding ") + kBusyFile);
  }
  if (options_.silent) Report("silent: no command will be taken");
  thread_ = std::jthread([this](std::stop_token stop) { Watch(stop); });
}

void ScaleComm::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

std::vector<std::string> ScaleComm::MarkedRecords() const {
  std::lock_guard lock(mutex_);
  return marked_;
}

void ScaleComm::Watch(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (!Step(stop)) {
      finished_ = true;
      return;
    }
    SleepUnlessStopped(stop, options_.pollMs);
  }
}

bool ScaleComm::Step(std::stop_token stop) {
  if (holding_) {
    if (std::chrono::steady_clock::now() < holdUntil_) return true;
    std::error_code ec;
    fs::remove(options_.folder / kBusyFile, ec);
    holding_ = false;
    Report(std::string("released ") + kBusyFile);
  }
  if (options_.silent) return true;

  const fs::path commandPath = options_.folder / kCommandFile;
  std::string content;
  // A command counts once its line is complete; the writer may be between truncating the
  // file and writing it.
  if (!ReadAll(commandPath, content) || content.find('\n') == std::string::npos) return true;
  // Taken only once removed: on Windows the writer may still hold the file open, and the
  // same command would otherwise be taken again at the next look.
  std::error_code ec;
  if (!fs::remove(commandPath, ec) || ec) return true;
  const std::string command = FirstLine(content);
  if (command != "R") {
    Report("command \"" + command + "\" ignored");
    return true;
  }
  if (!SleepUnlessStopped(stop, options_.markDelayMs)) return true;
  return !(MarkRecord() && options_.once);
}

bool ScaleComm::MarkRecord() {
  const fs::path recordPath = options_.folder / kRecordFile;
  std::string content;
  if (!ReadAll(recordPath, content)) {
    Report(std::string("command \"R\" without ") + kRecordFile);
    return false;
  }
  const std::string line = FirstLine(content);
  if (line.size() <= kMarkOffset) {
    Report("record too short to mark: \"" + line + "\"");
    return false;
  }
  // One byte written in place: the record is never seen truncated. A reader that shares the
  // file for reading only keeps writers out on Windows: try again for a while.
  std::fstream file;
  for (int attempt = 0; attempt < kMarkAttempts; ++attempt) {
    file.open(recordPath, std::ios::binary | std::ios::in | std::ios::out);
    if (file.is_open()) break;
    file.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  file.seekp(static_cast<std::streamoff>(kMarkOffset));
  file.put('*');
  file.flush();
  if (!file) {
    Report(std::string("cannot mark ") + kRecordFile);
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    marked_.push_back(line);
  }
  Report("marked done: " + line);
  return true;
}

bool ScaleComm::SleepUnlessStopped(std::stop_token stop, int ms) {
  // Short naps, a stop seen within one. A condition variable's timed wait on
  // the stop token could miss the stop with mingw's thread library and hang
  // the join.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stop.stop_requested()) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
  }
  return false;
}

void ScaleComm::Report(const std::string& line) const {
  if (options_.report) options_.report(line);
}

}  // namespace scalecomm
