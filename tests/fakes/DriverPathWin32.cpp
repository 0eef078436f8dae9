// DriverPath under Wine and Windows (RealAdapters.h).
#include <windows.h>

#include <string>

#include "fakes/RealAdapters.h"

namespace cb::fakes {

std::string DriverPath(const std::string& path) {
  // Wine's own export; Windows has none.
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!to_unix) return path;
  std::wstring wide(path.size(), L'\0');  // UTF-8 never needs more units
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, path.data(),
                                                      static_cast<int>(path.size()), wide.data(),
                                                      static_cast<int>(wide.size()))));
  char* unix_path = to_unix(wide.c_str());
  if (!unix_path) return path;
  std::string result = unix_path;
  HeapFree(GetProcessHeap(), 0, unix_path);
  return result;
}

}  // namespace cb::fakes
