// Registration of the class VuvUza in the registry of the Wine prefix: what
// "-RegServer" writes, what COM then finds through it, and what
// "-UnregServer" leaves (nothing, twice in a row without an error).
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "cardbridge/server/com/ClassFactory.h"
#include "cardbridge/server/com/ComRegistration.h"
#include "tests/com/LateBoundCalls.h"

namespace {

using cb::test::com::ClassesRootText;

const wchar_t kClassKey[] = L"CLSID\\{6DA95412-FF08-46DB-938C-7EFA132F451B}";
const GUID kLibId = {0x8ff79b75, 0x6acc, 0x4f77, {0x85, 0x40, 0x5e, 0x34, 0x4b, 0xe1, 0xe2, 0x07}};

std::wstring ProgramPath() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

bool LibraryRegistered() {
  ITypeLib* lib = nullptr;
  if (LoadRegTypeLib(kLibId, 1, 0, 0, &lib) != S_OK) return false;
  lib->Release();
  return true;
}

TEST(ComRegistration, RegServerWritesTheClassTheProgramIdAndTheTypeLibrary) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  const std::wstring program = ProgramPath();
  ASSERT_NO_THROW(cb::server::com::RegisterComServer(program));
  const std::wstring cls = kClassKey;
  EXPECT_EQ(ClassesRootText(cls), L"VuvUza Object");
  EXPECT_EQ(ClassesRootText(cls, L"Sockets"), L"1");
  EXPECT_EQ(ClassesRootText(cls, L"Web"), L"1");
  EXPECT_EQ(ClassesRootText(cls + L"\\LocalServer32"), program);
  EXPECT_EQ(ClassesRootText(cls + L"\\ProgID"), L"VaskServer.VuvUza");
  EXPECT_EQ(ClassesRootText(cls + L"\\TypeLib"), L"{8FF79B75-6ACC-4F77-8540-5E344BE1E207}");
  EXPECT_EQ(ClassesRootText(cls + L"\\Version"), L"1.0");
  EXPECT_EQ(ClassesRootText(L"VaskServer.VuvUza"), L"VuvUza Object");
  CLSID found{};
  EXPECT_EQ(CLSIDFromProgID(L"VaskServer.VuvUza", &found), S_OK);
  EXPECT_EQ(found, cb::server::com::kClsidVuvUza);
  EXPECT_TRUE(LibraryRegistered());
  // Both interfaces go through the type-library marshaller.
  for (const wchar_t* iid :
       {L"{1AEFCC20-7A24-11D2-98B0-C69BEB4B5B6D}", L"{86B324AF-755C-409B-833A-463C32EE1AF5}"})
    EXPECT_EQ(ClassesRootText(std::wstring(L"Interface\\") + iid + L"\\ProxyStubClsid32"),
              L"{00020424-0000-0000-C000-000000000046}")
        << iid;

  cb::server::com::UnregisterComServer();
  EXPECT_EQ(ClassesRootText(cls), std::nullopt);
  EXPECT_EQ(ClassesRootText(cls, L"Sockets"), std::nullopt);
  EXPECT_EQ(ClassesRootText(L"VaskServer.VuvUza"), std::nullopt);
  EXPECT_NE(CLSIDFromProgID(L"VaskServer.VuvUza", &found), S_OK);
  EXPECT_FALSE(LibraryRegistered());
  // Unregistering what is gone passes in silence.
  cb::server::com::UnregisterComServer();
  CoUninitialize();
}

}  // namespace
