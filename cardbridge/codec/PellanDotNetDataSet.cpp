#include "cardbridge/codec/PellanDotNetDataSet.h"

#include "cardbridge/codec/DataDocWriter.h"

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

void TPellanDotNetDataSet::DoStartCall(const std::string& method_name) {
  // Freed before the description is loaded, so that a call failing at any
  // point (an unreachable head office included) leaves no DataSet held.
  // unique_ptr::reset clears the reference before it frees the object, so
  // nothing can reach a half-destroyed DataSet.
  loaded_from_ = {};
  if (Mode == 0) data_.reset();
  THTTPRIO::DoStartCall(method_name);
}

void TPellanDotNetDataSet::DoBeforeExecute(const std::string& method_name,
                                           soap::TMemoryStream& request) {
  switch (Mode) {
    case 0:
      data_.reset();  // freed at the call's start already; nothing is held here
      break;
    case 1:
      SpliceDiffGram(request);
      break;
    default:
      throw Exception(Format("Unknown SOAP proxy mode %u", static_cast<unsigned>(Mode)));
  }
  THTTPRIO::DoBeforeExecute(method_name, request);
}

void TPellanDotNetDataSet::SpliceDiffGram(soap::TMemoryStream& request) {
  // Without these the diffgram could not be built, or would be spliced in as a
  // malformed element: refuse before anything is sent.
  if (!data_)
    throw Exception(
        "The SOAP proxy holds no DataSet to send: send mode needs the answer of an earlier call");
  if (ParamName.empty())
    throw Exception("The SOAP proxy's ParamName is empty: send mode needs the placeholder's name");
  if (!IsXmlElementName(ParamName))
    throw Exception(Format("The SOAP proxy's ParamName '%s' is not a valid XML element name",
                           ParamName.c_str()));

  const std::string diffgram = data_->BuildDiffGram(ParamName);
  const std::string placeholder = "<" + ParamName + "/>";
  const std::string_view old_text = request.Bytes();
  std::string new_text;
  new_text.reserve(old_text.size() + diffgram.size());
  size_t from = 0;
  for (size_t at = old_text.find(placeholder); at != std::string_view::npos;
       at = old_text.find(placeholder, from)) {
    new_text.append(old_text, from, at - from).append(diffgram);
    from = at + placeholder.size();
  }
  new_text.append(old_text, from, std::string_view::npos);

  // The client sends the stream from position 0 to its size: it must hold
  // exactly the new text.
  request.Clear();
  request.Write(new_text);
  request.SetPosition(0);
}

void TPellanDotNetDataSet::DoAfterExecute(const std::string& method_name,
                                          soap::TMemoryStream& response) {
  if (Mode == 0) {
    // Held at once, so that a load that fails leaves what it read in Data.
    loaded_from_ = {};
    data_ = std::make_shared<tDNdataSet>();
    data_->LoadFromResponse(response.Bytes());
    loaded_from_ = response.Bytes();
  }
  THTTPRIO::DoAfterExecute(method_name, response);
}

soap::SoapResult TPellanDotNetDataSet::DecodeAnswer(const std::string& method_name,
                                                    const soap::TMemoryStream& response) {
  const std::string_view bytes = response.Bytes();
  if (Mode == 0 && data_ && loaded_from_.data() == bytes.data() &&
      loaded_from_.size() == bytes.size() && bytes.data() != nullptr) {
    // The reader's document holds the same answer, well-formed, parsed with
    // the options of the client's own parse and more.
    return soap::SoapResult::FromDocument(
        std::shared_ptr<const pugi::xml_document>(data_, &data_->Document()), method_name);
  }
  return THTTPRIO::DecodeAnswer(method_name, response);
}

}  // namespace cb
