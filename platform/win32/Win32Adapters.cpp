/*
 * Win32 adapters for the clock, file system, profile files, registry, program folder and message
 * boxes, each turning UTF-8 arguments into wide strings for the system call and results back into
 * UTF-8. The clock reads its separators once from the user locale at construction. Every registry
 * call goes through KeyPath and Open, so keys are trimmed of edge backslashes and reached in the
 * 32-bit view, and Key closes each opened key when it leaves scope. A file stamp identifies a file
 * by volume, index, size, times and attributes, and is withheld while the file was written too
 * recently.
 */
#include "platform/win32/Win32Adapters.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/Win32Files.h"
#include "platform/win32/WinText.h"

namespace cb::platform {

namespace {

// The locale value as UTF-8, or the fallback when the system has none.
std::string LocaleText(LCTYPE type, const char* fallback) {
  // The buffer holds 16 wide characters with the terminator; a longer value makes the call return
  // 0, and the fallback is used.
  wchar_t buffer[16];
  const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 16);
  // n counts the terminator, so 1 means an empty value and 0 a failure, and both give the
  // fallback. For "/" n is 2 and one character is converted.
  if (n <= 1) return fallback;
  return win32::Narrow(std::wstring_view(buffer, static_cast<size_t>(n - 1)));
}

}  // namespace

Win32Clock::Win32Clock()
    : date_separator_(LocaleText(LOCALE_SDATE, "/")),
      time_separator_(LocaleText(LOCALE_STIME, ":")) {}

// Local wall-clock time as the system reports it, milliseconds included.
DateParts Win32Clock::Now() const {
  SYSTEMTIME t;
  GetLocalTime(&t);
  DateParts p;
  p.year = t.wYear;
  p.month = t.wMonth;
  p.day = t.wDay;
  p.hour = t.wHour;
  p.minute = t.wMinute;
  p.second = t.wSecond;
  p.millisecond = t.wMilliseconds;
  return p;
}

bool Win32FileSystem::FileExists(const std::string& path) const {
  // An empty path is refused before any system call.
  return !path.empty() && win32::IsFile(path);
}

bool Win32FileSystem::AppendShared(const std::string& path, std::string_view bytes) {
  return win32::AppendShared(path, bytes);
}

std::optional<std::string> Win32FileSystem::ReadWholeFile(const std::string& path) const {
  return win32::ReadWholeFile(path);
}

