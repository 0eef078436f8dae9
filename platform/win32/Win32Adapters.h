// The Windows adapters of the class ports. Paths and texts are UTF-8 here and
// wide for the system's W calls.
#pragma once

#include <chrono>
#include <string>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"
#include "platform/Profile.h"
#include "platform/ProgramFolder.h"
#include "platform/Registry.h"

namespace cb::platform {

// The local time (GetLocalTime) and the user's regional separators
// (GetLocaleInfoEx), read once at construction.
class Win32Clock : public Clock {
 public:
  Win32Clock();
  DateParts Now() const override;
  std::string DateSeparator() const override { return date_separator_; }
  std::string TimeSeparator() const override { return time_separator_; }

 private:
  std::string date_separator_ = "/";
  std::string time_separator_ = ":";
};

// Files through CreateFileW with share modes.
class Win32FileSystem : public FileSystem {
 public:
  // How long after its last write a file's stamp is trusted (see Stamp).
  explicit Win32FileSystem(std::chrono::nanoseconds settle = std::chrono::seconds(2))
      : settle_(settle) {}

  bool FileExists(const std::string& path) const override;
  bool AppendShared(const std::string& path, std::string_view bytes) override;
  std::optional<std::string> ReadWholeFile(const std::string& path) const override;
  // The volume and file index, size, times of writing and creation and the
  // attributes (GetFileInformationByHandle).
  std::optional<FileStamp> Stamp(const std::string& path) const override;

 private:
  std::chrono::nanoseconds settle_;
};

// The system's profile service: GetPrivateProfileStringW and
// WritePrivateProfileStringW. The system reads and writes an INI file that has
// no byte-order mark in its ANSI code page (936 on the branches' machines).
class Win32Profile : public Profile {
 public:
  std::string ReadString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& default_value) override;
  bool WriteString(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) override;
};

// The system registry through the Reg*W calls. Keys are opened in the 32-bit
// view (KEY_WOW64_32KEY), the one the shipped 32-bit program sees, so the
// 64-bit build reads and writes the same keys.
class Win32Registry : public Registry {
 public:
  std::optional<RegValue> ReadValue(RegRoot root, const std::string& key,
                                    const std::string& name) override;
  bool KeyExists(RegRoot root, const std::string& key) override;
  bool CreateKey(RegRoot root, const std::string& key) override;
  bool WriteValue(RegRoot root, const std::string& key, const std::string& name,
                  const RegValue& value) override;
  bool DeleteValue(RegRoot root, const std::string& key, const std::string& name) override;
  bool DeleteKey(RegRoot root, const std::string& key) override;
};

// The folder of the running executable (GetModuleFileNameW), ending in "\".
class Win32ProgramFolder : public ProgramFolder {
 public:
  std::string Path() const override;
};

// MessageBoxW with one OK button.
class Win32MessageBoxes : public MessageBoxes {
 public:
  void Show(const std::string& text, const std::string& caption, MessageIcon icon) override;
};

}  // namespace cb::platform
