// vuvuza.exe: a terminal's side of the card gateway on Windows. Creates
// "VaskServer.VuvUza" through COM and calls it late-bound (IDispatch, each
// method found by its name) as a terminal's script does: one IVuvUza method,
// then ADtId, vMsg and vRest, and after a successful read the slot's record,
// fetched through AS_GetRecords.
//
//   vuvuza [--dtid N] [--msg TEXT] METHOD [ARGUMENT...]
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cardbridge/common/Error.h"
#include "cardbridge/common/FloatText.h"
#include "cardbridge/common/Utf.h"
#include "cardbridge/server/com/ComVariant.h"
#include "platform/win32/WinText.h"
#include "tools/vuvuza/DataPacketTable.h"
#include "tools/vuvuza/Methods.h"

namespace {

using cb::server::com::FromBstr;
using cb::server::com::FromVariant;
using cb::server::com::OwnedVariant;
using cb::server::com::ToBstr;

constexpr char kOptions[] = "[--dtid N] [--msg TEXT]";
// AS_GetRecords options: the field descriptions too; the packet comes as a
// byte array, as a terminal's client data set receives it.
constexpr LONG kMetaDataOption = 1;

// Writes UTF-8 text: the console shows it in its code page, a file or pipe
// receives the bytes.
void Print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// The text of a returned VARIANT.
std::string VariantText(const VARIANT& v) {
  try {
    const cb::Variant value = FromVariant(v);
    if (value.IsEmpty()) return "(empty)";
    if (value.Type() == cb::VarType::Bool) return value.AsBool() ? "true" : "false";
    return value.ToString();
  } catch (const std::exception&) {
    return "(vt " + std::to_string(v.vt) + ")";
  }
}

// A failed COM call: the system's text, or the server's message that
// IDispatch brought back.
int Failed(const char* what, HRESULT hr, const EXCEPINFO* excep = nullptr) {
  std::string detail;
  if (excep && excep->bstrDescription) detail = cb::Utf16ToUtf8(FromBstr(excep->bstrDescription));
  std::fprintf(stderr, "error: %s failed (0x%08lX)%s%s\n", what, static_cast<unsigned long>(hr),
               detail.empty() ? "" : ": ", detail.c_str());
  return 1;
}

// Calls method by name with args (first to last, as the method lists them).
HRESULT CallByName(IDispatch* object, const wchar_t* method, std::vector<VARIANT>& args,
                   VARIANT* result, EXCEPINFO* excep) {
  DISPID id = 0;
  LPOLESTR name = const_cast<LPOLESTR>(method);
  HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  // IDispatch takes them last to first.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, excep,
                        nullptr);
}

VARIANT Text(BSTR b) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = b;
  return v;
}

