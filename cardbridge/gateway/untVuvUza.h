// TVuvUza: the object that a terminal creates and calls for every card
// operation (IVuvUza), with the data-provider operations (IAppServer) through
// which it fetches read results. Transport-neutral: the object server puts it
// behind its bus.
//
// Every object owns 40 result slots, each a SOAP proxy, a result data set and
// a data provider, created once with the object and found by name without
// regard to letter case:
//   card slots n = 0..29:   HTTPRIO<n>,    dtGetCardInfo<n>, dsGetCardInfo<n>
//   member slots n = 0..9:  vipHTTPRIO<n>, dtGetVipInfo<n>,  dsGetVipInfo<n>
// A card result data set has the columns of AppPath + "pos_czk.adtg"; a member
// one exactly the fields vd_card_id (fixed text, 20), vd_vip_cons_amount,
// vd_vip_cur_cons_amount, vd_vip_acc_amount and vd_vip_cur_acc_amount (floats)
// from AppPath + "pos_hyk.adtg".
//
// Threads: the object server calls one object from one thread at a time;
// different objects run in parallel. The IAppServer operations also hold the
// object's own lock while they run. Slot numbers come from the process-wide
// counters CardSlot and VipSlot, shared by all objects.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cardbridge/codec/PellanDotNetDataSet.h"
#include "cardbridge/gateway/ADODataSet.h"
#include "cardbridge/gateway/DataSetProvider.h"
#include "cardbridge/gateway/IVuvUza.h"
#include "platform/HttpTransport.h"

namespace cb::gateway {

class TVuvUza final : public IVuvUza {
 public:
  static constexpr int32_t kCardSlots = 30;
  static constexpr int32_t kVipSlots = 10;

  // Creates the 120 slot components, then runs RemoteDataModuleCreate. The 40
  // proxies share `transport` (the object's calls come one at a time); null
  // gives them one new transport of the machine's HTTP stack. The result data
  // sets name MainDM's ADOConnection1 when MainDM exists. Reads AppPath, so
  // create objects after start-up has set it. Any thread; the object then
  // belongs to the thread that calls it.
  explicit TVuvUza(std::shared_ptr<platform::HttpTransport> transport = nullptr);
  ~TVuvUza() override;
  TVuvUza(const TVuvUza&) = delete;
  TVuvUza& operator=(const TVuvUza&) = delete;

  // The next number of the card ring 0..29 (member ring 0..9), advancing the
  // process-wide CardSlot (VipSlot) in one indivisible step: a counter outside
  // -1..29 (-1..9) restarts the ring at 0. Any thread.
  static int32_t NextCardSlot();
  static int32_t NextVipSlot();

  // Points every result data set at its recordset file: a data set whose name
  // begins with "dtGetCardInfo" gets AppPath + "pos_czk.adtg", one beginning
  // with "dtGetVipInfo" AppPath + "pos_hyk.adtg" (letter case counts here).
  // Opens nothing.
  void RemoteDataModuleCreate();

  // Binds the proxy named prefix + slot ("HTTPRIO" or "vipHTTPRIO") to the
  // head office (see BindSlotProxy). True when bound; false after logging the
  // reason under "WSDLInit" (also when the object has no such proxy).
  bool WSDLInit(int32_t slot, const std::string& prefix);

  // The slot components by name, letter case ignored; null when the object
  // has none of that name.
  TPellanDotNetDataSet* FindProxy(std::string_view name) const;
  TADODataSet* FindDataSet(std::string_view name) const;
  TDataSetProvider* FindProvider(std::string_view name) const;

