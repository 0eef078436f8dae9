// Port: the log viewer's read-only view of the file system. It lists one folder
// at a time, tells whether a file exists and reads a whole file.
// Paths are the machine's own path texts (on Linux: bytes, "/" as separator).
// An implementation holds no open handle between calls; every method may be
// called from any thread and never throws for an absent or unreadable path.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cb::platform {

struct DirectoryEntry {
  std::string name;     // the entry's name inside its folder, without a path
  bool folder = false;  // a folder, or a link that leads to one
  bool hidden = false;  // hidden or system entry (Linux: the name begins with ".")
  bool link = false;    // a symbolic link (or reparse point), whatever it leads to
};

class DirectoryListing {
 public:
  virtual ~DirectoryListing() = default;

  // The entries of `folder` (with or without a trailing separator), in the order in
  // which the file system returns them; "." and ".." may be among them. A folder that
  // does not exist or cannot be listed gives an empty list, not an error.
  virtual std::vector<DirectoryEntry> List(const std::string& folder) const = 0;

  // True when `path` names an existing entry that is not a folder.
  virtual bool FileExists(const std::string& path) const = 0;

  // The whole content of the file `path` as bytes; nullopt when it cannot be opened
  // or read.
  virtual std::optional<std::string> ReadWholeFile(const std::string& path) const = 0;
};

// The machine's own file system (the platform adapter).
const DirectoryListing& SystemDirectoryListing();

}  // namespace cb::platform