VARIANT ByRef(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

void ClearExcep(EXCEPINFO& excep) {
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  excep = EXCEPINFO{};
}

int Run(std::vector<std::string> args) {
  OwnedVariant dtId;
  std::string msgIn;
  while (!args.empty() && args.front().rfind("--", 0) == 0) {
    const std::string option = args.front();
    args.erase(args.begin());
    if (option == "--dtid" && !args.empty()) {
      int32_t n = 0;
      cb::server::com::ToVariant(
          cb::TryStrToInt(args.front(), n) ? cb::Variant(n) : cb::Variant(args.front()),
          dtId.get());
      args.erase(args.begin());
    } else if (option == "--msg" && !args.empty()) {
      msgIn = args.front();
      args.erase(args.begin());
    } else {
      return vuvuza::Usage(kOptions);
    }
  }
  if (args.empty()) return vuvuza::Usage(kOptions);
  const std::string method = args.front();
  args.erase(args.begin());
  const auto shape = vuvuza::Shapes().find(method);
  if (shape == vuvuza::Shapes().end() || args.size() != shape->second.params.size())
    return vuvuza::Usage(kOptions);

  std::vector<VARIANT> in;
  std::vector<BSTR> texts;
  for (size_t i = 0; i < args.size(); ++i) {
    VARIANT v;
    VariantInit(&v);
    const char type = shape->second.types[i];
    bool ok = true;
    if (type == 'd') {
      v.vt = VT_R8;
      ok = cb::TryStrToFloatInvariant(args[i], v.dblVal);
    } else if (type == 'i') {
      int32_t n = 0;
      ok = cb::TryStrToInt(args[i], n);
      v.vt = VT_I4;
      v.lVal = n;
    } else {
      texts.push_back(ToBstr(cb::Utf8ToUtf16(args[i])));
      v = Text(texts.back());
    }
    if (!ok) {
      std::fprintf(stderr, "%s: not a number: %s\n", shape->second.params[i], args[i].c_str());
      for (BSTR b : texts) SysFreeString(b);
      return 2;
    }
    in.push_back(v);
  }
  BSTR msg = ToBstr(cb::Utf8ToUtf16(msgIn));
  OwnedVariant rest;
  VARIANT msgRef;
  VariantInit(&msgRef);
  msgRef.vt = VT_BYREF | VT_BSTR;
  msgRef.pbstrVal = &msg;
  in.push_back(ByRef(dtId.get()));
  in.push_back(msgRef);
  in.push_back(ByRef(rest.get()));

  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(L"VaskServer.VuvUza", &clsid);
  if (FAILED(hr)) return Failed("finding VaskServer.VuvUza", hr);
  IDispatch* object = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                        reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return Failed("creating VaskServer.VuvUza", hr);

  EXCEPINFO excep{};
  hr = CallByName(object, cb::platform::win32::Widen(method).c_str(), in, nullptr, &excep);
  for (BSTR b : texts) SysFreeString(b);
  int code = 0;
  if (FAILED(hr)) {
    code = Failed(method.c_str(), hr, &excep);
    ClearExcep(excep);
  } else {
    const std::string slot = VariantText(*dtId);
    const std::string result = VariantText(*rest);
    const std::string text = cb::Utf16ToUtf8(FromBstr(msg));
    Print("ADtId: " + slot + "\nvMsg: " + text + "\nvRest: " + result + " (" +
          vuvuza::Meaning(method, result, text) + ")\n");
    if (shape->second.provider && result == "11") {
      BSTR provider = ToBstr(cb::Utf8ToUtf16(shape->second.provider + slot));
      BSTR command = ToBstr(u"");
      LONG recs = 0;
      OwnedVariant params, owner, packet;
      VARIANT count, options, recsRef;
      VariantInit(&count);
      VariantInit(&options);
      VariantInit(&recsRef);
      count.vt = options.vt = VT_I4;
      count.lVal = -1;
      options.lVal = kMetaDataOption;
      recsRef.vt = VT_BYREF | VT_I4;
      recsRef.plVal = &recs;
      std::vector<VARIANT> get{Text(provider),    count,         recsRef,
                               options,           Text(command), ByRef(params.get()),
                               ByRef(owner.get())};
      hr = CallByName(object, L"AS_GetRecords", get, packet.get(), &excep);
      SysFreeString(provider);
      SysFreeString(command);
      if (FAILED(hr)) {
        code = Failed("AS_GetRecords", hr, &excep);
        ClearExcep(excep);
      } else {
        try {
          Print("\n" + vuvuza::FormatTable(vuvuza::ParseDataPacket(FromVariant(*packet).AsStr())));
        } catch (const std::exception& e) {
          std::fprintf(stderr, "error: %s\n", e.what());
          code = 1;
        }
      }
    }
  }
  SysFreeString(msg);
  object->Release();
  return code;
}

}  // namespace

int main() {
  SetConsoleOutputCP(CP_UTF8);
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  const int code = Run(cb::platform::win32::CommandLineArguments());
  CoUninitialize();
  return code;
}
