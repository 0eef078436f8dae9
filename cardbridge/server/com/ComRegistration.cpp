#include "cardbridge/server/com/ComRegistration.h"

#include <windows.h>

#include "cardbridge/common/Utf.h"
#include "cardbridge/server/Registration.h"
#include "platform/win32/WinText.h"

namespace cb::server::com {
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string w = Utf8ToUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string Narrow(const std::wstring& wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

const GUID kLibId = {0x8ff79b75, 0x6acc, 0x4f77, {0x85, 0x40, 0x5e, 0x34, 0x4b, 0xe1, 0xe2, 0x07}};
constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

// Wine's type-library marshaller finds a library under the neutral locale 0
// only, while RegisterTypeLib files it under the library's own (1033); the
// same path under 0 serves both.
std::wstring NeutralLocaleKey() {
  return L"TypeLib\\" + Wide(kLibraryId) + L"\\1.0\\0";
}

// A type library that cannot be loaded or registered is no refused registry
// write: it fails every start, with the system's text of the failure.
[[noreturn]] void ThrowTypeLibError(HRESULT hr) {
  throw Exception(platform::win32::ErrorText(static_cast<unsigned long>(hr)));
}

void SetText(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
  if (RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name.empty() ? nullptr : name.c_str(), REG_SZ,
                      value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
    throw ERegistrationError();
}

}  // namespace

void RegisterComServer(const std::wstring& programPath) {
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(programPath.c_str(), REGKIND_NONE, &lib);
  if (hr != S_OK) ThrowTypeLibError(hr);
  std::wstring path = programPath;
  hr = RegisterTypeLib(lib, path.data(), nullptr);
  lib->Release();
  if (FAILED(hr)) ThrowTypeLibError(hr);
  SetText(NeutralLocaleKey() + (kSysKind == SYS_WIN64 ? L"\\win64" : L"\\win32"), L"", programPath);
  for (const ClassEntry& e : ClassEntries(Narrow(programPath)))
    SetText(Wide(e.key), Wide(e.name), Wide(e.value));
}

void UnregisterComServer() {
  const std::wstring classKey = Wide(ClassKey());
  RegDeleteKeyValueW(HKEY_CLASSES_ROOT, classKey.c_str(), L"Sockets");
  RegDeleteKeyValueW(HKEY_CLASSES_ROOT, classKey.c_str(), L"Web");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, classKey.c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, Wide(kProgId).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, NeutralLocaleKey().c_str());
  UnRegisterTypeLib(kLibId, 1, 0, 1033, kSysKind);
}

}  // namespace cb::server::com
