// A COM server process for the tests: the class factory of VuvUza over a fake
// core object, as the automation start runs it (it ends after the last
// release). Registers itself (the type library from its own file, for
// type-library marshalling, and the class), offers the factory, then sets the
// event named by its argument.
//   com_server_host.exe <ready event name>
//   com_server_host.exe -Embedding          (COM's start through LocalServer32)
#include <windows.h>

#include <atomic>
#include <string>

#include "cardbridge/server/com/ClassFactory.h"
#include "cardbridge/server/com/ComRegistration.h"

namespace {

std::atomic<int32_t> slot{-1};

// The core object's stand-in: a card read hands out slot numbers and 11, and
// its record is the card number; the line test answers its process and
// thread ("pid.tid") in vMsg;
// the status change reads ADtId as an integer as the real one does.
class FakeVuvUza final : public cb::IVuvUza {
 public:
  cb::OleVariant AS_ApplyUpdates(const cb::WideString&, const cb::OleVariant&, int32_t,
                                 int32_t& ErrorCount, cb::OleVariant&) override {
    ErrorCount = 0;
    return {};
  }
  cb::OleVariant AS_GetRecords(const cb::WideString& ProviderName, int32_t, int32_t& RecsOut,
                               int32_t, const cb::WideString&, cb::OleVariant&,
                               cb::OleVariant&) override {
    if (ProviderName != u"dsGetCardInfo" + Number(last_))
      throw cb::Exception("Provider not exported: " + Narrow(ProviderName));
    RecsOut = 1;
    return std::string(
               "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\">"
               "<METADATA><FIELDS><FIELD attrname=\"vd_card_id\" fieldtype=\"string\" "
               "WIDTH=\"20\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW vd_card_id=\"") +
           card_ + "\"/></ROWDATA></DATAPACKET>";
  }
  cb::OleVariant AS_DataRequest(const cb::WideString&, const cb::OleVariant&) override {
    return {};
  }
  cb::OleVariant AS_GetProviderNames() override {
    return cb::Variant::FromArray({std::string("dsGetCardInfo0")});
  }
  cb::OleVariant AS_GetParams(const cb::WideString&, cb::OleVariant&) override { return {}; }
  cb::OleVariant AS_RowRequest(const cb::WideString&, const cb::OleVariant&, int32_t,
                               cb::OleVariant&) override {
    return {};
  }
  void AS_Execute(const cb::WideString&, const cb::WideString&, cb::OleVariant&,
                  cb::OleVariant&) override {}

  void GetCardInfo(const cb::WideString& ACardNo, cb::Variant& ADtId, cb::WideString&,
                   cb::Variant& vRest) override {
    last_ = Next();
    ADtId = last_;
    card_ = Narrow(ACardNo);
    vRest = int32_t{11};
  }
  void TestVuvUzaCn(cb::Variant& ADtId, cb::WideString& vMsg, cb::Variant& vRest) override {
    ADtId = Next();
    vMsg = Number(static_cast<int32_t>(GetCurrentProcessId())) + u"." +
           Number(static_cast<int32_t>(GetCurrentThreadId()));
    vRest = int32_t{11};
  }
  void ChangeCardStatus(const cb::WideString&, const cb::WideString&, int32_t,
                        const cb::WideString&, cb::Variant& ADtId, cb::WideString&,
                        cb::Variant& vRest) override {
    vRest = false;
    const int32_t n = ADtId.ToInt();
    vRest = n >= 0 && n < 30;
  }
  void WriteCardSale(const cb::WideString&, const cb::WideString&, const cb::WideString&,
                     cb::Variant&, cb::WideString&, cb::Variant&) override {}
  void GetNewCardInfo(const cb::WideString&, const cb::WideString&, cb::Variant&, cb::WideString&,
                      cb::Variant&) override {}
  void ChangePassWord(const cb::WideString&, const cb::WideString&, const cb::WideString&,
                      const cb::WideString&, cb::Variant&, cb::WideString&, cb::Variant&) override {
  }
  void GetVipInfo(const cb::WideString&, cb::Variant&, cb::WideString&, cb::Variant&) override {}
  void WriteVipAcc(const cb::WideString&, const cb::WideString&, const cb::WideString&, double,
                   cb::Variant&, cb::WideString&, cb::Variant&) override {}

 private:
  static int32_t Next() {
    int32_t n = slot.load();
    while (!slot.compare_exchange_weak(n, n >= 29 || n < -1 ? 0 : n + 1)) {
    }
    return n >= 29 || n < -1 ? 0 : n + 1;
  }
  static cb::WideString Number(int32_t n) {
    const std::string s = std::to_string(n);
    return cb::WideString(s.begin(), s.end());
  }
  static std::string Narrow(const cb::WideString& w) { return std::string(w.begin(), w.end()); }
  int32_t last_ = -1;
  std::string card_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // One server at a time, as with the program: when COM starts another for a
  // creation before it reaches the running one's class object (Wine's class
  // registry can lag behind a server that has just registered, under load),
  // that one ends at once and COM finds the running one.
  HANDLE single = CreateMutexW(nullptr, FALSE, L"cb_com_server_host");
  if (single && GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  try {
    cb::server::com::RegisterComServer(path);
  } catch (const std::exception&) {
    return 5;
  }
  const DWORD mainThread = GetCurrentThreadId();
  DWORD cookie = 0;
  try {
    cookie = cb::server::com::RegisterVuvUzaFactory(
        [] { return std::make_unique<FakeVuvUza>(); },
        [mainThread] { PostThreadMessageW(mainThread, WM_QUIT, 0, 0); });
  } catch (const std::exception&) {
    return 6;
  }
  // Started by COM for a caller ("-Embedding"), or by a test that waits for
  // the factory.
  if (std::string(argv[1]) != "-Embedding") {
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (!ready) return 7;
    SetEvent(ready);
    CloseHandle(ready);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}
