// Port: a named marker that one process holds for its whole life, so a second
// process can tell that an instance already runs (the Windows named mutex; on
// Linux a lock file held with flock).
#pragma once

#include <memory>
#include <string>

namespace cb::platform {

class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  // True when another process held the name when this one was created; this
  // object then holds nothing.
  virtual bool AlreadyExists() const = 0;
};

// Creates the mutex `name` (a plain file name, no path) for this process and
// holds it until the returned object is destroyed. Where the system cannot
// create it, the result holds nothing and AlreadyExists() is false. Never
// throws. The POSIX adapter locks the file `name` in $XDG_RUNTIME_DIR (the
// user's session), or without one in the folder "/tmp/<name>-<uid>.d", which it
// makes with mode 0700 and uses only while the user owns it.
std::unique_ptr<NamedMutex> CreateNamedMutex(const std::string& name);

}  // namespace cb::platform
