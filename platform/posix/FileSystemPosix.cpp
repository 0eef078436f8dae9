#include "platform/posix/FileSystemPosix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/posix/FileIo.h"

namespace cb::platform {

bool FileSystemPosix::FileExists(const std::string& path) const {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileSystemPosix::AppendShared(const std::string& path, std::string_view bytes) {
  // O_APPEND without O_TRUNC: an existing file only grows.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return false;
  // Another writer that holds the lock makes this open fail, as a file opened
  // for writing and shared only for reading would.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  // A write that fails part-way (a full disk) would leave the start of the
  // bytes behind, which the next append would join: cut what this call wrote
  // off again, so that the file holds whole lines only. The lock keeps other
  // writers out meanwhile, so the file's end is this call's last byte.
  const char* data = bytes.data();
  size_t left = bytes.size();
  bool written = true;
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  const auto wrote = static_cast<off_t>(bytes.size() - left);
  struct stat after {};
  if (!written && wrote > 0 && ::fstat(fd.get(), &after) == 0 && after.st_size >= wrote) {
    while (::ftruncate(fd.get(), after.st_size - wrote) != 0 && errno == EINTR) {
    }
  }
  return fd.Reset() && written;  // closing releases the lock
}

std::optional<FileStamp> FileSystemPosix::Stamp(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The status change time moves with every write, rename onto the path and
  // permission change; the modification time can be set back by anyone.
  auto ns = [](const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
  };
  const int64_t changed = std::max(ns(st.st_ctim), ns(st.st_mtim));
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (changed > ns(now) - static_cast<int64_t>(settle_.count())) return std::nullopt;
  FileStamp stamp;
  stamp.parts = {static_cast<uint64_t>(st.st_dev),      static_cast<uint64_t>(st.st_ino),
                 static_cast<uint64_t>(st.st_size),     static_cast<uint64_t>(ns(st.st_ctim)),
                 static_cast<uint64_t>(ns(st.st_mtim)), static_cast<uint64_t>(st.st_mode)};
  return stamp;
}

std::optional<std::string> FileSystemPosix::ReadWholeFile(const std::string& path) const {
  return platform::ReadWholeFile(path);
}

}  // namespace cb::platform
