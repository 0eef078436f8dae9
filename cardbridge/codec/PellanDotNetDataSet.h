// TPellanDotNetDataSet: the SOAP proxy of cardbridge. A THTTPRIO whose hooks,
// in receive mode (Mode 0, the mode every proxy stays in), capture each answer
// into a fresh tDNdataSet before the client decodes it, so that the caller can
// take the answer's tables with GetTableCount and GetTable afterwards.
//
// In receive mode every call first frees the DataSet of the previous answer,
// before anything that can fail (the loading of the description included);
// the new one is held from the arrival of the answer until the next call
// starts or the proxy is destroyed. Tables returned by GetTable belong to it.
//
// In send mode (Mode 1) the held DataSet, as its user has edited it through its
// tables, is written out as a diffgram (tDNdataSet::BuildDiffGram with
// ParamName as the root name) and spliced into the request in place of every
// empty placeholder element "<" + ParamName + "/>" (exact, case-sensitive,
// left to right, inserted text not scanned again; a request without one goes
// out unchanged). The DataSet stays held across send-mode calls and the answer
// is not read into a new one. A send-mode call fails before anything is sent
// when no DataSet is held, when ParamName is empty or no XML element name, or
// when the diffgram cannot be built.
//
// A proxy serves one call at a time, on its owner's thread; it locks nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cardbridge/codec/DataDocBuilder.h"
#include "cardbridge/common/Variant.h"
#include "cardbridge/soap/HTTPRIO.h"

namespace cb {

class TPellanDotNetDataSet : public soap::THTTPRIO {
 public:
  using TNotifyEvent = std::function<void(TPellanDotNetDataSet* sender)>;

  TPellanDotNetDataSet();
  explicit TPellanDotNetDataSet(std::shared_ptr<platform::HttpTransport> transport);
  ~TPellanDotNetDataSet() override;

  // The DataSet of the last answer taken in receive mode, owned by the proxy;
  // null before the first answer and from the start of each receive-mode call
  // until its answer arrives.
  tDNdataSet* Data() const { return data_.get(); }

  // 0 = receive (initial), 1 = send. A call in any other mode fails before
  // anything is sent.
  uint8_t Mode = 0;
  // Part of the component's published interface; the proxy never raises them.
  TNotifyEvent OnRequestGetInvocation;
  TNotifyEvent OnRequestUpdateInvocation;
  // The placeholder element that send mode fills, and the root element of the
  // diffgram it builds; unused in receive mode.
  std::string ParamName;

  // The held DataSet's table at a position (integer, from 0) or of a name
  // (text), as tDNdataSet::GetTable answers it. Throws cb::Exception when no
  // DataSet is held.
  tDNdataSetTable* GetTable(const Variant& index);
  // The number of tables of the held DataSet; 0 when none is held.
  int32_t GetTableCount() const;

 protected:
  void DoStartCall(const std::string& method_name) override;
  void DoAfterExecute(const std::string& method_name, soap::TMemoryStream& response) override;
  void DoBeforeExecute(const std::string& method_name, soap::TMemoryStream& request) override;
  // Decodes the answer from the DataSet's document when the after-hook loaded
  // the DataSet from these very bytes, so that the answer is parsed once.
  soap::SoapResult DecodeAnswer(const std::string& method_name,
                                const soap::TMemoryStream& response) override;

 private:
  void SpliceDiffGram(soap::TMemoryStream& request);

  // Shared only with the decoded result of the call that loaded it.
  std::shared_ptr<tDNdataSet> data_;
  // The bytes that data_ was loaded from in this call; null when it was not.
  std::string_view loaded_from_;
};

}  // namespace cb
