// The exchange folder on Windows: files through CreateFileW with the share modes the exchange
// needs. Paths arrive as GBK (code page 936) bytes and are widened before they reach the
// system; the file system itself matches names without regard to case.
#include <windows.h>

#include <memory>
#include <string>

#include "scalelink/ExchangeEnv.h"

namespace scalelink {
namespace {

constexpr UINT kPathCodePage = 936;

// The path as UTF-16, or nothing when its bytes are not valid GBK (such a path names no
// file).
bool Widen(const std::string& path, std::wstring& wide) {
  wide.clear();
  if (path.empty()) return false;
  const int size = static_cast<int>(path.size());
  const int length =
      MultiByteToWideChar(kPathCodePage, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(kPathCodePage, MB_ERR_INVALID_CHARS, path.data(), size, wide.data(),
                             length) == length;
}

// Owns a file handle.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes now and tells whether the close succeeded.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

class SystemReadFile final : public ExchangeEnv::ReadFile {
 public:
  explicit SystemReadFile(HANDLE handle) : handle_(handle) {}
  long Read(char* buffer, std::size_t size) override {
    const DWORD want = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), buffer, want, &got, nullptr)) return -1;
    return static_cast<long>(got);
  }

 private:
  Handle handle_;
};

class SystemExchangeEnv final : public ExchangeEnv {
 public:
  std::unique_ptr<ReadFile> OpenShared(const std::string& path) override {
    std::wstring wide;
    if (!Widen(path, wide)) return nullptr;
    // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so only files open here.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    auto file = std::make_unique<SystemReadFile>(handle);
    // A device or pipe named by the path is no exchange file.
    if (GetFileType(handle) != FILE_TYPE_DISK) return nullptr;
    return file;
  }

  bool WriteWhole(const std::string& path, std::string_view bytes) override {
    std::wstring wide;
    if (!Widen(path, wide)) return false;
    Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
      DWORD put = 0;
      if (!WriteFile(file.get(), bytes.data(), chunk, &put, nullptr) || put == 0) return false;
      bytes.remove_prefix(put);
    }
    return file.Close();
  }

  bool FileExists(const std::string& path) override {
    std::wstring wide;
    if (!Widen(path, wide)) return false;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  void Pause(int ms) override { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }
};

}  // namespace

std::unique_ptr<ExchangeEnv> MakeSystemExchangeEnv() {
  return std::make_unique<SystemExchangeEnv>();
}

}  // namespace scalelink
