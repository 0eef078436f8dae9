/*
 * Hands each COM call on a VuvUza object to the matching method of the core object it owns. Every
 * method runs its work inside Frame, which turns any exception into an HRESULT and, through Fail,
 * into the thread's COM error information. Inputs are converted with FromBstr and FromVariant.
 * By-reference parameters are wrapped in InOutVariant and InOutBstr, which read the caller's value
 * up front and write back only a changed one when they are destroyed. IDispatch calls go to the
 * vtable type information that LoadVuvUzaTypeInfo reads from the program file.
 */
#include "cardbridge/server/com/ComVuvUza.h"

#include <new>

#include "cardbridge/common/Utf.h"
#include "cardbridge/server/com/ComVariant.h"

namespace cb::server::com {
namespace {

// Sets the calling thread's COM error information to message and answers
// hresult.
HRESULT Fail(HRESULT hresult, const std::string& message) {
  ICreateErrorInfo* create = nullptr;
  // When CreateErrorInfo fails, the code is still answered, only without error information.
  if (CreateErrorInfo(&create) == S_OK) {
    std::u16string text = Utf8ToUtf16(message);
    // Every call, IAppServer's included, reports IVuvUza's interface id as the error's GUID.
    create->SetGUID(__uuidof(::IVuvUza));
    create->SetSource(const_cast<LPOLESTR>(L"VaskServer.VuvUza"));
    create->SetDescription(reinterpret_cast<LPOLESTR>(text.data()));
    IErrorInfo* info = nullptr;
    // The thread's error record keeps its own reference, so this one is released at once.
    if (create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)) == S_OK) {
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return hresult;
}

// The outer frame of every call: what leaves the work becomes a failing
// result with the error information.
template <typename Work>
HRESULT Frame(Work&& work) {
  // bad_alloc answers E_OUTOFMEMORY without setting error information; an exception of unknown
  // kind fails with E_UNEXPECTED and an empty description.
  try {
    work();
    return S_OK;
  } catch (const ComError& e) {
    return Fail(e.HResult(), e.what());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    return Fail(E_UNEXPECTED, e.what());
  } catch (...) {
    return Fail(E_UNEXPECTED, "");
  }
}

WideString Text(BSTR b) {
  return FromBstr(b);
}

// A caller's [in, out] VARIANT: read before the call, written back after it
// (also after an error) only when the core changed it, so that a value the
// method does not write comes back exactly as the caller passed it.
class InOutVariant {
 public:
  // A null pointer fails the call before the core runs; before_ keeps what was read in, for the
  // destructor to compare.
  explicit InOutVariant(VARIANT* v) : v_(v) {
    if (!v_) throw ComError(E_POINTER, "Invalid pointer");
    value = before_ = FromVariant(*v_);
  }
  ~InOutVariant() {
    // An unchanged parameter keeps the caller's exact VARIANT: a VT_I2 stays VT_I2 instead of
    // coming back as the VT_I4 that FromVariant and ToVariant would make of it.
    if (value == before_) return;
    VARIANT fresh;
    // The new VARIANT is built before the old one is cleared, so a failing conversion leaves the
    // caller's value as it was. Errors are swallowed because this destructor may run while an
    // exception is already leaving Frame.
    try {
      ToVariant(value, &fresh);
    } catch (...) {
      return;
    }
    // fresh's contents move into the caller's VARIANT by plain copy, so fresh itself is not
    // cleared.
    VariantClear(v_);
    *v_ = fresh;
  }
  InOutVariant(const InOutVariant&) = delete;
  InOutVariant& operator=(const InOutVariant&) = delete;
  Variant value;

 private:
  VARIANT* v_;
  Variant before_;
};

class InOutBstr {
 public:
  // The same scheme as InOutVariant, for an [in, out] BSTR.
  explicit InOutBstr(BSTR* b) : b_(b) {
    if (!b_) throw ComError(E_POINTER, "Invalid pointer");
    value = before_ = FromBstr(*b_);
  }
  ~InOutBstr() {
    if (value == before_) return;
    // Allocating first keeps the caller's old BSTR if memory runs out.
    BSTR fresh = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(value.data()),
                                   static_cast<UINT>(value.size()));
    if (!fresh) return;
    SysFreeString(*b_);
    *b_ = fresh;
  }
  InOutBstr(const InOutBstr&) = delete;
  InOutBstr& operator=(const InOutBstr&) = delete;
  WideString value;

