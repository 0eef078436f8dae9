// SOAP 1.1 answers as an ASMX web service writes them: DataSet results (inline
// schema followed by a diffgram), plain values, faults, and the WSDL of the
// head office's service VidadArivArovare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace headoffice {

// The namespace of the head office's service and of its messages unless the
// simulator is told another. Every function below that writes the service's
// own elements takes the namespace `ns` to write them in.
inline constexpr std::string_view kServiceNamespace = "http://headoffice.local/WebServices/";

// What an operation returns, which decides its WSDL types and its answer.
enum class ResultKind { Boolean, Int, IntArray, Bytes, DataSet };

struct OperationInfo {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> params;  // name, xs type
  ResultKind result;
};

// The nine operations of VidadArivArovareSoap, in the binding's order.
const std::vector<OperationInfo>& Operations();
const OperationInfo* FindOperation(std::string_view name);
// The soapAction of an operation: the namespace followed by its name.
std::string SoapActionOf(std::string_view ns, std::string_view operation);

// One table of a DataSet answer. `xs_type` is the schema type of each column
// ("xs:string", "xs:int", ...); a row value that is empty std::optional is a
// NULL and is left out of the row.
struct DataTable {
  std::string name;
  std::vector<std::pair<std::string, std::string>> columns;  // name, xs type
  std::vector<std::vector<std::optional<std::string>>> rows;
};

// The whole answer of `operation` whose result is a DataSet "NewDataSet" with
// these tables. A DataSet without rows gets a diffgram without data element.
std::string DataSetAnswer(std::string_view ns, std::string_view operation,
                          const std::vector<DataTable>& tables);
// The whole answer of `operation` whose result is a plain value, written as is.
std::string ValueAnswer(std::string_view ns, std::string_view operation,
                        std::string_view value_text);
// The whole answer of `operation` whose result is an ArrayOfInt: one <int>
// element per value.
std::string IntArrayAnswer(std::string_view ns, std::string_view operation,
                           const std::vector<int32_t>& values);
// The whole answer of `operation` whose result is a byte array, written as
// base64 text.
std::string BytesAnswer(std::string_view ns, std::string_view operation, std::string_view bytes);
// A SOAP fault envelope (sent with HTTP status 500).
std::string FaultAnswer(std::string_view fault_code, std::string_view fault_string);

// The service description, its targetNamespace `ns`; the soap:address of port
// VidadArivArovareSoap is `endpoint`. Without the port when `with_port` is
// false.
std::string ServiceDescription(std::string_view ns, std::string_view endpoint, bool with_port);

}  // namespace headoffice