// Gives no stamp for a missing or unreadable path, a directory, or a file written less than the
// settle period ago, so callers only see files that have stayed unchanged for a while.
std::optional<FileStamp> Win32FileSystem::Stamp(const std::string& path) const {
  // Opened for its attributes only, sharing everything: a writer is never
  // stopped by it.
  const HANDLE h = CreateFileW(win32::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  // The handle is closed before any check, so every return below leaves it closed.
  const bool read = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!read || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  auto whole = [](DWORD high, DWORD low) {
    return (static_cast<uint64_t>(high) << 32) | static_cast<uint64_t>(low);
  };
  // File times count 100 ns steps.
  const uint64_t written =
      whole(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // Dividing by 100 turns the settle period's count into 100 ns steps, which treats that count as
  // nanoseconds. For example, 2 s is 2,000,000,000 ns, or 20,000,000 steps.
  const auto settle = static_cast<uint64_t>(settle_.count() / 100);
  // Both the last-write time and the system time are UTC file times, so the comparison does not
  // depend on the time zone.
  if (written + settle > whole(now.dwHighDateTime, now.dwLowDateTime)) return std::nullopt;
  FileStamp stamp;
  // The volume serial and file index name the file itself. Size, write and creation times and
  // attributes change when it is rewritten or replaced, so comparing two stamps detects both.
  stamp.parts = {static_cast<uint64_t>(info.dwVolumeSerialNumber),
                 whole(info.nFileIndexHigh, info.nFileIndexLow),
                 whole(info.nFileSizeHigh, info.nFileSizeLow),
                 written,
                 whole(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime),
                 static_cast<uint64_t>(info.dwFileAttributes)};
  return stamp;
}

std::string Win32Profile::ReadString(const std::string& file, const std::string& section,
                                     const std::string& key, const std::string& default_value) {
  const std::wstring wfile = win32::Widen(file);
  const std::wstring wsection = win32::Widen(section);
  const std::wstring wkey = win32::Widen(key);
  const std::wstring wdefault = win32::Widen(default_value);
  // Starts at 256 characters and grows fourfold until the text fits or the buffer reaches
  // 1,048,576 characters.
  std::wstring buffer(256, L'\0');
  for (;;) {
    const DWORD n =
        GetPrivateProfileStringW(wsection.c_str(), wkey.c_str(), wdefault.c_str(), buffer.data(),
                                 static_cast<DWORD>(buffer.size()), wfile.c_str());
    // A full buffer (size - 1 characters) may have cut the text: try a larger one.
    if (n + 1 < buffer.size() || buffer.size() >= (1u << 20)) {
      // n excludes the terminator. With 256 characters, n = 254 is accepted; n = 255 fills the
      // buffer and triggers a retry with 1024 characters.
      buffer.resize(n);
      return win32::Narrow(buffer);
    }
    buffer.assign(buffer.size() * 4, L'\0');
  }
}

bool Win32Profile::WriteString(const std::string& file, const std::string& section,
                               const std::string& key, const std::string& value) {
  // Returns whether the system reported success; each argument is widened separately.
  return WritePrivateProfileStringW(win32::Widen(section).c_str(), win32::Widen(key).c_str(),
                                    win32::Widen(value).c_str(), win32::Widen(file).c_str()) != 0;
}

namespace {

// Maps the enum to the predefined root handles; an out-of-range value falls back to
// HKEY_LOCAL_MACHINE.
HKEY RootKey(RegRoot root) {
  switch (root) {
    case RegRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegRoot::CurrentUser:
      return HKEY_CURRENT_USER;
    case RegRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegRoot::Users:
      return HKEY_USERS;
    case RegRoot::CurrentConfig:
      return HKEY_CURRENT_CONFIG;
  }
  return HKEY_LOCAL_MACHINE;
}

// The key path without leading or trailing "\", wide.
std::wstring KeyPath(const std::string& key) {
  // For example, "\Software\App\" becomes "Software\App". A key made only of backslashes becomes
  // empty, which the callers below treat as the root itself.
  size_t begin = 0;
  size_t end = key.size();
  while (begin < end && key[begin] == '\\') ++begin;
  while (end > begin && key[end - 1] == '\\') --end;
  return win32::Widen(std::string_view(key).substr(begin, end - begin));
}

class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// Every open, create and delete uses the 32-bit registry view, so 32-bit and 64-bit builds see the
// same keys.
constexpr REGSAM kView = KEY_WOW64_32KEY;

// Callers pass only the rights they need; the view flag is added to each.
bool Open(RegRoot root, const std::wstring& path, REGSAM access, Key& key) {
  return RegOpenKeyExW(RootKey(root), path.c_str(), 0, access | kView, key.out()) == ERROR_SUCCESS;
}

}  // namespace

std::optional<RegValue> Win32Registry::ReadValue(RegRoot root, const std::string& key,
                                                 const std::string& name) {
  const std::wstring path = KeyPath(key);
  Key k;
  // An empty path means the root, from which no value is read here.
  if (path.empty() || !Open(root, path, KEY_QUERY_VALUE, k)) return std::nullopt;
  const std::wstring wname = win32::Widen(name);
  DWORD kind = 0;
  DWORD size = 0;
  // A first call with no buffer reports the kind and the number of bytes needed.
  if (RegQueryValueExW(k.get(), wname.c_str(), nullptr, &kind, nullptr, &size) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<uint8_t> data(size);
  for (;;) {
    size = static_cast<DWORD>(data.size());
    const LONG rc = RegQueryValueExW(k.get(), wname.c_str(), nullptr, &kind, data.data(), &size);
    // The value may grow between the two calls; ERROR_MORE_DATA brings the new size, and the read
    // is retried with it.
    if (rc == ERROR_MORE_DATA) {
      data.resize(size);
      continue;
    }
    if (rc != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    break;
  }
  RegValue value;
  value.kind = kind;
  // Text values arrive as UTF-16 bytes. An odd trailing byte is dropped by the division, and one
  // terminating NUL is removed if present.
  if (value.IsText()) {
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    if (!text.empty() && text.back() == L'\0') text.pop_back();  // the terminating NUL
    value.text = win32::Narrow(text);
  } else {
    value.data = std::move(data);
  }
  return value;
}

bool Win32Registry::KeyExists(RegRoot root, const std::string& key) {
  const std::wstring path = KeyPath(key);
  // The root always counts as existing.
  if (path.empty()) return true;
  Key k;
  return Open(root, path, KEY_QUERY_VALUE, k);
}

bool Win32Registry::CreateKey(RegRoot root, const std::string& key) {
  const std::wstring path = KeyPath(key);
  if (path.empty()) return true;
  Key k;
  // Creates every missing key along the path; a key that already exists also counts as success.
  return RegCreateKeyExW(RootKey(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_QUERY_VALUE | kView, nullptr, k.out(), nullptr) == ERROR_SUCCESS;
}

bool Win32Registry::WriteValue(RegRoot root, const std::string& key, const std::string& name,
                               const RegValue& value) {
  const std::wstring path = KeyPath(key);
  // An empty path would write into the root itself, so it is refused.
  if (path.empty()) return false;
  Key k;
  if (RegCreateKeyExW(RootKey(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | kView, nullptr, k.out(), nullptr) != ERROR_SUCCESS)
    return false;
  const std::wstring wname = win32::Widen(name);
  if (value.IsText()) {
    const std::wstring text = win32::Widen(value.text);
    // The stored text ends with its terminating NUL, as the registry keeps strings.
    return RegSetValueExW(k.get(), wname.c_str(), 0, value.kind,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  return RegSetValueExW(k.get(), wname.c_str(), 0, value.kind, value.data.data(),
                        static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

bool Win32Registry::DeleteValue(RegRoot root, const std::string& key, const std::string& name) {
  const std::wstring path = KeyPath(key);
  Key k;
  if (path.empty()) return true;
  // When the key cannot be opened, success means only that it does not exist: deleting from a
  // missing key is not an error, but a refused open is.
  if (!Open(root, path, KEY_SET_VALUE, k)) return !KeyExists(root, key);
  const LONG rc = RegDeleteValueW(k.get(), win32::Widen(name).c_str());
  // A value that is already absent counts as deleted.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool Win32Registry::DeleteKey(RegRoot root, const std::string& key) {
  const std::wstring path = KeyPath(key);
  // Deleting a root is refused.
  if (path.empty()) return false;
  {
    Key k;
    // The subtree is emptied through an open handle first, because RegDeleteKeyExW removes only a
    // key that has no subkeys.
    if (!Open(root, path, KEY_ALL_ACCESS, k)) return !KeyExists(root, key);
    if (RegDeleteTreeW(k.get(), nullptr) != ERROR_SUCCESS) return false;
  }
  // k was closed by the inner scope before the key itself is removed, in the same 32-bit view.
  const LONG rc = RegDeleteKeyExW(RootKey(root), path.c_str(), kView, 0);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

std::string Win32ProgramFolder::Path() const {
  return win32::ProgramFolderPath();
}

void Win32MessageBoxes::Show(const std::string& text, const std::string& caption,
                             MessageIcon icon) {
  // MB_SETFOREGROUND brings the box to the front although it has no owner window; the call blocks
  // until the user dismisses it.
  UINT style = MB_OK | MB_SETFOREGROUND;
  switch (icon) {
    case MessageIcon::Information:
      style |= MB_ICONINFORMATION;
      break;
    case MessageIcon::Warning:
      style |= MB_ICONWARNING;
      break;
    case MessageIcon::Error:
      style |= MB_ICONERROR;
      break;
  }
  MessageBoxW(nullptr, win32::Widen(text).c_str(), win32::Widen(caption).c_str(), style);
}

}  // namespace cb::platform