 private:
  BSTR* b_;
  WideString before_;
};

// A result that is a data packet (its XML text) goes out as a byte array.
void PacketResult(const Variant& result, VARIANT* out) {
  // Any other kind, an empty or null result for example, goes out through ToVariant.
  if (result.Type() == VarType::Str)
    PacketToVariant(result.AsStr(), out);
  else
    ToVariant(result, out);
}

// out is emptied without being cleared, so a core that throws leaves Result as VT_EMPTY.
VARIANT* Checked(VARIANT* out) {
  if (!out) throw ComError(E_POINTER, "Invalid pointer");
  VariantInit(out);
  return out;
}

// The three by-reference parameters of every IVuvUza method.
struct Refs {
  // Members are built in declaration order, so a null vMsg fails after ADtId has been read.
  // Destruction runs in reverse order and writes back each changed value.
  Refs(VARIANT* dtId, BSTR* msg, VARIANT* rest) : ADtId(dtId), vMsg(msg), vRest(rest) {}
  InOutVariant ADtId;
  InOutBstr vMsg;
  InOutVariant vRest;
};

}  // namespace

// Loads the type library from the running program's own file without registering it.
ITypeInfo* LoadVuvUzaTypeInfo() {
  wchar_t path[MAX_PATH];
  if (!GetModuleFileNameW(nullptr, path, MAX_PATH)) return nullptr;
  ITypeLib* lib = nullptr;
  if (LoadTypeLibEx(path, REGKIND_NONE, &lib) != S_OK) return nullptr;
  ITypeInfo *dispatch = nullptr, *vtable = nullptr;
  HREFTYPE ref = 0;
  if (lib->GetTypeInfoOfGuid(__uuidof(::IVuvUza), &dispatch) == S_OK) {
    // Index -1 of a dual interface's dispatch type info leads to its vtable interface; a failure
    // at any step leaves vtable null.
    if (dispatch->GetRefTypeOfImplType(-1, &ref) == S_OK) dispatch->GetRefTypeInfo(ref, &vtable);
    dispatch->Release();
  }
  lib->Release();
  return vtable;
}

ComVuvUza::ComVuvUza(std::unique_ptr<cb::IVuvUza> core, ITypeInfo* typeInfo,
                     std::function<void()> onFree)
    : core_(std::move(core)), typeInfo_(typeInfo), onFree_(std::move(onFree)) {
  // With a null typeInfo, the IDispatch methods answer no type information or E_UNEXPECTED.
  if (typeInfo_) typeInfo_->AddRef();
}

ComVuvUza::~ComVuvUza() {
  // The core is freed before the type information, and both before onFree_ runs.
  core_.reset();
  if (typeInfo_) typeInfo_->Release();
  if (onFree_) onFree_();
}

HRESULT ComVuvUza::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  // IDispatch and IAppServer are answered with the IVuvUza pointer; ISupportErrorInfo needs the
  // pointer of the second base.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(::IAppServer) ||
      riid == __uuidof(::IVuvUza))
    *out = static_cast<::IVuvUza*>(this);
  else if (riid == IID_ISupportErrorInfo)
    *out = static_cast<ISupportErrorInfo*>(this);
  else
    return *out = nullptr, E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG ComVuvUza::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG ComVuvUza::Release() {
  const LONG left = InterlockedDecrement(&refs_);
  // The destructor, and with it onFree_, runs on the thread that drops the last reference.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT ComVuvUza::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = typeInfo_ ? 1 : 0;
  return S_OK;
}

HRESULT ComVuvUza::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0 || !typeInfo_) return DISP_E_BADINDEX;
  typeInfo_->AddRef();
  *info = typeInfo_;
  return S_OK;
}

