// The file operations that several Win32 adapters share. Paths are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cb::platform::win32 {

// True when the path names an existing entry that is not a folder.
bool IsFile(const std::string& path);

// The whole file, opened for reading with others free to read and write it
// (a log being written stays readable); nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Appends the bytes, creating the file; while it is open others may read but
// not write it, and a writer already there makes the call fail at once.
bool AppendShared(const std::string& path, std::string_view bytes);

// The folder of the running program's executable, ending in "\"; empty when
// the system cannot tell.
std::string ProgramFolderPath();

}  // namespace cb::platform::win32
