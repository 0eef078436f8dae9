#include <fcntl.h>
#include <sys/file.h>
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

std::string LockPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/" + name;
  return "/tmp/" + name + "-" + std::to_string(getuid());
}

}  // namespace

std::unique_ptr<NamedMutex> CreateNamedMutex(const std::string& name) {
  // The file stays after the process ends; only the lock on it marks a
  // running instance, and the system drops the lock with the process.
  const int fd = open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
