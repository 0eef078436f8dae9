// Port: the file operations that cardbridge makes, at the caller's level.
#pragma once

#include <string>
#include <string_view>

namespace cb::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when a file (not a folder) of that path exists. A missing file is a
  // normal answer. Any thread; never throws.
  virtual bool FileExists(const std::string& path) const = 0;

  // Appends the bytes at the end of the file, creating the file when it does
  // not exist; an existing file is never truncated. While the file is open for
  // this call, other openers may read it but not write it; when another opener
  // holds it open for writing, the call fails at once without waiting. The
  // bytes are handed to the system and the file is closed before the call
  // returns; nothing stays open. Returns false on any failure (nothing, or
  // possibly a part of the bytes, was written). Any thread; never throws.
  virtual bool AppendShared(const std::string& path, std::string_view bytes) = 0;
};

}  // namespace cb::platform
