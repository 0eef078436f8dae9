// IVuvUza, the interface that a terminal calls on its VuvUza object, with the
// data-provider interface IAppServer that it extends. Transport-neutral: the
// object server (D-Bus on Linux, COM on Windows) maps its calls onto this class.
//
// Contract of every method:
// - Text parameters are the platform's wide text (UTF-16, BSTR).
// - By-reference parameters (ADtId, vMsg, vRest, OwnerData, Params, ErrorCount,
//   RecsOut) are read and written in place; a method writes them only on the
//   paths that its description names, and leaves them as the caller passed them
//   otherwise.
// - A method that completes returns normally (S_OK); its outcome is in vRest.
//   A failure that the method's own handlers do not catch leaves it as a
//   ComError carrying the failure code (E_UNEXPECTED as a rule) and the message,
//   which the object server hands back as its error.
// - The object server calls one object from one thread at a time; different
//   objects are called from different threads at the same time.
#pragma once

#include <cstdint>
#include <string>

#include "cardbridge/common/Error.h"
#include "cardbridge/common/Variant.h"

namespace cb {

using WideString = std::u16string;
// OleVariant: VARIANT values of IAppServer (data packets are their XML text).
using OleVariant = Variant;

constexpr int32_t E_UNEXPECTED_HR = static_cast<int32_t>(0x8000FFFF);

// A failing COM call: the code and the message for the caller's error information.
class ComError : public Exception {
 public:
  ComError(int32_t hresult, std::string message)
      : Exception(std::move(message)), hresult_(hresult) {}
  int32_t HResult() const noexcept { return hresult_; }

 private:
  int32_t hresult_;
};

class IAppServer {
 public:
  virtual ~IAppServer() = default;
  virtual OleVariant AS_ApplyUpdates(const WideString& ProviderName, const OleVariant& Delta,
                                     int32_t MaxErrors, int32_t& ErrorCount,
                                     OleVariant& OwnerData) = 0;
  virtual OleVariant AS_GetRecords(const WideString& ProviderName, int32_t Count, int32_t& RecsOut,
                                   int32_t Options, const WideString& CommandText,
                                   OleVariant& Params, OleVariant& OwnerData) = 0;
  virtual OleVariant AS_DataRequest(const WideString& ProviderName, const OleVariant& Data) = 0;
  // A variant array of the provider names.
  virtual OleVariant AS_GetProviderNames() = 0;
  virtual OleVariant AS_GetParams(const WideString& ProviderName, OleVariant& OwnerData) = 0;
  virtual OleVariant AS_RowRequest(const WideString& ProviderName, const OleVariant& Row,
                                   int32_t RequestType, OleVariant& OwnerData) = 0;
  virtual void AS_Execute(const WideString& ProviderName, const WideString& CommandText,
                          OleVariant& Params, OleVariant& OwnerData) = 0;
};

class IVuvUza : public IAppServer {
 public:
  virtual void GetCardInfo(const WideString& ACardNo, Variant& ADtId, WideString& vMsg,
                           Variant& vRest) = 0;
  virtual void WriteCardSale(const WideString& ASQL, const WideString& ABranch,
                             const WideString& ASheetNo, Variant& ADtId, WideString& vMsg,
                             Variant& vRest) = 0;
  virtual void TestVuvUzaCn(Variant& ADtId, WideString& vMsg, Variant& vRest) = 0;
  virtual void GetNewCardInfo(const WideString& ACardNo, const WideString& APassWord,
                              Variant& ADtId, WideString& vMsg, Variant& vRest) = 0;
  virtual void ChangePassWord(const WideString& ACardNo, const WideString& APassWord,
                              const WideString& ANewPassWord, const WideString& AUseCardId,
                              Variant& ADtId, WideString& vMsg, Variant& vRest) = 0;
  virtual void GetVipInfo(const WideString& ACardNo, Variant& ADtId, WideString& vMsg,
                          Variant& vRest) = 0;
  virtual void WriteVipAcc(const WideString& ACardNo, const WideString& ABranch,
                           const WideString& OperId, double AAccValue, Variant& ADtId,
                           WideString& vMsg, Variant& vRest) = 0;
  virtual void ChangeCardStatus(const WideString& sRemoteSql, const WideString& sCardNo,
                                int32_t iMode, const WideString& sOperNo, Variant& ADtId,
                                WideString& vMsg, Variant& vRest) = 0;
};

}  // namespace cb
