#include "cardbridge/codec/DataDocWriter.h"

#include <cstdio>

#include "cardbridge/codec/DataDocBuilder.h"
#include "cardbridge/codec/DomNodes.h"
#include "cardbridge/common/DateTime.h"
#include "cardbridge/common/Error.h"
#include "cardbridge/common/FloatText.h"
#include "cardbridge/common/Utf.h"

namespace cb {
namespace {

constexpr const char* kXsNs = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kMsDataNs = "urn:schemas-microsoft-com:xml-msdata";
constexpr const char* kDiffGrNs = "urn:schemas-microsoft-com:xml-diffgram-v1";

// Decodes one UTF-8 character at `i` and advances past it; false for a
// malformed, overlong or surrogate sequence.
bool NextCodePoint(std::string_view s, size_t& i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t cp;
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07;
  } else {
    return false;
  }
  if (i + len > s.size()) return false;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  out = cp;
  i += len;
  return true;
}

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

// The text of a field's (non-null) value, by its column kind.
std::string ValueText(const FieldDef& def, const Variant& value) {
  switch (def.kind) {
    case FieldKind::Money:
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

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
};

}  // namespace

bool IsXmlElementName(std::string_view name) {
  size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    char32_t c;
    if (!NextCodePoint(name, i, c)) return false;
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
    row.append_child(def.name.c_str()).text().set(ValueText(def, value).c_str());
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
  schema.append_copy(SchemaElement);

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
    before.append_copy(w);
  }

  StringWriter writer;
  out.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  writer.text += "\r\n";
  return std::move(writer.text);
}

}  // namespace cb
