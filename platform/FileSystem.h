// Port: the file operations that cardbridge makes, at the caller's level.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cb::platform {

// What tells one content of a file from another without reading it: the
// file's identity, size, permissions and times of change, as the adapter
// knows them.
struct FileStamp {
  std::array<uint64_t, 6> parts{};
  bool operator==(const FileStamp&) const = default;
};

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
  // returns; nothing stays open. Returns false on any failure; a write that
  // fails part-way (a full disk) is cut off again, so the file is left as it
  // was before the call. Any thread; never throws.
  virtual bool AppendShared(const std::string& path, std::string_view bytes) = 0;

  // The whole content of the file as bytes; nothing when it does not exist,
  // is no regular file, or cannot be read. Nothing stays open after the call.
  // Any thread; never throws.
  virtual std::optional<std::string> ReadWholeFile(const std::string& path) const = 0;

  // The stamp of a regular file, which changes whenever the file is written,
  // replaced or has its permissions changed: while two stamps taken before
  // two reads are equal, so are the contents read. Nothing when the file does
  // not exist or is no regular file, and nothing for a file changed so lately
  // that a further change could still leave its stamp as it is (file-system
  // clocks tick coarsely); nothing also from an adapter that cannot tell.
  // Nothing means: read the file. Any thread; never throws.
  virtual std::optional<FileStamp> Stamp(const std::string& path) const {
    (void)path;
    return std::nullopt;
  }
};

}  // namespace cb::platform
