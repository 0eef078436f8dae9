#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/NamedMutex.h"

namespace cb::platform {

namespace {

class FlockMutex : public NamedMutex {
 public:
  FlockMutex(int fd, bool alreadyExists) : fd_(fd), alreadyExists_(alreadyExists) {}
  ~FlockMutex() override {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  bool AlreadyExists() const override { return alreadyExists_; }

 private:
  int fd_;
  bool alreadyExists_;
};

// Opens the folder that holds the lock files: $XDG_RUNTIME_DIR, which the
// session gives the user alone, or else "/tmp/<name>-<uid>.d", made with mode
// 0700. A folder of that name that is not ours (another user made it first),
// or is a link, is not used: in /tmp any user may create any name, and a lock
// file there could be created and held by someone else. -1 when there is none.
int OpenLockFolder(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string folder = "/tmp/" + name + "-" + std::to_string(geteuid()) + ".d";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<NamedMutex> CreateNamedMutex(const std::string& name) {
  // The file stays after the process ends; only the lock on it marks a
  // running instance, and the system drops the lock with the process.
  const int folder = OpenLockFolder(name);
  if (folder < 0) return std::make_unique<FlockMutex>(-1, false);
  const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  close(folder);
  if (fd < 0) return std::make_unique<FlockMutex>(-1, false);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return std::make_unique<FlockMutex>(-1, held);
  }
  return std::make_unique<FlockMutex>(fd, false);
}

}  // namespace cb::platform
