#include "platform/posix/ProfileFile.h"

#include "platform/IniText.h"
#include "platform/posix/FileIo.h"

namespace cb::platform {

std::string ProfileFile::ReadString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& default_value) {
  std::lock_guard lock(mutex_);
  const auto content = ReadWholeFile(file);
  if (!content) return default_value;
  return IniFileLookup(*content, section, key).value_or(default_value);
}

bool ProfileFile::WriteString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  const auto content = ReadWholeFile(file);
  // A file that is there but cannot be read is refused rather than replaced
  // by one that holds only this key.
  if (!content && !IsMissing(file)) return false;
  return ReplaceFile(file, IniFileAssign(content.value_or(std::string()), section, key, value));
}

}  // namespace cb::platform
