#include "scalelink/ExchangeSteps.h"

namespace scalelink {
namespace {

constexpr int kOpenAttempts = 20;
constexpr int kOpenPauseMs = 10;
constexpr char kEndOfFile = 0x1A;

}  // namespace

bool PathsFit(std::string_view dir, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (dir.size() + name.size() > kMaxPathBytes) return false;
  }
  return true;
}

std::unique_ptr<ExchangeEnv::ReadFile> OpenWait(ExchangeEnv& env, const std::string& path) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (auto file = env.OpenShared(path)) return file;
    env.Pause(kOpenPauseMs);
  }
  return nullptr;
}

bool WriteExchangeFile(ExchangeEnv& env, const std::string& path, std::string_view text) {
  // Only waits for other programs to let go of the file; it must be closed before the write.
  OpenWait(env, path).reset();
  std::string bytes(text);
  bytes += "\r\n";
  return env.WriteWhole(path, bytes);
}

MarkerReading ReadMarker(ExchangeEnv& env, const std::string& path, std::size_t position) {
  MarkerReading reading;
  const auto file = OpenWait(env, path);
  if (!file) return reading;
  // Only the line's first position bytes matter: reading stops once they are known, so a
  // large file without a line end is not taken into memory.
  std::string line;
  char buffer[256];
  bool lineEnded = false;
  while (!lineEnded && line.size() < position) {
    const long got = file->Read(buffer, sizeof buffer);
    if (got < 0) return reading;
    if (got == 0) break;
    for (long i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\n' || c == kEndOfFile) {
        lineEnded = true;
        break;
      }
      if (c != '\r') line += c;
      if (line.size() == position) break;
    }
  }
  reading.readable = true;
  if (position >= 1 && line.size() >= position) reading.marker = line[position - 1];
  return reading;
}

PollResult PollMarker(ExchangeEnv& env, const std::string& path, const MarkerPoll& poll) {
  MarkerReading reading = ReadMarker(env, path, poll.position);
  int reads = 1;
  for (;;) {
    if (!reading.readable) return PollResult::kReadFailed;
    if (reading.marker == poll.awaited) return PollResult::kSeen;
    if (reads >= poll.mostReads) return PollResult::kNotSeen;
    env.Pause(poll.pauseMs);
    reading = ReadMarker(env, path, poll.position);
    ++reads;
  }
}

}  // namespace scalelink
