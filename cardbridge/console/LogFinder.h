// The log viewer's file search: a depth-first walk that lists every file matching
// a mask, by full path, each path once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/DirectoryListing.h"

namespace cb::console {

// The platform's path separator.
#ifdef _WIN32
inline constexpr char kPathDelimiter = '\\';
#else
inline constexpr char kPathDelimiter = '/';
#endif

// One listed file: `display` is the path as the list shows it (A to Z turned into
// small letters, every other byte whole); `path` is the path as found, which is the
// one to open on a file system that tells capital from small letters.
struct LogFileEntry {
  std::string display;
  std::string path;
};

// The viewer's list of found files, in the order found. No two entries have
// displays that are equal without regard to ASCII letter case.
class LogFileList {
 public:
  // Appends the file unless an entry with the same display is already listed;
  // answers whether it was appended.
  bool Add(std::string path);
  void Clear();
  bool Empty() const { return entries_.empty(); }
  std::size_t Count() const { return entries_.size(); }
  const LogFileEntry& operator[](std::size_t i) const { return entries_[i]; }
  const std::vector<LogFileEntry>& Entries() const { return entries_; }

 private:
  std::vector<LogFileEntry> entries_;
  std::unordered_set<std::string> displays_;
};

// `folder` with a trailing path separator (unchanged when it has one already; an
// empty folder stays empty). On Windows "/" separates too: a folder that ends in
// one is left as it is, and one written with "/" only gets "/".
std::string AddPathDelimiter(std::string_view folder);

// True for the directory entries "." and "..".
bool IsDotDir(std::string_view name);

// File-name match against a mask of "*" (any run of characters) and "?" (any one
// character), with A to Z and a to z equal, as the platform's file search matches.
bool MatchesMask(std::string_view name, std::string_view mask);

// Adds to `list` every file below `folder` whose name matches `mask`: first the
// folder's own files (hidden ones included) in the file system's order, then,
// subfolder by subfolder, everything found below each. Hidden folders and folder
// links are not entered. An empty folder adds nothing; a folder that does not exist
// or cannot be listed adds nothing and is no error.
void FindLogFiles(const platform::DirectoryListing& fs, std::string_view folder,
                  std::string_view mask, LogFileList& list);

}  // namespace cb::console
