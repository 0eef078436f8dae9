#include "platform/posix/ProfileFile.h"

#include "platform/CodePage.h"
#include "platform/IniText.h"
#include "platform/posix/FileIo.h"

namespace cb::platform {

// Names and values are turned into the file's code page, not the file into
// UTF-8, so that bytes of other lines are never rewritten.
std::string ProfileFile::ReadString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& default_value) {
  std::lock_guard lock(mutex_);
  const auto content = ReadWholeFile(file);
  if (!content) return default_value;
  const auto value = IniLookup(*content, Utf8ToGbk(section), Utf8ToGbk(key));
  return value ? GbkToUtf8(*value) : default_value;
}

bool ProfileFile::WriteString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  const auto content = ReadWholeFile(file);
  // A file that is there but cannot be read is refused rather than replaced
  // by one that holds only this key.
  if (!content && !IsMissing(file)) return false;
  return ReplaceFile(file, IniAssign(content.value_or(std::string()), Utf8ToGbk(section),
                                     Utf8ToGbk(key), Utf8ToGbk(value)));
}

}  // namespace cb::platform
