/*
 * Builds a DataSnap XML data packet as text by appending to one string: a fixed header, a FIELDS
 * list derived from each PacketField, then one ROW element per record whose attributes are its
 * non-null values. Each name and value passes an XML-text check and attribute escaping before it
 * is appended. A field's type decides both its FIELD description and how its values are formatted.
 */
#include "cardbridge/gateway/DataPacket.h"

#include <cstdio>
#include <string_view>

#include "cardbridge/common/FloatText.h"
#include "cardbridge/common/XmlText.h"

namespace cb {
namespace {

// A text that XML cannot carry fails the packet, naming the field, rather than
// reaching the terminal as a document that is not well-formed.
void AppendEscaped(std::string& out, const std::string& text, const std::string& field) {
  // CheckXmlText runs only when IsXmlText rejects the text, and it raises the error that names the
  // field.
  if (!IsXmlText(text)) CheckXmlText(text, "Field " + field);
  out += XmlEscape(text, /*attribute=*/true);
}

void AppendField(std::string& out, const PacketField& f) {
  out += "<FIELD attrname=\"";
  AppendEscaped(out, f.name, f.name);
  out += "\" fieldtype=\"";
  std::string extra;
  switch (f.type) {
    case AdoFieldType::String:
      out += "string";
      extra = " WIDTH=\"" + std::to_string(f.size) + "\"";
      break;
    case AdoFieldType::FixedChar:
      out += "string";
      extra = " SUBTYPE=\"FixedChar\" WIDTH=\"" + std::to_string(f.size) + "\"";
      break;
    case AdoFieldType::WideString:
      out += "string.uni";
      // WIDTH counts bytes here, so 20 characters give WIDTH="40"; widening to 64 bits keeps a
      // large size from overflowing int.
      extra = " WIDTH=\"" + std::to_string(int64_t{f.size} * 2) + "\"";  // bytes
      break;
    case AdoFieldType::Guid:
      out += "string";
      extra = " SUBTYPE=\"Guid\" WIDTH=\"38\"";
      break;
    case AdoFieldType::SmallInt:
      out += "i2";
      break;
    case AdoFieldType::Word:
      out += "ui2";
      break;
    case AdoFieldType::Integer:
      out += "i4";
      break;
    case AdoFieldType::LargeInt:
      out += "i8";
      break;
    case AdoFieldType::Float:
      out += "r8";
      break;
    case AdoFieldType::Currency:
      out += "r8";
      extra = " SUBTYPE=\"Money\"";
      break;
    case AdoFieldType::BCD:
      out += "fixed";
      extra = " DECIMALS=\"" + std::to_string(f.scale) + "\" WIDTH=\"" +
              std::to_string(f.precision > 0 ? f.precision : 18) + "\"";
      break;
    case AdoFieldType::Boolean:
      out += "boolean";
      break;
    case AdoFieldType::DateTime:
      out += "dateTime";
      break;
    case AdoFieldType::Bytes:
      out += "bin.hex";
      extra = " SUBTYPE=\"Binary\"";
      break;
  }
  out += '"';
  out += extra;
  if (f.required) out += " required=\"true\"";
  out += "/>";
}

// An i8 value as the whole number it holds (a card number of 16 digits
// included), never in the 15-digit general form, which would cut its digits.
std::string LargeIntText(double value) {
  char buf[400];
  // "%.0f" prints every integer digit without an exponent; the buffer has room for any double.
  std::snprintf(buf, sizeof buf, "%.0f", value);
  // A negative value that rounds to zero prints "-0", so -0.3 would go out as "-0"; it is replaced
  // with "0".
  return std::string_view(buf) == "-0" ? "0" : buf;
}

std::string ValueText(const PacketField& f, const Variant& v) {
  switch (f.type) {
    case AdoFieldType::SmallInt:
    case AdoFieldType::Word:
    case AdoFieldType::Integer:
      return std::to_string(v.ToInt());
    case AdoFieldType::LargeInt:
      return LargeIntText(v.ToDouble());
    case AdoFieldType::Float:
    case AdoFieldType::Currency:
    case AdoFieldType::BCD:
      return FloatToStrGeneral(v.ToDouble());
    case AdoFieldType::Boolean:
      return v.ToBool() ? "TRUE" : "FALSE";
    case AdoFieldType::DateTime: {
      const DateParts p = DecodeDateTime(v.ToDate());
      char buf[40];
      // The format is four-digit year, two-digit month and day, 'T', then hh:mm:ss with three
      // milliseconds digits following directly: 9:05:03.007 ends in "T09:05:03007".
      std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d:%02d:%02d%03d", p.year, p.month, p.day,
                    p.hour, p.minute, p.second, p.millisecond);
      return buf;
    }
    default:
      // Text, GUID and byte fields take the variant's own string form.
      return v.ToString();
  }
}

}  // namespace

std::string WriteDataPacket(const std::vector<PacketField>& fields,
                            const std::vector<std::vector<Variant>>& rows, bool metadata) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  // METADATA and PARAMS are written even when FIELDS is left out.
  out += "<DATAPACKET Version=\"2.0\"><METADATA>";
  if (metadata) {
    out += "<FIELDS>";
    for (const PacketField& f : fields) AppendField(out, f);
    out += "</FIELDS>";
  }
  out += "<PARAMS/></METADATA><ROWDATA>";
  for (const std::vector<Variant>& row : rows) {
    out += "<ROW";
    // Both bounds hold: a short row leaves its trailing fields out (null), and values beyond the
    // field list are ignored.
    for (size_t i = 0; i < fields.size() && i < row.size(); ++i) {
      // Empty or null values are left out, which is how the packet marks null.
      if (row[i].IsEmptyOrNull()) continue;
      out += ' ';
      // The field name becomes the attribute name, so it passes the same check and escaping as the
      // value.
      AppendEscaped(out, fields[i].name, fields[i].name);
      out += "=\"";
      AppendEscaped(out, ValueText(fields[i], row[i]), fields[i].name);
      out += '"';
    }
    out += "/>";
  }
  out += "</ROWDATA></DATAPACKET>";
  return out;
}

}  // namespace cb
