// The COM object server in a process of its own (com_server_host.exe, a fake
// core object behind the real factory and COM object), called from this
// process as terminals call it: early-bound through the IVuvUza vtable and
// late-bound through IDispatch with the dispatch ids, with type-library
// marshalling between the processes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "cardbridge/common/Utf.h"
#include "cardbridge/server/com/ClassFactory.h"
#include "cardbridge/server/com/ComRegistration.h"
#include "cardbridge/server/com/ComVariant.h"
#include "cardbridge/typelib/VaskServer_h.h"
#include "tests/com/LateBoundCalls.h"

namespace {

using cb::server::com::FromBstr;
using cb::server::com::FromVariant;
using cb::server::com::OwnedVariant;
using cb::server::com::ToBstr;
using cb::test::com::FreeExcepInfo;
using cb::test::com::LateChangeCardStatus;
using cb::test::com::LateGetCardInfo;
using cb::test::com::LateGetRecords;

// A string of the test's own BSTR, freed when it goes.
struct OwnedBstr {
  BSTR b;
  explicit OwnedBstr(std::u16string_view text) : b(ToBstr(text)) {}
  ~OwnedBstr() { SysFreeString(b); }
};

std::string Bytes(const VARIANT& v) {
  if (v.vt != (VT_ARRAY | VT_UI1)) return "(vt " + std::to_string(v.vt) + ")";
  return FromVariant(v).AsStr();
}

class ComServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const std::string event = "cb_com_server_ready_" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    ASSERT_NE(ready, nullptr);
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string host = path;
    host = host.substr(0, host.find_last_of("\\/") + 1) + "com_server_host.exe";
    std::string command = "\"" + host + "\" " + event;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(host.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi))
        << GetLastError();
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    HANDLE waits[] = {ready, process_};
    const DWORD got = WaitForMultipleObjects(2, waits, FALSE, 30000);
    CloseHandle(ready);
    ASSERT_EQ(got, WAIT_OBJECT_0) << "the server did not start";
  }

  void TearDown() override {
    if (process_) {
      // The server ends by itself after the last release.
      const DWORD ended = WaitForSingleObject(process_, 20000);
      EXPECT_EQ(ended, WAIT_OBJECT_0);
      if (ended != WAIT_OBJECT_0) TerminateProcess(process_, 1);
      DWORD code = 1;
      GetExitCodeProcess(process_, &code);
      EXPECT_EQ(code, 0u);
      CloseHandle(process_);
    }
    CoUninitialize();
  }

  ::IVuvUza* Create() {
    ::IVuvUza* object = nullptr;
    const HRESULT hr = CoCreateInstance(cb::server::com::kClsidVuvUza, nullptr, CLSCTX_LOCAL_SERVER,
                                        __uuidof(::IVuvUza), reinterpret_cast<void**>(&object));
    EXPECT_EQ(hr, S_OK);
    return object;
  }

  HANDLE process_ = nullptr;
};

TEST_F(ComServer, EarlyBoundCallsPassTheirParametersBothWays) {
  ::IVuvUza* object = Create();
  ASSERT_NE(object, nullptr);
  OwnedBstr card(u"8800000000001234");
  OwnedVariant dtId, rest;
  BSTR msg = ToBstr(u"unchanged 信息");
  ASSERT_EQ(object->GetCardInfo(card.b, dtId.get(), &msg, rest.get()), S_OK);
  ASSERT_EQ((*dtId).vt, VT_I4);
  const int32_t slot = (*dtId).lVal;
  EXPECT_EQ((*rest).vt, VT_I4);
  EXPECT_EQ((*rest).lVal, 11);
  EXPECT_EQ(FromBstr(msg), u"unchanged 信息");

  // The slot's record, a data packet as a byte array.
  const std::string number = std::to_string(slot);
  OwnedBstr provider(u"dsGetCardInfo" + std::u16string(number.begin(), number.end()));
  OwnedBstr none(u"");
  OwnedVariant params, owner, packet;
  LONG recs = 0;
  ASSERT_EQ(object->AS_GetRecords(provider.b, -1, &recs, 0, none.b, params.get(), owner.get(),
                                  packet.get()),
            S_OK);
  EXPECT_EQ(recs, 1);
  EXPECT_NE(Bytes(*packet).find("<ROW vd_card_id=\"8800000000001234\"/>"), std::string::npos)
      << Bytes(*packet);

  // An error that the object raises: E_UNEXPECTED with its message.
  OwnedVariant text;
  cb::server::com::ToVariant(cb::Variant(std::string("abc")), text.get());
  OwnedVariant status;
  OwnedBstr empty(u"");
  EXPECT_EQ(object->ChangeCardStatus(empty.b, empty.b, 1, empty.b, text.get(), &msg, status.get()),
            E_UNEXPECTED);
  // Its message travels as the error information where the channel carries
  // it (Windows does; Wine 8 hands the caller none across processes, so the
  // late-bound test below checks the message).
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK) {
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_NE(FromBstr(description).find(u"Could not convert variant"), std::u16string::npos)
        << cb::Utf16ToUtf8(FromBstr(description));
    SysFreeString(description);
    info->Release();
  }
  // A provider the object lacks fails the same way.
  OwnedBstr unknown(u"dsNothing");
  OwnedVariant nothing;
  EXPECT_EQ(object->AS_GetRecords(unknown.b, -1, &recs, 0, none.b, params.get(), owner.get(),
                                  nothing.get()),
            E_UNEXPECTED);
  SysFreeString(msg);
  object->Release();
}

