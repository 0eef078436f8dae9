/*
 * Parses ADO's XML persistence text with pugixml and turns each column declaration of its rowset
 * schema into an AdoColumn. Elements and attributes are matched by namespace URI and local name,
 * with prefixes resolved by walking the xmlns declarations up the tree, so any prefix the file
 * chooses works. Typing attributes are read from a nested datatype element first and from the
 * column element second, then mapped to a field type, size, precision, scale and nullability.
 * Columns come out sorted by their number attribute when every column carries a positive one, else
 * in document order.
 */
#include "cardbridge/gateway/AdoLayout.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <pugixml.hpp>

#include "cardbridge/common/Error.h"

namespace cb {
namespace {

// These URIs are compared whole against the URI that a prefix resolves to, never against the
// prefix text itself.
constexpr const char* kXdrNs = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
constexpr const char* kTypeNs = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
constexpr const char* kRowsetNs = "urn:schemas-microsoft-com:rowset";

// Strips the prefix: "s:Schema" gives "Schema", and a name without a colon comes back unchanged.
const char* LocalName(const char* qname) {
  const char* colon = std::strchr(qname, ':');
  return colon ? colon + 1 : qname;
}

// The namespace URI bound to a prefix at this node (declarations on ancestors count).
std::string NamespaceOf(pugi::xml_node node, std::string_view qname) {
  // For "dt:type" the declaration looked up is "xmlns:dt"; for an unprefixed name it is the
  // default "xmlns". An unbound prefix yields "", which matches none of the namespace constants.
  const size_t colon = qname.find(':');
  const std::string attr =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(qname.substr(0, colon));
  // The nearest declaration wins, because the walk starts at the node itself and stops at the
  // first one that binds the prefix.
  for (pugi::xml_node n = node; n; n = n.parent())
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  return {};
}

// Both tests must pass, so an element named "Schema" under some other URI is skipped.
bool Is(pugi::xml_node node, const char* ns, const char* local) {
  return std::strcmp(LocalName(node.name()), local) == 0 && NamespaceOf(node, node.name()) == ns;
}

// Finds an attribute by namespace URI and local name, whatever its prefix.
pugi::xml_attribute Attr(pugi::xml_node node, const char* ns, const char* local) {
  // Unprefixed attributes belong to no namespace and match only a null `ns`; prefixed ones need a
  // non-null `ns` and a matching local name and URI.
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string_view qname = a.name();
    const size_t colon = qname.find(':');
    if (colon == std::string_view::npos) {
      if (ns == nullptr && qname == local) return a;
      continue;
    }
    if (ns != nullptr && qname.substr(colon + 1) == local && NamespaceOf(node, qname) == ns)
      return a;
  }
  return {};
}

// A typing attribute given either on s:datatype or directly on s:AttributeType.
pugi::xml_attribute TypeAttr(pugi::xml_node attr_type, pugi::xml_node datatype, const char* ns,
                             const char* local) {
  // The datatype child takes precedence; when that node is null or lacks the attribute, the column
  // element itself is searched.
  if (datatype)
    if (pugi::xml_attribute a = Attr(datatype, ns, local)) return a;
  return Attr(attr_type, ns, local);
}

// The type comes mainly from dt:type, and rs:dbtype refines the text and money cases. Examples:
// "string" with dbtype "str" and fixed length gives FixedChar; "string" with no dbtype gives
// WideString; "i8" with dbtype "currency" gives Currency. An unknown dt falls back to WideString.
AdoFieldType MapType(std::string_view dt, std::string_view dbtype, bool fixed) {
  if (dt == "string" || dt.empty()) {
    if (dbtype == "str") return fixed ? AdoFieldType::FixedChar : AdoFieldType::String;
    return AdoFieldType::WideString;
  }
  if (dt == "i1" || dt == "i2") return AdoFieldType::SmallInt;
  if (dt == "ui1" || dt == "ui2") return AdoFieldType::Word;
  if (dt == "int" || dt == "i4" || dt == "ui4") return AdoFieldType::Integer;
  if (dt == "i8" || dt == "ui8")
    return dbtype == "currency" ? AdoFieldType::Currency : AdoFieldType::LargeInt;
  if (dt == "r4" || dt == "r8" || dt == "float") return AdoFieldType::Float;
  // Both "number" and the "fixed." forms (such as "fixed.14.4") are decimals; only a currency
  // dbtype turns them into Currency.
  if (dt == "number" || dt.starts_with("fixed.")) {
    if (dbtype == "currency") return AdoFieldType::Currency;
    return AdoFieldType::BCD;
  }
  if (dt == "boolean") return AdoFieldType::Boolean;
  if (dt == "dateTime" || dt == "dateTime.tz" || dt == "date" || dt == "time")
    return AdoFieldType::DateTime;
  if (dt == "uuid") return AdoFieldType::Guid;
  if (dt == "bin.hex" || dt == "bin.base64") return AdoFieldType::Bytes;
  return AdoFieldType::WideString;
}

// The attribute's leading decimal integer; 0 when it has none or when it
// does not fit an int.
int IntAttr(pugi::xml_attribute a) {
  // A missing attribute reads as "", which gives 0. Examples: "40" gives 40; "12abc" gives 12,
  // since parsing stops at the first non-digit; "abc", "+5" and "99999999999" (out of int range)
  // all give 0.
  const char* text = a.value();
  const char* end = text + std::strlen(text);
  int value = 0;
  if (std::from_chars(text, end, value).ec != std::errc()) return 0;
  return value;
}

}  // namespace

