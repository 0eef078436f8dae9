// FileSystem port on Linux. AppendShared holds an exclusive flock on the file
// while it writes; readers that take no lock can read meanwhile, and a
// writer that locks the file in another process makes the call fail at once.
#pragma once

#include "platform/FileSystem.h"

namespace cb::platform {

class FileSystemPosix : public FileSystem {
 public:
  bool FileExists(const std::string& path) const override;
  bool AppendShared(const std::string& path, std::string_view bytes) override;
};

}  // namespace cb::platform
