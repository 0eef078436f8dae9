// What the COM suites share: the class's registry texts, and the late-bound
// calls a scripting terminal makes through IDispatch (dispatch ids of the type
// library, arguments last to first, by-reference ones as VT_BYREF).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "cardbridge/server/com/ComVariant.h"

namespace cb::test::com {

// A text value under HKEY_CLASSES_ROOT, or nothing when it is absent.
inline std::optional<std::wstring> ClassesRootText(const std::wstring& key,
                                                   const wchar_t* name = nullptr) {
  wchar_t buffer[1024];
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

// GetCardInfo(ACardNo, ADtId, vMsg, vRest): dispatch id 301.
inline HRESULT LateGetCardInfo(IDispatch* dispatch, std::u16string_view card, VARIANT* dtId,
                               BSTR* msg, VARIANT* rest) {
  VARIANT args[4];
  for (auto& a : args) VariantInit(&a);
  args[3].vt = VT_BSTR, args[3].bstrVal = cb::server::com::ToBstr(card);
  args[2].vt = VT_BYREF | VT_VARIANT, args[2].pvarVal = dtId;
  args[1].vt = VT_BYREF | VT_BSTR, args[1].pbstrVal = msg;
  args[0].vt = VT_BYREF | VT_VARIANT, args[0].pvarVal = rest;
  DISPPARAMS call{args, nullptr, 4, 0};
  const HRESULT hr = dispatch->Invoke(301, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &call,
                                      nullptr, nullptr, nullptr);
  SysFreeString(args[3].bstrVal);
  return hr;
}

// AS_GetRecords(ProviderName, Count -1, RecsOut, Options, CommandText "",
// Params, OwnerData): dispatch id 20000001, the data packet into `packet`.
inline HRESULT LateGetRecords(IDispatch* dispatch, std::u16string_view provider, LONG options,
                              LONG* recs, VARIANT* packet) {
  cb::server::com::OwnedVariant params, owner;
  VARIANT get[7];
  for (auto& a : get) VariantInit(&a);
  get[6].vt = VT_BSTR, get[6].bstrVal = cb::server::com::ToBstr(provider);
  get[5].vt = VT_I4, get[5].lVal = -1;
  get[4].vt = VT_BYREF | VT_I4, get[4].plVal = recs;
  get[3].vt = VT_I4, get[3].lVal = options;
  get[2].vt = VT_BSTR, get[2].bstrVal = cb::server::com::ToBstr(u"");
  get[1].vt = VT_BYREF | VT_VARIANT, get[1].pvarVal = params.get();
  get[0].vt = VT_BYREF | VT_VARIANT, get[0].pvarVal = owner.get();
  DISPPARAMS records{get, nullptr, 7, 0};
  const HRESULT hr = dispatch->Invoke(20000001, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                      &records, packet, nullptr, nullptr);
  SysFreeString(get[6].bstrVal);
  SysFreeString(get[2].bstrVal);
  return hr;
}

// ChangeCardStatus("", "", 1, "", ADtId, vMsg, vRest): dispatch id 308; an
// error leaving the object arrives in `excep`, whose texts the caller frees
// with FreeExcepInfo.
inline HRESULT LateChangeCardStatus(IDispatch* dispatch, VARIANT* dtId, BSTR* msg, VARIANT* rest,
                                    EXCEPINFO* excep) {
  BSTR empty = cb::server::com::ToBstr(u"");
  VARIANT change[7];
  for (auto& a : change) VariantInit(&a);
  change[6].vt = change[5].vt = change[3].vt = VT_BSTR;
  change[6].bstrVal = change[5].bstrVal = change[3].bstrVal = empty;
  change[4].vt = VT_I4, change[4].lVal = 1;
  change[2].vt = VT_BYREF | VT_VARIANT, change[2].pvarVal = dtId;
  change[1].vt = VT_BYREF | VT_BSTR, change[1].pbstrVal = msg;
  change[0].vt = VT_BYREF | VT_VARIANT, change[0].pvarVal = rest;
  DISPPARAMS call{change, nullptr, 7, 0};
  const HRESULT hr = dispatch->Invoke(308, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &call,
                                      nullptr, excep, nullptr);
  SysFreeString(empty);
  return hr;
}

inline void FreeExcepInfo(EXCEPINFO& excep) {
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrHelpFile);
  excep = EXCEPINFO{};
}

}  // namespace cb::test::com