std::vector<AdoColumn> ReadAdoXmlLayout(std::string_view xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  // A failed parse carries pugixml's own description in the message.
  if (!parsed) throw Exception(std::string("Invalid recordset layout: ") + parsed.description());

  pugi::xml_node schema;
  // Only the root element's direct children are searched, and when several match, the last one
  // wins; the same holds for ElementType below.
  for (pugi::xml_node n : doc.document_element().children())
    if (Is(n, kXdrNs, "Schema")) schema = n;
  pugi::xml_node element_type;
  if (schema)
    for (pugi::xml_node n : schema.children())
      if (Is(n, kXdrNs, "ElementType")) element_type = n;
  if (!element_type) throw Exception("Invalid recordset layout: no rowset schema");

  struct Numbered {
    int number;
    AdoColumn column;
  };
  std::vector<Numbered> columns;
  for (pugi::xml_node at : element_type.children()) {
    if (!Is(at, kXdrNs, "AttributeType")) continue;
    pugi::xml_node datatype;
    for (pugi::xml_node n : at.children())
      if (Is(n, kXdrNs, "datatype")) datatype = n;
    AdoColumn c;
    // rs:name holds the real name when the schema's plain name attribute is an alias; otherwise
    // the unprefixed name attribute is used.
    const pugi::xml_attribute real_name = Attr(at, kRowsetNs, "name");
    c.name = real_name ? real_name.value() : at.attribute("name").value();
    if (c.name.empty()) throw Exception("Invalid recordset layout: a column without a name");
    const std::string_view dt = TypeAttr(at, datatype, kTypeNs, "type").value();
    const std::string_view dbtype = TypeAttr(at, datatype, kRowsetNs, "dbtype").value();
    // Only the exact text "true" marks a fixed length; any other value, or none, leaves the column
    // variable-length.
    const bool fixed =
        std::string_view(TypeAttr(at, datatype, kRowsetNs, "fixedlength").value()) == "true";
    c.type = MapType(dt, dbtype, fixed);
    // Only text and byte columns take maxLength as their size; when it is absent the size stays 0.
    if (c.type == AdoFieldType::String || c.type == AdoFieldType::FixedChar ||
        c.type == AdoFieldType::WideString || c.type == AdoFieldType::Bytes)
      c.size = IntAttr(TypeAttr(at, datatype, kTypeNs, "maxLength"));
    // A GUID is held as its 38-character braced text form, whatever the file says.
    if (c.type == AdoFieldType::Guid) c.size = 38;
    c.precision = IntAttr(TypeAttr(at, datatype, kRowsetNs, "precision"));
    c.scale = IntAttr(TypeAttr(at, datatype, kRowsetNs, "scale"));
    const std::string_view maybenull = TypeAttr(at, datatype, kRowsetNs, "maybenull").value();
    // A column is nullable unless maybenull is exactly "false", so an absent attribute keeps it
    // nullable.
    c.nullable = maybenull != "false";
    // A missing or unparsable rs:number becomes 0, which the check below treats as unnumbered.
    columns.push_back({IntAttr(Attr(at, kRowsetNs, "number")), std::move(c)});
  }
  // Column order is rs:number only when every column carries one: a mix of
  // numbered and unnumbered columns has no consistent order by number, so the
  // document's order stands then.
  const bool numbered =
      std::all_of(columns.begin(), columns.end(), [](const Numbered& c) { return c.number > 0; });
  // Example: numbers 3, 1, 2 are reordered to 1, 2, 3, but 1, 0, 2 keep document order. The stable
  // sort keeps document order among equal numbers.
  if (numbered)
    std::stable_sort(columns.begin(), columns.end(),
                     [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
  std::vector<AdoColumn> out;
  out.reserve(columns.size());
  for (Numbered& n : columns) out.push_back(std::move(n.column));
  return out;
}

}  // namespace cb
