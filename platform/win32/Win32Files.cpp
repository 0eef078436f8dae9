#include "platform/win32/Win32Files.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/WinText.h"

namespace cb::platform::win32 {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

}  // namespace

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return std::nullopt;
  std::string data;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    data.append(buf, n);
  }
  return data;
}

bool AppendWhole(void* file, std::string_view bytes, const BlockWriter& write) {
  LARGE_INTEGER before{};
  if (!GetFileSizeEx(file, &before)) return false;
  if (!SetFilePointerEx(file, before, nullptr, FILE_BEGIN)) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    DWORD n = 0;
    const bool ok = write ? write(file, bytes.data() + done, chunk, &n)
                          : WriteFile(file, bytes.data() + done, chunk, &n, nullptr) != 0;
    if (!ok || n == 0) {
      // The start of the bytes left behind (a full disk) would be joined by
      // the next append: cut the file back so that it holds whole lines only.
      if (SetFilePointerEx(file, before, nullptr, FILE_BEGIN)) SetEndOfFile(file);
      return false;
    }
    done += n;
  }
  return true;
}

bool AppendShared(const std::string& path, std::string_view bytes) {
  // Sharing read only: a second writer is refused, and this call is refused
  // while another opener writes. Write access (not only appending) lets a
  // failed write be cut off again; with no other writer, the end found at the
  // start stays the end.
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return false;
  return AppendWhole(file.get(), bytes);
}

std::string ProgramFolderPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  path.resize(slash + 1);
  return Narrow(path);
}

}  // namespace cb::platform::win32
