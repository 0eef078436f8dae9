#include "platform/posix/FileSystemPosix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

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
  // bytes behind, which the next append would join: cut the file back to
  // where it ended, so that it holds whole lines only.
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return false;
  const bool written = WriteAll(fd.get(), bytes.data(), bytes.size());
  if (!written) {
    while (::ftruncate(fd.get(), before.st_size) != 0 && errno == EINTR) {
    }
  }
  return fd.Reset() && written;  // closing releases the lock
}

std::optional<std::string> FileSystemPosix::ReadWholeFile(const std::string& path) const {
  return platform::ReadWholeFile(path);
}

}  // namespace cb::platform
