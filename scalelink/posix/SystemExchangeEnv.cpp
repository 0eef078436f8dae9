// The exchange folder on Linux. Windows share modes are mapped onto advisory flock locks:
// a reader that shares for reading only holds a shared lock, a writer that shares for
// reading only holds an exclusive lock, so each keeps the other out as the share modes do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "scalelink/ExchangeEnv.h"

namespace scalelink {
namespace {

namespace fs = std::filesystem;

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and tells whether the close succeeded (a late write error shows here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool SameAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The path of the existing entry whose name equals the last name of path without regard to
// case, or path itself when there is none. Where several entries differ only in case (which
// Windows cannot hold), a file wins over a folder and then the smallest name, so that every
// step of an exchange reaches the same file whatever case it names it in.
std::string ResolveCase(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string leaf = path.substr(prefix.size());
  if (leaf.empty()) return path;
  std::error_code ec;
  fs::directory_iterator it(prefix.empty() ? fs::path(".") : fs::path(prefix), ec);
  if (ec) return path;
  std::string best;
  bool bestIsFile = false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!SameAsciiCase(name, leaf)) continue;
    const bool isFile = it->is_regular_file(ec);
    if (best.empty() || (isFile && !bestIsFile) || (isFile == bestIsFile && name < best)) {
      best = name;
      bestIsFile = isFile;
    }
  }
  return best.empty() ? path : prefix + best;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the descriptor is a regular file (the name may have changed
// kind since it was checked); the descriptor is then set back to blocking
// mode.
bool OpenedRegularFile(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

class SystemReadFile final : public ExchangeEnv::ReadFile {
 public:
  explicit SystemReadFile(int fd) : fd_(fd) {}
  int fd() const { return fd_.get(); }
  long Read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer, size);
      if (got >= 0) return static_cast<long>(got);
      if (errno != EINTR) return -1;
    }
  }

 private:
  Fd fd_;
};

class SystemExchangeEnv final : public ExchangeEnv {
 public:
  std::unique_ptr<ReadFile> OpenShared(const std::string& path) override {
    const std::string resolved = ResolveCase(path);
    // Only a regular file is an exchange file. Its kind is checked before the
    // open, and the open does not wait: a FIFO or a device of that name would
    // otherwise block it (a FIFO until a writer comes) or read without end.
    if (!IsRegularFile(resolved)) return nullptr;
    auto file = std::make_unique<SystemReadFile>(
        ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const int fd = file->fd();
    if (fd < 0 || !OpenedRegularFile(fd)) return nullptr;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return nullptr;
    return file;
  }

  bool WriteWhole(const std::string& path, std::string_view bytes) override {
    const std::string resolved = ResolveCase(path);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    // Not truncated on open: the lock must be ours before the content goes.
    Fd fd(::open(resolved.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd.get() < 0 || !OpenedRegularFile(fd.get())) return false;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    if (::ftruncate(fd.get(), 0) != 0) return false;
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd.get(), bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return fd.Close();
  }

  bool FileExists(const std::string& path) override { return IsRegularFile(ResolveCase(path)); }

  void Pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

std::unique_ptr<ExchangeEnv> MakeSystemExchangeEnv() {
  return std::make_unique<SystemExchangeEnv>();
}

}  // namespace scalelink
