// Profile port on Linux: INI files read and written by this process, in the
// system's 8-bit code page (GBK), or in UTF-16LE when the file begins with
// its byte-order mark (a new file is 8-bit). Lines that a call does not
// change keep their bytes; a symbolic link is written through.
#pragma once

#include <mutex>

#include "platform/Profile.h"

namespace cb::platform {

class ProfileFile : public Profile {
 public:
  std::string ReadString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& default_value) override;
  bool WriteString(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) override;

 private:
  std::mutex mutex_;  // one read-change-write at a time within the process
};

}  // namespace cb::platform
