// FileSystem port on Linux. AppendShared holds an exclusive flock on the file
// while it writes; readers that take no lock can read meanwhile, and a
// writer that locks the file in another process makes the call fail at once.
#pragma once

#include <chrono>

#include "platform/FileSystem.h"

namespace cb::platform {

class FileSystemPosix : public FileSystem {
 public:
  bool FileExists(const std::string& path) const override;
  bool AppendShared(const std::string& path, std::string_view bytes) override;
  std::optional<std::string> ReadWholeFile(const std::string& path) const override;
  std::optional<FileStamp> Stamp(const std::string& path) const override;

  // How long after its last change a file's stamp is trusted (see Stamp).
  explicit FileSystemPosix(std::chrono::nanoseconds settle = std::chrono::seconds(2))
      : settle_(settle) {}

 private:
  std::chrono::nanoseconds settle_;
};

}  // namespace cb::platform
