/*
 * Finds the running program's folder, trailing slash included, from the /proc/self/exe link; the
 * result is empty on failure.
 */
#include "platform/posix/ProgramFolderProc.h"

#include <unistd.h>

#include <vector>

namespace cb::platform {

std::string ProgramFolderProc::Path() const {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink neither terminates the text nor flags a cut path, so only a result shorter than the
    // buffer is known to be whole.
    if (static_cast<size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<size_t>(n));
      const size_t slash = path.rfind('/');
      return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    buf.resize(buf.size() * 2);  // the path was cut; try a larger buffer
  }
}

}  // namespace cb::platform