TEST_F(ComServer, LateBoundCallsUseTheDispatchIds) {
  ::IVuvUza* object = Create();
  ASSERT_NE(object, nullptr);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  object->Release();

  LPOLESTR name = const_cast<LPOLESTR>(L"GetCardInfo");
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, 301);

  // GetCardInfo(ACardNo, ADtId, vMsg, vRest), the by-reference arguments as
  // a scripting client passes them.
  OwnedVariant dtId, rest;
  BSTR msg = ToBstr(u"keep");
  ASSERT_EQ(LateGetCardInfo(dispatch, u"8800000000005678", dtId.get(), &msg, rest.get()), S_OK);
  ASSERT_EQ((*dtId).vt, VT_I4);
  EXPECT_EQ((*rest).vt, VT_I4);
  EXPECT_EQ((*rest).lVal, 11);
  EXPECT_EQ(FromBstr(msg), u"keep");

  // AS_GetRecords with its result.
  const std::string provider = "dsGetCardInfo" + std::to_string((*dtId).lVal);
  LONG recs = 0;
  OwnedVariant packet;
  ASSERT_EQ(LateGetRecords(dispatch, cb::Utf8ToUtf16(provider), 0, &recs, packet.get()), S_OK);
  EXPECT_EQ(recs, 1);
  EXPECT_NE(Bytes(*packet).find("8800000000005678"), std::string::npos) << Bytes(*packet);

  // ChangeCardStatus with an ADtId that is no integer: the exception.
  OwnedVariant bad, status;
  (*bad.get()).vt = VT_BSTR, (*bad.get()).bstrVal = ToBstr(u"abc");
  EXCEPINFO excep{};
  EXPECT_EQ(LateChangeCardStatus(dispatch, bad.get(), &msg, status.get(), &excep),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_UNEXPECTED);
  EXPECT_NE(FromBstr(excep.bstrDescription).find(u"Could not convert variant"),
            std::u16string::npos);
  FreeExcepInfo(excep);
  SysFreeString(msg);
  dispatch->Release();
}

TEST_F(ComServer, EveryObjectHasAnApartmentThreadOfItsOwn) {
  // The line test of the fake answers the process and thread that ran it.
  auto threadOf = [](::IVuvUza* object) {
    OwnedVariant dtId, rest;
    BSTR msg = nullptr;
    EXPECT_EQ(object->TestVuvUzaCn(dtId.get(), &msg, rest.get()), S_OK);
    const std::u16string thread = FromBstr(msg);
    SysFreeString(msg);
    return thread;
  };
  ::IVuvUza* a = Create();
  ::IVuvUza* b = Create();
  ASSERT_TRUE(a && b);
  const std::u16string first = threadOf(a);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(threadOf(a), first);
  const std::u16string second = threadOf(b);
  EXPECT_NE(second, first);
  // One process.
  EXPECT_EQ(second.substr(0, second.find(u'.')), first.substr(0, first.find(u'.')));
  a->Release();
  // The process still serves b.
  EXPECT_EQ(WaitForSingleObject(process_, 500), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(threadOf(b).empty());
  b->Release();
}

// COM starts the registered server itself ("-Embedding") for a creation;
// the server ends after the last release.
TEST(ComAutomationStart, ServerStartedByComEndsAfterTheLastRelease) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring host = path;
  host = host.substr(0, host.find_last_of(L"\\/") + 1) + L"com_server_host.exe";
  ASSERT_NO_THROW(cb::server::com::RegisterComServer(host));
  ::IVuvUza* object = nullptr;
  ASSERT_EQ(CoCreateInstance(cb::server::com::kClsidVuvUza, nullptr, CLSCTX_LOCAL_SERVER,
                             __uuidof(::IVuvUza), reinterpret_cast<void**>(&object)),
            S_OK);
  // The fake's line test answers "pid.tid".
  OwnedVariant dtId, rest;
  BSTR msg = nullptr;
  ASSERT_EQ(object->TestVuvUzaCn(dtId.get(), &msg, rest.get()), S_OK);
  const std::u16string answer = FromBstr(msg);
  SysFreeString(msg);
  const DWORD pid = std::stoul(std::string(answer.begin(), answer.begin() + answer.find(u'.')));
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  object->Release();
  EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
  CloseHandle(process);
  CoUninitialize();
}

}  // namespace
