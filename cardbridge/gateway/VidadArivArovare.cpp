/*
 * Sends each operation of the head office's SOAP service through the client held in rio_, giving
 * it the shared interface registration, the operation's name and its named parameters in the order
 * listed. The answer is read back as a boolean, an integer, an integer array, bytes or the
 * "schema" property, to suit the operation. The methods keep no state of their own, so calls on
 * one proxy depend only on how the client in rio_ is set up.
 */
#include "cardbridge/gateway/VidadArivArovare.h"

namespace cb::gateway {

// The host part is the one the head office's service description carries.
const char* const ServiceNamespace = "http://headoffice.local/WebServices/";
const char* const ServicePortName = "VidadArivArovareSoap";
const char* const ServiceServiceName = "VidadArivArovare";

const soap::SoapInterface& VidadArivArovareSoapInterface() {
  // Built on the first call, an initialisation that C++ makes safe across threads, and then shared
  // by every operation. "%operationName%" is appended as literal text; the client fills it in per
  // operation.
  static const soap::SoapInterface intf{ServiceNamespace,
                                        std::string(ServiceNamespace) + "%operationName%"};
  return intf;
}

namespace {

// Names a text parameter; numeric parameters such as fSaleAmt and iMode are written as brace pairs
// and keep their own type.
soap::SoapParam Text(const char* name, const std::string& value) {
  return {name, value};
}

}  // namespace

bool VidadArivArovareSoap::GetConnection(const std::string& sCardNo) {
  // The line test of TestVuvUzaCn passes an empty card number here.
  return rio_.Invoke(VidadArivArovareSoapInterface(), "GetConnection", {Text("sCardNo", sCardNo)})
      .AsBoolean();
}

GetCardInfoResult VidadArivArovareSoap::GetCardInfo(const std::string& sCardNo) {
  return {rio_.Invoke(VidadArivArovareSoapInterface(), "GetCardInfo", {Text("sCardNo", sCardNo)})
              .Property("schema")};
}

GetCardInfoResult VidadArivArovareSoap::GetNewCardInfo(const std::string& sCardNo,
                                                       const std::string& sPassWord) {
  return {rio_.Invoke(VidadArivArovareSoapInterface(), "GetNewCardInfo",
                      {Text("sCardNo", sCardNo), Text("sPassWord", sPassWord)})
              .Property("schema")};
}

GetCardInfoResult VidadArivArovareSoap::GetVipInfo(const std::string& sCardNo) {
  return {rio_.Invoke(VidadArivArovareSoapInterface(), "GetVipInfo", {Text("sCardNo", sCardNo)})
              .Property("schema")};
}

ArrayOfInt VidadArivArovareSoap::WriteCardSale(const std::string& sCardNo, double fSaleAmt,
                                               const std::string& Oper, const std::string& Branch,
                                               const std::string& other) {
  // The five parameters go out in this order, the amount as a double and the others as text.
  return rio_
      .Invoke(VidadArivArovareSoapInterface(), "WriteCardSale",
              {Text("sCardNo", sCardNo),
               {"fSaleAmt", fSaleAmt},
               Text("Oper", Oper),
               Text("Branch", Branch),
               Text("other", other)})
      .AsIntegerArray();
}

int32_t VidadArivArovareSoap::ExecRemoteSQL(const std::string& SQL, const std::string& Branch,
                                            const std::string& PW) {
  return rio_
      .Invoke(VidadArivArovareSoapInterface(), "ExecRemoteSQL",
              {Text("SQL", SQL), Text("Branch", Branch), Text("PW", PW)})
      .AsInteger();
}

GetCardDataSetResult VidadArivArovareSoap::GetCardDataSet() {
  // The answer is not read and an empty result comes back, but a failure raised by Invoke still
  // reaches the caller.
  rio_.Invoke(VidadArivArovareSoapInterface(), "GetCardDataSet", {});
  return {};
}

std::vector<uint8_t> VidadArivArovareSoap::GetBusinessInfo() {
  return rio_.Invoke(VidadArivArovareSoapInterface(), "GetBusinessInfo", {}).AsBytes();
}

bool VidadArivArovareSoap::ChangeCardStatus(const std::string& sRemoteSql,
                                            const std::string& sCardNo, int32_t iMode,
                                            const std::string& sOperNo) {
  return rio_
      .Invoke(VidadArivArovareSoapInterface(), "ChangeCardStatus",
              {Text("sRemoteSql", sRemoteSql),
               Text("sCardNo", sCardNo),
               {"iMode", iMode},
               Text("sOperNo", sOperNo)})
      .AsBoolean();
}

}  // namespace cb::gateway
