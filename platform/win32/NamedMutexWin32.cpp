// NamedMutex over CreateMutexW: the mutex lives while a process holds a handle
// to it, and the system closes the handle with the process.
#include <windows.h>

#include "platform/NamedMutex.h"
#include "platform/win32/WinText.h"

namespace cb::platform {
namespace {

class Win32Mutex : public NamedMutex {
 public:
  Win32Mutex(HANDLE handle, bool alreadyExists) : handle_(handle), alreadyExists_(alreadyExists) {}
  ~Win32Mutex() override {
    if (handle_) CloseHandle(handle_);
  }
  bool AlreadyExists() const override { return alreadyExists_; }

 private:
  HANDLE handle_;
  bool alreadyExists_;
};

}  // namespace

std::unique_ptr<NamedMutex> CreateNamedMutex(const std::string& name) {
  HANDLE handle = CreateMutexW(nullptr, FALSE, win32::Widen(name).c_str());
  if (!handle) return std::make_unique<Win32Mutex>(nullptr, GetLastError() == ERROR_ACCESS_DENIED);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Another process made it: this one holds nothing.
    CloseHandle(handle);
    return std::make_unique<Win32Mutex>(nullptr, true);
  }
  return std::make_unique<Win32Mutex>(handle, false);
}

}  // namespace cb::platform
