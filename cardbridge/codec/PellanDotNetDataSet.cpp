#include "cardbridge/codec/PellanDotNetDataSet.h"

namespace cb {

TPellanDotNetDataSet::TPellanDotNetDataSet() = default;

TPellanDotNetDataSet::TPellanDotNetDataSet(std::shared_ptr<platform::HttpTransport> transport)
    : THTTPRIO(std::move(transport)) {}

TPellanDotNetDataSet::~TPellanDotNetDataSet() = default;

tDNdataSetTable* TPellanDotNetDataSet::GetTable(const Variant& index) {
  // Callers only ask after a call that returned normally; anything else is a
  // misuse, reported plainly rather than answered with a null table.
  if (!data_) throw Exception("The SOAP proxy holds no DataSet: no answer has arrived");
  return data_->GetTable(index);
}

int32_t TPellanDotNetDataSet::GetTableCount() const {
  return data_ ? data_->GetTableCount() : 0;
}

void TPellanDotNetDataSet::DoBeforeExecute(const std::string& method_name,
                                           soap::TMemoryStream& request) {
  switch (Mode) {
    case 0:
      // unique_ptr::reset clears the reference before it frees the object, so
      // nothing can reach a half-destroyed DataSet.
      data_.reset();
      break;
    case 1:
      throw Exception("The SOAP proxy's send mode is not available");
    default:
      throw Exception(Format("Unknown SOAP proxy mode %u", static_cast<unsigned>(Mode)));
  }
  THTTPRIO::DoBeforeExecute(method_name, request);
}

void TPellanDotNetDataSet::DoAfterExecute(const std::string& method_name,
                                          soap::TMemoryStream& response) {
  if (Mode == 0) {
    // Held at once, so that a load that fails leaves what it read in Data.
    data_ = std::make_unique<tDNdataSet>();
    data_->LoadFromResponse(response.Bytes());
  }
  THTTPRIO::DoAfterExecute(method_name, response);
}

}  // namespace cb
