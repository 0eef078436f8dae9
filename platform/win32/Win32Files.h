// The file operations that several Win32 adapters share. Paths are UTF-8.
#pragma once

#include <functional>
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
// not write it, and a writer already there makes the call fail at once. A
// write that fails part-way is cut off again: the file keeps its old length.
bool AppendShared(const std::string& path, std::string_view bytes);

// One write of a block to an open file, as WriteFile: true with the count
// written (which may be short), false on failure.
using BlockWriter =
    std::function<bool(void* file, const char* data, unsigned long size, unsigned long* written)>;

// Writes the bytes at the end of a file opened with write access (a HANDLE),
// block after block through `write` (WriteFile unless given). When a block
// fails, or writes nothing, the file is cut back to the length it had before
// the call and the answer is false.
bool AppendWhole(void* file, std::string_view bytes, const BlockWriter& write = {});

// The folder of the running program's executable, ending in "\"; empty when
// the system cannot tell.
std::string ProgramFolderPath();

}  // namespace cb::platform::win32
