#include "cardbridge/codec/DataDocWriter.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "cardbridge/codec/DataDocBuilder.h"
#include "cardbridge/codec/DomNodes.h"
#include "cardbridge/common/DateTime.h"
#include "cardbridge/common/Error.h"
#include "cardbridge/common/FloatText.h"
#include "cardbridge/common/Utf.h"
#include "cardbridge/common/XmlText.h"

namespace cb {
namespace {

constexpr const char* kXsNs = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kMsDataNs = "urn:schemas-microsoft-com:xml-msdata";
constexpr const char* kDiffGrNs = "urn:schemas-microsoft-com:xml-diffgram-v1";

// NameStartChar of XML 1.0 (fifth edition), the colon excluded.
bool IsNameStart(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// pugixml writes any name it is given; a name that XML does not allow would
// make the whole request malformed, so it is refused before anything is built.
void CheckElementName(const std::string& name) {
  if (!IsXmlElementName(name))
    throw Exception(Format("'%s' is not a valid XML element name", name.c_str()));
}

// The date part of a date-time, "yyyy-mm-dd".
std::string DateText(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

// The text of a field's (non-null) value, by its column kind. Money goes out as
// xs:decimal, which has no exponent and no infinities.
std::string ValueText(const tDNdataSetTable& table, const FieldDef& def, const Variant& value) {
  switch (def.kind) {
    case FieldKind::Money: {
      const double number = value.ToDouble();
      if (!std::isfinite(number))
        throw EConvertError(Format("Field %s of table %s holds %s, which is no decimal number",
                                   def.name.c_str(), table.Name().c_str(),
                                   FloatToStrGeneral(number).c_str()));
      return FloatToStrDecimal(number);
    }
    case FieldKind::Float:
      return FloatToStrGeneral(value.ToDouble(), '.');
    case FieldKind::DateTime:
      return DateText(value.ToDate());
    case FieldKind::Int32:
    case FieldKind::UInt16:
      return std::to_string(value.ToInt());
    case FieldKind::String:
    case FieldKind::Boolean:
      break;
  }
  return value.ToString();
}

const char* ChangeMark(int32_t status) {
  switch (status) {
    case kDiffGramModified:
      return "modified";
    case kDiffGramInserted:
      return "inserted";
    case kDiffGramDeleted:
      return "deleted";
    default:
      return nullptr;
  }
}

// The namespace bindings in scope at an element, nearest declaration first:
// prefix ("" for the default namespace) -> URI.
using Bindings = std::map<std::string, std::string, std::less<>>;

void CollectBindings(pugi::xml_node n, Bindings& out) {
  for (; n; n = n.parent()) {
    if (n.type() != pugi::node_element) continue;
    for (pugi::xml_attribute a : n.attributes()) {
      const std::string_view name = a.name();
      if (name == "xmlns")
        out.emplace("", a.value());
      else if (name.starts_with("xmlns:"))
        out.emplace(std::string(name.substr(6)), a.value());
    }
  }
}

// True when the subtree names the prefix: in an element or attribute name, or
// in an attribute value (a qualified name such as type="xs:int", or an XPath
// such as ".//mstns:Card").
bool MentionsPrefix(pugi::xml_node n, const std::string& prefix) {
  const std::string qualified = prefix + ":";
  if (std::string_view(n.name()).starts_with(qualified)) return true;
  for (pugi::xml_attribute a : n.attributes())
    if (std::string_view(a.name()).starts_with(qualified) ||
        std::string_view(a.value()).find(qualified) != std::string_view::npos)
      return true;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && MentionsPrefix(c, prefix)) return true;
  return false;
}

// A received element copied under `parent`. The copy re-declares the namespaces
// that were in scope for the element where it was received and that are not
// bound alike where it now stands, as .NET writes such elements: a row keeps its
// DataSet's namespace (or none) inside a request whose default namespace is the
// service's, a schema keeps the prefixes declared on its received xs:schema.
// Only prefixes that the copy names are declared; the default namespace always is.
void AppendReceivedCopy(pugi::xml_node parent, pugi::xml_node received) {
  pugi::xml_node copy = parent.append_copy(received);
  Bindings there;
  CollectBindings(received, there);
  there.emplace("", "");  // no declaration at all: no namespace
  Bindings here;
  CollectBindings(copy, here);  // the copy's own declarations and those above it
  for (const auto& [prefix, uri] : there) {
    const auto bound = here.find(prefix);
    if (bound != here.end() && bound->second == uri) continue;
    if (!prefix.empty() && !MentionsPrefix(received, prefix)) continue;
    copy.append_attribute(prefix.empty() ? "xmlns" : ("xmlns:" + prefix).c_str()) = uri.c_str();
  }
}

// Serialises a node without whitespace between elements. Every text and
// attribute value passes the one XML escaping, which refuses what XML cannot
// carry and writes CR as a reference, so that it survives the reader.
void WriteNode(std::string& out, pugi::xml_node n) {
  switch (n.type()) {
    case pugi::node_element: {
      out += '<';
      out += n.name();
      for (pugi::xml_attribute a : n.attributes()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        if (!IsXmlText(a.value()))
          CheckXmlText(a.value(), Format("Attribute %s of element %s", a.name(), n.name()));
        out += XmlEscape(a.value(), /*attribute=*/true);
        out += '"';
      }
      if (!n.first_child()) {
        out += "/>";
        return;
      }
      out += '>';
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) WriteNode(out, c);
      out += "</";
      out += n.name();
      out += '>';
      return;
    }
    case pugi::node_pcdata:
    case pugi::node_cdata:
      if (!IsXmlText(n.value()))
        CheckXmlText(n.value(), Format("The text of element %s", n.parent().name()));
      out += XmlEscape(n.value());
      return;
    case pugi::node_comment: {
      // A received comment goes out only when XML allows it as it stands.
      const std::string_view text = n.value();
      if (text.find("--") != std::string_view::npos || text.ends_with('-')) return;
      CheckXmlText(text, "A received comment");
      out.append("<!--").append(text).append("-->");
      return;
    }
    case pugi::node_pi: {
      const std::string_view value = n.value();
      if (value.find("?>") != std::string_view::npos) return;
      CheckXmlText(value, "A received processing instruction");
      out.append("<?").append(n.name());
      if (!value.empty()) out.append(" ").append(value);
      out += "?>";
      return;
    }
    default:
      return;
  }
}

}  // namespace

bool IsXmlElementName(std::string_view name) {
  size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    char32_t c;
    if (!NextUtf8CodePoint(name, i, c)) return false;
    if (first ? !IsNameStart(c) : !IsNameChar(c)) return false;
    first = false;
  }
  return !first;
}