HRESULT ComVuvUza::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!typeInfo_) return E_UNEXPECTED;
  // Names resolve against the vtable type info, so dispatch ids match the type library's.
  return DispGetIDsOfNames(typeInfo_, names, count, ids);
}

HRESULT ComVuvUza::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!typeInfo_) return E_UNEXPECTED;
  // The type info calls the vtable method on this object, so IDispatch callers go through the same
  // Frame and conversions.
  return typeInfo_->Invoke(static_cast<::IVuvUza*>(this), id, flags, params, result, excep, argErr);
}

HRESULT ComVuvUza::InterfaceSupportsErrorInfo(REFIID riid) {
  // ISupportErrorInfo itself, and any other interface, answers S_FALSE.
  return riid == __uuidof(::IVuvUza) || riid == __uuidof(::IAppServer) ? S_OK : S_FALSE;
}

// IAppServer.

HRESULT ComVuvUza::AS_ApplyUpdates(BSTR ProviderName, VARIANT Delta, LONG MaxErrors,
                                   LONG* ErrorCount, VARIANT* OwnerData, VARIANT* Result) {
  return Frame([&] {
    // Checks run inside Frame, so a null pointer fails with E_POINTER and error information.
    if (!ErrorCount) throw ComError(E_POINTER, "Invalid pointer");
    VARIANT* out = Checked(Result);
    InOutVariant owner(OwnerData);
    int32_t errors = 0;
    const Variant r = core_->AS_ApplyUpdates(Text(ProviderName), FromVariant(Delta), MaxErrors,
                                             errors, owner.value);
    *ErrorCount = errors;
    // If converting the result throws, OwnerData is still written back by owner's destructor.
    PacketResult(r, out);
  });
}

HRESULT ComVuvUza::AS_GetRecords(BSTR ProviderName, LONG Count, LONG* RecsOut, LONG Options,
                                 BSTR CommandText, VARIANT* Params, VARIANT* OwnerData,
                                 VARIANT* Result) {
  return Frame([&] {
    if (!RecsOut) throw ComError(E_POINTER, "Invalid pointer");
    VARIANT* out = Checked(Result);
    // The core may change Params and OwnerData; their destructors write back what changed.
    InOutVariant params(Params), owner(OwnerData);
    int32_t recs = 0;
    const Variant r = core_->AS_GetRecords(Text(ProviderName), Count, recs, Options,
                                           Text(CommandText), params.value, owner.value);
    *RecsOut = recs;
    // With the XML options (4, 8) the packet is a string; else a byte array.
    if (Options & (4 | 8))
      ToVariant(r, out);
    else
      PacketResult(r, out);
  });
}

HRESULT ComVuvUza::AS_DataRequest(BSTR ProviderName, VARIANT Data, VARIANT* Result) {
  return Frame([&] {
    VARIANT* out = Checked(Result);
    // The result goes out as a plain VARIANT: a string stays VT_BSTR rather than becoming a
    // packet.
    ToVariant(core_->AS_DataRequest(Text(ProviderName), FromVariant(Data)), out);
  });
}

HRESULT ComVuvUza::AS_GetProviderNames(VARIANT* Result) {
  return Frame([&] {
    VARIANT* out = Checked(Result);
    ToVariant(core_->AS_GetProviderNames(), out);
  });
}

HRESULT ComVuvUza::AS_GetParams(BSTR ProviderName, VARIANT* OwnerData, VARIANT* Result) {
  return Frame([&] {
    VARIANT* out = Checked(Result);
    InOutVariant owner(OwnerData);
    ToVariant(core_->AS_GetParams(Text(ProviderName), owner.value), out);
  });
}

HRESULT ComVuvUza::AS_RowRequest(BSTR ProviderName, VARIANT Row, LONG RequestType,
                                 VARIANT* OwnerData, VARIANT* Result) {
  return Frame([&] {
    VARIANT* out = Checked(Result);
    InOutVariant owner(OwnerData);
    // A string result is taken as a packet and leaves as a byte array.
    PacketResult(
        core_->AS_RowRequest(Text(ProviderName), FromVariant(Row), RequestType, owner.value), out);
  });
}

