// File helpers shared by the POSIX adapters.
#pragma once

#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

namespace cb::platform {

// Owner of a file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the descriptor; false when close reports an error (a write lost).
  bool Reset() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes all bytes, going on after short writes and interruptions.
bool WriteAll(int fd, const char* data, size_t size);

// The whole content of a regular file; nothing when it does not exist or
// cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// True when nothing is at the path (the path or one of its folders does not
// exist). False when something is there, also when it cannot be examined, so
// that a caller never takes an unreadable file for a missing one.
bool IsMissing(const std::string& path);

// Replaces the file's content as a whole: writes a temporary file beside it
// and renames it over the file, so that a reader sees the old or the new
// content and a failure leaves the old one. A symbolic link is written
// through: the file it names (created if it does not exist) gets the
// content, and the link stays. An existing file keeps its
// permission bits; a new one gets 0644 (less the umask). False on failure.
bool ReplaceFile(const std::string& path, std::string_view content);

}  // namespace cb::platform
