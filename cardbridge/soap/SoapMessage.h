// SOAP 1.1 document/literal messages: the request envelope of one operation and
// the decoding of its answer (result element or fault).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cardbridge/common/Error.h"

namespace pugi {
class xml_document;
}

namespace cb::soap {

// One parameter of an operation: its element name and its typed value. Text
// is UTF-8.
struct SoapParam {
  std::string name;
  std::variant<std::string, double, int32_t> value;
};

// A SOAP fault of the service; the message is the fault's faultstring.
class ESoapFault : public Exception {
 public:
  ESoapFault(std::string fault_code, std::string fault_string)
      : Exception(fault_string), fault_code_(std::move(fault_code)) {}
  const std::string& FaultCode() const { return fault_code_; }

 private:
  std::string fault_code_;
};

// The whole request text: an XML declaration, then an Envelope whose Body holds
// the operation's element in namespace `ns` with one child per parameter, in
// the given order. An empty text parameter is written "<name/>". Throws
// cb::Exception when a text holds a character that XML 1.0 cannot carry.
std::string BuildRequestEnvelope(std::string_view ns, std::string_view operation,
                                 const std::vector<SoapParam>& params);

// The result element of an answer (Body / <Op>Response / <Op>Result), kept
// together with the parsed answer. Copies share the parsed answer.
class SoapResult {
 public:
  // Parses an answer of `operation`. Throws ESoapFault when the body holds a
  // fault, cb::Exception when the text is not a SOAP envelope.
  static SoapResult Parse(std::string_view response, const std::string& operation);
  // The same from an answer parsed already, well-formed, with at least the
  // options that Parse uses (kParseOptions; comments, processing instructions
  // and embedded text may be kept too: they read the same). The result keeps
  // `doc` alive.
  static SoapResult FromDocument(std::shared_ptr<const pugi::xml_document> doc,
                                 const std::string& operation);
  // The parser options of Parse: a value of white space only is kept, as
  // the DataSet reader keeps it.
  static const unsigned kParseOptions;

  // False when the response element has no result element (a nil result).
  bool HasValue() const;
  // The result element's text content ("" when it has none).
  std::string Text() const;

  // Typed readings of the result; each throws EConvertError naming the
  // operation when the result is absent or not of that type.
  bool AsBoolean() const;                       // "true"/"false"/"1"/"0"
  int32_t AsInteger() const;                    // xs:int
  std::vector<int32_t> AsIntegerArray() const;  // one xs:int child per item
  std::vector<uint8_t> AsBytes() const;         // xs:base64Binary
  // Object results: the text of the result's child element of that local name
  // ("" when it is absent).
  std::string Property(std::string_view name) const;

 private:
  struct Parsed;
  std::shared_ptr<const Parsed> parsed_;
};

}  // namespace cb::soap
