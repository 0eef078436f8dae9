// DirectoryListing over opendir/readdir and stat. Hidden means a name that begins
// with a dot, the Linux convention; Linux has no system attribute.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/DirectoryListing.h"

namespace cb::platform {
namespace {

// Lets unique_ptr close the directory stream on every return path.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Closes the descriptor when it goes out of scope; a negative value, from a failed open, is never
// closed.
class FdOwner {
 public:
  explicit FdOwner(int fd) : fd_(fd) {}
  ~FdOwner() {
    if (fd_ >= 0) close(fd_);
  }
  FdOwner(const FdOwner&) = delete;
  FdOwner& operator=(const FdOwner&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class PosixDirectoryListing final : public DirectoryListing {
 public:
  // An unopenable folder gives an empty list, as an empty folder would; "." and ".." are listed
  // too, and count as hidden.
  std::vector<DirectoryEntry> List(const std::string& folder) const override {
    std::vector<DirectoryEntry> out;
    // An empty folder name lists the working directory.
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return out;
    // Entries are examined relative to the open directory, so no paths are built.
    const int dfd = dirfd(dir.get());
    while (const dirent* e = readdir(dir.get())) {
      DirectoryEntry entry;
      entry.name = e->d_name;
      entry.hidden = !entry.name.empty() && entry.name[0] == '.';
      struct stat st {};
      // The first fstatat looks at the entry itself, so that a link is seen as a link.
      if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.link = S_ISLNK(st.st_mode);
        // A link counts as what it leads to; a dangling one stays a non-folder.
        if (entry.link && fstatat(dfd, e->d_name, &st, 0) != 0) st.st_mode = 0;
        entry.folder = S_ISDIR(st.st_mode);
      } else {
        // If stat fails, readdir's d_type decides; DT_UNKNOWN gives a non-folder.
        entry.folder = e->d_type == DT_DIR;
      }
      out.push_back(std::move(entry));
    }
    return out;
  }

  bool FileExists(const std::string& path) const override {
    struct stat st {};
    // stat follows links, so a link to a file counts; an empty path gives false.
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  std::optional<std::string> ReadWholeFile(const std::string& path) const override {
    FdOwner fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string data;
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd.get(), buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        // An interrupted read is retried; any other error gives nothing rather than part of the
        // file.
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      data.append(buf, static_cast<size_t>(n));
    }
    return data;
  }
};

}  // namespace

const DirectoryListing& SystemDirectoryListing() {
  // Stateless and built once, on the first call.
  static const PosixDirectoryListing listing;
  return listing;
}

}  // namespace cb::platform
