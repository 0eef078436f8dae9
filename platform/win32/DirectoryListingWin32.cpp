// DirectoryListing over FindFirstFileW/FindNextFileW. Paths are UTF-8 here and
// wide for the system; hidden means the hidden or the system attribute; a link
// is a reparse point.
#include <windows.h>

#include "platform/DirectoryListing.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/WinText.h"

namespace cb::platform {
namespace {

// Holds no state, so the single static instance from SystemDirectoryListing serves every caller.
class Win32DirectoryListing final : public DirectoryListing {
 public:
  // Entries come in the system's enumeration order, with nothing sorted or filtered, so "." and
  // ".." are not removed. A missing or unreadable folder gives an empty vector, the same as an
  // empty folder.
  std::vector<DirectoryEntry> List(const std::string& folder) const override {
    std::vector<DirectoryEntry> out;
    std::wstring pattern = win32::Widen(folder.empty() ? "." : folder);
    // The separator is added only when absent: "dir" becomes "dir\*", "C:\" becomes "C:\*", and an
    // empty folder becomes ".\*".
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
      DirectoryEntry entry;
      entry.name = win32::Narrow(data.cFileName);
      entry.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.hidden = (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
      entry.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      out.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    // Reached only with a valid handle; the do-while already took the first entry from
    // FindFirstFileExW before asking for more.
    FindClose(find);
    return out;
  }

  bool FileExists(const std::string& path) const override {
    return !path.empty() && win32::IsFile(path);
  }

  std::optional<std::string> ReadWholeFile(const std::string& path) const override {
    return win32::ReadWholeFile(path);
  }
};

}  // namespace

const DirectoryListing& SystemDirectoryListing() {
  static const Win32DirectoryListing listing;
  return listing;
}

}  // namespace cb::platform
