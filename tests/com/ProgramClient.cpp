// One terminal of the ten-at-once test: creates VaskServer.VuvUza by its
// program id, reads a card early-bound (the IVuvUza vtable), says so on the
// semaphore, waits for the event, then fetches its slot's record and checks
// that it is its own card's. Prints its slot number.
//   program_client.exe <card> <semaphore name> <event name>
// Exit code 0 when the record is the card's.
#include <windows.h>

#include <cstdio>
#include <string>

#include "cardbridge/common/Utf.h"
#include "cardbridge/server/com/ComVariant.h"
#include "cardbridge/typelib/VaskServer_h.h"

using cb::server::com::FromVariant;
using cb::server::com::OwnedVariant;
using cb::server::com::ToBstr;

namespace {

int Check(::IVuvUza* object, const std::string& card, HANDLE ready, HANDLE go) {
  BSTR number = ToBstr(cb::Utf8ToUtf16(card));
  BSTR msg = ToBstr(u"");
  OwnedVariant dtId, rest;
  HRESULT hr = object->GetCardInfo(number, dtId.get(), &msg, rest.get());
  SysFreeString(number);
  SysFreeString(msg);
  if (hr != S_OK || (*dtId).vt != VT_I4 || (*rest).vt != VT_I4 || (*rest).lVal != 11) {
    std::printf("GetCardInfo: hr %08lX vRest vt %d\n", static_cast<unsigned long>(hr), (*rest).vt);
    return 3;
  }
  const LONG slot = (*dtId).lVal;
  std::printf("slot %ld\n", static_cast<long>(slot));
  std::fflush(stdout);
  ReleaseSemaphore(ready, 1, nullptr);
  if (WaitForSingleObject(go, 120000) != WAIT_OBJECT_0) return 4;

  const std::string provider = "dsGetCardInfo" + std::to_string(slot);
  BSTR name = ToBstr(cb::Utf8ToUtf16(provider));
  BSTR none = ToBstr(u"");
  OwnedVariant params, owner, packet;
  LONG recs = 0;
  hr = object->AS_GetRecords(name, -1, &recs, 1, none, params.get(), owner.get(), packet.get());
  SysFreeString(name);
  SysFreeString(none);
  if (hr != S_OK || (*packet).vt != (VT_ARRAY | VT_UI1)) return 5;
  const std::string xml = FromVariant(*packet).AsStr();
  if (xml.find("vd_card_id=\"" + card + "\"") == std::string::npos) {
    std::printf("record of another card: %s\n", xml.c_str());
    return 6;
  }
  std::printf("record ok\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, argv[2]);
  HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
  if (!ready || !go) return 2;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
  int code = 1;
  CLSID clsid{};
  ::IVuvUza* object = nullptr;
  if (CLSIDFromProgID(L"VaskServer.VuvUza", &clsid) == S_OK &&
      CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(::IVuvUza),
                       reinterpret_cast<void**>(&object)) == S_OK) {
    code = Check(object, argv[1], ready, go);
    object->Release();
  }
  CoUninitialize();
  return code;
}