HRESULT ComVuvUza::AS_Execute(BSTR ProviderName, BSTR CommandText, VARIANT* Params,
                              VARIANT* OwnerData) {
  return Frame([&] {
    // There is no result parameter; only Params and OwnerData come back.
    InOutVariant params(Params), owner(OwnerData);
    core_->AS_Execute(Text(ProviderName), Text(CommandText), params.value, owner.value);
  });
}

// IVuvUza.

HRESULT ComVuvUza::GetCardInfo(BSTR ACardNo, VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) {
  return Frame([&] {
    // Each IVuvUza method builds Refs first, so a null in any of the three pointers fails the call
    // before the core is reached.
    Refs r(ADtId, vMsg, vRest);
    core_->GetCardInfo(Text(ACardNo), r.ADtId.value, r.vMsg.value, r.vRest.value);
  });
}

HRESULT ComVuvUza::WriteCardSale(BSTR ASQL, BSTR ABranch, BSTR ASheetNo, VARIANT* ADtId, BSTR* vMsg,
                                 VARIANT* vRest) {
  return Frame([&] {
    Refs r(ADtId, vMsg, vRest);
    core_->WriteCardSale(Text(ASQL), Text(ABranch), Text(ASheetNo), r.ADtId.value, r.vMsg.value,
                         r.vRest.value);
  });
}

HRESULT ComVuvUza::TestVuvUzaCn(VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) {
  return Frame([&] {
    Refs r(ADtId, vMsg, vRest);
    core_->TestVuvUzaCn(r.ADtId.value, r.vMsg.value, r.vRest.value);
  });
}

HRESULT ComVuvUza::GetNewCardInfo(BSTR ACardNo, BSTR APassWord, VARIANT* ADtId, BSTR* vMsg,
                                  VARIANT* vRest) {
  return Frame([&] {
    Refs r(ADtId, vMsg, vRest);
    core_->GetNewCardInfo(Text(ACardNo), Text(APassWord), r.ADtId.value, r.vMsg.value,
                          r.vRest.value);
  });
}

HRESULT ComVuvUza::ChangePassWord(BSTR ACardNo, BSTR APassWord, BSTR ANewPassWord, BSTR AUseCardId,
                                  VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) {
  return Frame([&] {
    Refs r(ADtId, vMsg, vRest);
    core_->ChangePassWord(Text(ACardNo), Text(APassWord), Text(ANewPassWord), Text(AUseCardId),
                          r.ADtId.value, r.vMsg.value, r.vRest.value);
  });
}

HRESULT ComVuvUza::GetVipInfo(BSTR ACardNo, VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) {
  return Frame([&] {
    Refs r(ADtId, vMsg, vRest);
    core_->GetVipInfo(Text(ACardNo), r.ADtId.value, r.vMsg.value, r.vRest.value);
  });
}

HRESULT ComVuvUza::WriteVipAcc(BSTR ACardNo, BSTR ABranch, BSTR OperId, double AAccValue,
                               VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) {
  return Frame([&] {
    Refs r(ADtId, vMsg, vRest);
    core_->WriteVipAcc(Text(ACardNo), Text(ABranch), Text(OperId), AAccValue, r.ADtId.value,
                       r.vMsg.value, r.vRest.value);
  });
}

HRESULT ComVuvUza::ChangeCardStatus(BSTR sRemoteSql, BSTR sCardNo, LONG iMode, BSTR sOperNo,
                                    VARIANT* ADtId, BSTR* vMsg, VARIANT* vRest) {
  return Frame([&] {
    Refs r(ADtId, vMsg, vRest);
    // Every BSTR argument is converted at the call; a null one arrives as the empty text.
    core_->ChangeCardStatus(Text(sRemoteSql), Text(sCardNo), iMode, Text(sOperNo), r.ADtId.value,
                            r.vMsg.value, r.vRest.value);
  });
}

}  // namespace cb::server::com
