// The COM face of one VuvUza object: IVuvUza and IAppServer through their
// vtables and through IDispatch (served from the type library in the program
// file), each call handed to the core's IVuvUza. A call that the core leaves
// with an error fails with the error's code (E_UNEXPECTED unless it carries
// one) and its message as the COM error information; by-reference parameters
// keep what the core wrote before the error.
//
// An object lives in the single-threaded apartment of its own thread (see
// ClassFactory.h) and is called only from there.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "cardbridge/gateway/IVuvUza.h"
#include "cardbridge/typelib/VaskServer_h.h"

namespace cb::server::com {

class ComVuvUza final : public ::IVuvUza, public ISupportErrorInfo {
 public:
  // Takes the core object; `typeInfo` is the vtable face of IVuvUza in the
  // type library (AddRef'd here); `onFree` runs when the last reference goes,
  // on the object's thread.
  ComVuvUza(std::unique_ptr<cb::IVuvUza> core, ITypeInfo* typeInfo, std::function<void()> onFree);

  // IUnknown
  HRESULT __stdcall QueryInterface(REFIID riid, void** out) override;
  ULONG __stdcall AddRef() override;
  ULONG __stdcall Release() override;
  // IDispatch
  HRESULT __stdcall GetTypeInfoCount(UINT* count) override;
  HRESULT __stdcall GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT __stdcall GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                  DISPID* ids) override;
  HRESULT __stdcall Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) override;
  // ISupportErrorInfo
  HRESULT __stdcall InterfaceSupportsErrorInfo(REFIID riid) override;
  // IAppServer
  HRESULT __stdcall AS_ApplyUpdates(BSTR ProviderName, VARIANT Delta, LONG MaxErrors,
                                    LONG* ErrorCount, VARIANT* OwnerData, VARIANT* Result) override;
  HRESULT __stdcall AS_GetRecords(BSTR ProviderName, LONG Count, LONG* RecsOut, LONG Options,
                                  BSTR CommandText, VARIANT* Params, VARIANT* OwnerData,
                                  VARIANT* Result) override;
  HRESULT __stdcall AS_DataRequest(BSTR ProviderName, VARIANT Data, VARIANT* Result) override;
  HRESULT __stdcall AS_GetProviderNames(VARIANT* Result) override;
  HRESULT __stdcall AS_GetParams(BSTR ProviderName, VARIANT* OwnerData, VARIANT* Result) override;
  HRESULT __stdcall AS_RowRequest(BSTR ProviderName, VARIANT Row, LONG RequestType,
                                  VARIANT* OwnerData, VARIANT* Result) override;
  HRESULT __stdcall AS_Execute(BSTR ProviderName, BSTR CommandText, VARIANT* Params,
                               VARIANT* OwnerData) override;
  // IVuvUza
  HRESULT __stdcall GetCardInfo(BSTR ACardNo, VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) override;
  HRESULT __stdcall WriteCardSale(BSTR ASQL, BSTR ABranch, BSTR ASheetNo, VARIANT* ADtId,
                                  BSTR* vMsg, VARIANT* vRest) override;
  HRESULT __stdcall TestVuvUzaCn(VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) override;
  HRESULT __stdcall GetNewCardInfo(BSTR ACardNo, BSTR APassWord, VARIANT* ADtId, BSTR* vMsg,
                                   VARIANT* vRest) override;
  HRESULT __stdcall ChangePassWord(BSTR ACardNo, BSTR APassWord, BSTR ANewPassWord, BSTR AUseCardId,
                                   VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) override;
  HRESULT __stdcall GetVipInfo(BSTR ACardNo, VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) override;
  HRESULT __stdcall WriteVipAcc(BSTR ACardNo, BSTR ABranch, BSTR OperId, double AAccValue,
                                VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) override;
  HRESULT __stdcall ChangeCardStatus(BSTR sRemoteSql, BSTR sCardNo, LONG iMode, BSTR sOperNo,
                                     VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) override;

 private:
  ~ComVuvUza();
  std::unique_ptr<cb::IVuvUza> core_;
  ITypeInfo* typeInfo_;
  std::function<void()> onFree_;
  LONG refs_ = 1;
};

// The vtable face of IVuvUza in the type library carried by the program file
// (its TYPELIB resource 1); the caller releases it. Null when it cannot be
// loaded.
ITypeInfo* LoadVuvUzaTypeInfo();

}  // namespace cb::server::com