pugi::xml_node WriteRowToNode(tDNdataSetTable& table, pugi::xml_node parent) {
  CheckElementName(table.Name());
  pugi::xml_node row = parent.append_child(table.Name().c_str());
  // The two columns as the table reads them: an empty identity is "", an empty
  // status 0 (unchanged).
  row.append_attribute("diffgr:id") = table.FieldByName("DiffGramID").AsString().c_str();
  row.append_attribute("msdata:rowOrder") = std::to_string(table.RecNo() - 1).c_str();
  const Variant status = table.FieldByName("DiffGramStatus").Value();
  if (const char* mark = ChangeMark(status.IsNull() ? 0 : status.ToInt()))
    row.append_attribute("diffgr:hasChanges") = mark;

  for (int f = 0; f < table.FieldCount(); ++f) {
    const FieldDef& def = table.FieldDefAt(f);
    if (SameTextAscii(def.name, "DiffGramID")) continue;
    const Variant value = table.FieldValue(f);
    if (value.IsEmptyOrNull()) continue;
    CheckElementName(def.name);
    const std::string text = ValueText(table, def, value);
    if (!IsXmlText(text))
      CheckXmlText(text, Format("Field %s of table %s", def.name.c_str(), table.Name().c_str()));
    row.append_child(def.name.c_str()).text().set(text.c_str());
  }
  return row;
}

void WriteTableRows(tDNdataSetTable& table, pugi::xml_node parent) {
  for (table.First(); !table.Eof(); table.Next()) WriteRowToNode(table, parent);
}

bool RowChangedSinceLoad(tDNdataSetTable& table, const std::string& id) {
  if (!table.FindKey({Variant(id)})) return true;
  return table.FieldByName("DiffGramStatus").Value().ToInt() != kDiffGramUnchanged;
}

std::string tDNdataSet::BuildDiffGram(const std::string& root_name) {
  // Without a received schema and diffgram there is nothing to write back; a
  // load that failed part-way leaves tables still loading, possibly with a half
  // read row pending, which must not go out as data.
  if (!SchemaElement || !DiffGramNode)
    throw Exception("No DataSet to write: the last answer held none");
  CheckElementName(root_name);
  CheckElementName(DataSetName);
  const pugi::xml_node received = dom::FirstNodeOrFail(DiffGramNode);
  const pugi::xml_node first_received_row = dom::FirstNodeOrFail(received);
  for (const tDNdataSetTable* t : Tables)
    if (t->Loading) throw Exception("No DataSet to write: the last answer was not read completely");

  pugi::xml_document out;
  pugi::xml_node root = out.append_child(root_name.c_str());

  pugi::xml_node schema = root.append_child("xs:schema");
  schema.append_attribute("id") = DataSetName.c_str();
  if (!TargetNamespace.empty()) {
    schema.append_attribute("targetNamespace") = TargetNamespace.c_str();
    schema.append_attribute("xmlns:mstns") = TargetNamespace.c_str();
  }
  schema.append_attribute("xmlns") = TargetNamespace.c_str();
  schema.append_attribute("xmlns:xs") = kXsNs;
  schema.append_attribute("xmlns:msdata") = kMsDataNs;
  schema.append_attribute("attributeFormDefault") = "qualified";
  schema.append_attribute("elementFormDefault") = "qualified";
  AppendReceivedCopy(schema, SchemaElement);

  pugi::xml_node diffgram = root.append_child("diffgr:diffgram");
  diffgram.append_attribute("xmlns:msdata") = kMsDataNs;
  diffgram.append_attribute("xmlns:diffgr") = kDiffGrNs;
  pugi::xml_node data = diffgram.append_child(DataSetName.c_str());
  data.append_attribute("xmlns") = TargetNamespace.c_str();
  for (tDNdataSetTable* t : Tables) WriteTableRows(*t, data);

  pugi::xml_node before;
  for (pugi::xml_node w = first_received_row; w; w = w.next_sibling()) {
    const std::string id = dom::AttrText(w, "diffgr:id");
    const std::string name(dom::LocalName(w));
    tDNdataSetTable* table = GetTable(Variant(name));
    // The reader refuses such rows, so only a DataSet without tables has them.
    if (!table) throw EDatabaseError(Format("Table '%s' not found", name.c_str()));
    if (!RowChangedSinceLoad(*table, id)) continue;
    if (!before) before = diffgram.append_child("diffgr:before");
    AppendReceivedCopy(before, w);
  }

  std::string text;
  WriteNode(text, root);
  text += "\r\n";
  return text;
}

}  // namespace cb