  // IAppServer: each holds the object's lock, finds the provider by name
  // (letter case ignored) and hands it the request (see TDataSetProvider).
  // An unknown provider fails with "Provider not exported: <name>". Failures
  // leave as ComError(E_UNEXPECTED_HR, message).
  OleVariant AS_ApplyUpdates(const WideString& ProviderName, const OleVariant& Delta,
                             int32_t MaxErrors, int32_t& ErrorCount,
                             OleVariant& OwnerData) override;
  OleVariant AS_GetRecords(const WideString& ProviderName, int32_t Count, int32_t& RecsOut,
                           int32_t Options, const WideString& CommandText, OleVariant& Params,
                           OleVariant& OwnerData) override;
  OleVariant AS_DataRequest(const WideString& ProviderName, const OleVariant& Data) override;
  // The 40 provider names: dsGetCardInfo0..29, then dsGetVipInfo0..9.
  OleVariant AS_GetProviderNames() override;
  OleVariant AS_GetParams(const WideString& ProviderName, OleVariant& OwnerData) override;
  OleVariant AS_RowRequest(const WideString& ProviderName, const OleVariant& Row,
                           int32_t RequestType, OleVariant& OwnerData) override;
  void AS_Execute(const WideString& ProviderName, const WideString& CommandText, OleVariant& Params,
                  OleVariant& OwnerData) override;

  // IVuvUza (see IVuvUza.h for the common contract). Each takes the next slot
  // of its pool into ADtId (VT_I4) first, except ChangeCardStatus, which works
  // on the card slot that ADtId names. vRest: 11 a read's record is ready in
  // the slot's result data set, or the line test passed; 10 the answer held
  // no table or several ("RecordCount > 1" in vMsg); -11 an error (its
  // message in vMsg; a read's message containing "index" becomes
  // "没有找到该卡！"); -12 the line test failed; -13 the slot's proxy could not
  // be bound; the head office's integer for the three writes; VT_BOOL for
  // ChangeCardStatus. Every call is logged, except that ChangeCardStatus
  // logs only a failed binding.
  void GetCardInfo(const WideString& ACardNo, Variant& ADtId, WideString& vMsg,
                   Variant& vRest) override;
  void GetNewCardInfo(const WideString& ACardNo, const WideString& APassWord, Variant& ADtId,
                      WideString& vMsg, Variant& vRest) override;
  void GetVipInfo(const WideString& ACardNo, Variant& ADtId, WideString& vMsg,
                  Variant& vRest) override;
  void WriteCardSale(const WideString& ASQL, const WideString& ABranch, const WideString& ASheetNo,
                     Variant& ADtId, WideString& vMsg, Variant& vRest) override;
  void ChangePassWord(const WideString& ACardNo, const WideString& APassWord,
                      const WideString& ANewPassWord, const WideString& AUseCardId, Variant& ADtId,
                      WideString& vMsg, Variant& vRest) override;
  void WriteVipAcc(const WideString& ACardNo, const WideString& ABranch, const WideString& OperId,
                   double AAccValue, Variant& ADtId, WideString& vMsg, Variant& vRest) override;
  void TestVuvUzaCn(Variant& ADtId, WideString& vMsg, Variant& vRest) override;
  void ChangeCardStatus(const WideString& sRemoteSql, const WideString& sCardNo, int32_t iMode,
                        const WideString& sOperNo, Variant& ADtId, WideString& vMsg,
                        Variant& vRest) override;

 private:
  struct ReadCall;
  struct WriteCall;
  template <typename T>
  class ByName;

  void RunRead(const ReadCall& call, const WideString& ACardNo, Variant& ADtId, WideString& vMsg,
               Variant& vRest);
  void RunWrite(const WriteCall& call, Variant& ADtId, WideString& vMsg, Variant& vRest);
  TPellanDotNetDataSet& Proxy(const std::string& name) const;
  TDataSetProvider& Provider(const WideString& name) const;
  // Runs one IAppServer request on the named provider under the object's lock.
  OleVariant OnProvider(const WideString& name,
                        const std::function<OleVariant(TDataSetProvider&)>& request);

  std::vector<std::unique_ptr<TPellanDotNetDataSet>> proxies_;
  std::vector<std::unique_ptr<TADODataSet>> data_sets_;
  std::vector<std::unique_ptr<TDataSetProvider>> providers_;
  std::unique_ptr<ByName<TPellanDotNetDataSet>> proxy_names_;
  std::unique_ptr<ByName<TADODataSet>> data_set_names_;
  std::unique_ptr<ByName<TDataSetProvider>> provider_names_;
  mutable std::mutex lock_;  // held by the IAppServer operations
};

}  // namespace cb::gateway
