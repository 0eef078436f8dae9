#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scalelink/ExchangeEnv.h"

// The steps every export shares: waiting for a file to open, writing an exchange file,
// reading a marker byte of a file's first line and polling for a marker.
namespace scalelink {

// The exchange files inside the folder. "CRTL.TXT" and ".ctrl.txt" belong to the
// communication program; the library only tests whether they exist.
inline constexpr std::string_view kControlFile = "DIBCTRL.TXT";
inline constexpr std::string_view kRecordFile = "TX.TXT";
inline constexpr std::string_view kCommandFile = "CTRL.TXT";
inline constexpr std::string_view kRecordBusyFile = "CRTL.TXT";  // R before T
inline constexpr std::string_view kCommandBusyFile = ".ctrl.txt";

// The longest full path (folder prefix and file name) in bytes.
inline constexpr std::size_t kMaxPathBytes = 259;

// True when dir followed by each of names fits in kMaxPathBytes. Exports check every file
// name they will use before they touch any file.
bool PathsFit(std::string_view dir, std::initializer_list<std::string_view> names);

// Makes up to 20 attempts to open path for reading (shared for reading only), pausing 10 ms
// after each failed one. Returns the open file, or null after 20 failures (200 ms of pauses).
std::unique_ptr<ExchangeEnv::ReadFile> OpenWait(ExchangeEnv& env, const std::string& path);

// Waits with OpenWait (and closes again what it opened), then creates or truncates path and
// writes text followed by CR LF. False when the file cannot be created, written or closed.
bool WriteExchangeFile(ExchangeEnv& env, const std::string& path, std::string_view text);

// One read of a marker: whether the file could be read, and the byte at the position
// (counted from 1) of its first line, if the line is that long.
struct MarkerReading {
  bool readable = false;
  std::optional<char> marker;
};

// Opens path with OpenWait and reads its first line: the bytes before the first LF, or up to
// the end of the file or a byte 0x1A, with every CR left out. Not readable when OpenWait
// gave up or reading failed.
MarkerReading ReadMarker(ExchangeEnv& env, const std::string& path, std::size_t position);

// One poll: which marker to await at which position, how many reads at most and the pause
// between two reads.
struct MarkerPoll {
  std::size_t position;
  char awaited;
  int mostReads;
  int pauseMs;
};

enum class PollResult { kSeen, kNotSeen, kReadFailed };

// Reads the marker until it is the awaited one or poll.mostReads reads have been made,
// pausing between reads. kReadFailed as soon as a read fails.
PollResult PollMarker(ExchangeEnv& env, const std::string& path, const MarkerPoll& poll);

}  // namespace scalelink
