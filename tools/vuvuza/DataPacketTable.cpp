/*
 * Turns a DataSnap XML data packet into a PacketTable and prints that table as aligned text.
 * ParseDataPacket takes the column names and field types from METADATA/FIELDS, then reads each
 * ROWDATA row's attribute for every column, passing the value through ReadableValue and leaving a
 * missing attribute as nullopt. FormatTable sizes each column with DisplayWidth over its header
 * and all its values, then pads every cell to that width with Pad.
 */
#include "tools/vuvuza/DataPacketTable.h"

#include <algorithm>
#include <pugixml.hpp>

#include "cardbridge/common/Error.h"

namespace vuvuza {

namespace {

// Width on a terminal, counting code points (wide CJK glyphs count twice).
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the sequence length, and continuation bytes are stepped over
    // unchecked; 3- and 4-byte sequences take two columns. "苹果" is six bytes, two 3-byte
    // sequences, so width 4; "abc" is 3.
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    width += len >= 3 ? 2 : 1;
    i += len;
  }
  return width;
}

std::string Pad(const std::string& text, size_t width) {
  // The std::min keeps the unsigned subtraction from wrapping when the text is already as wide as
  // or wider than width; then no padding is added.
  return text + std::string(width - std::min(width, DisplayWidth(text)), ' ');
}

// A packet's date, time or date-time value ("20270630", "14:03:07045",
// "20270630T14:03:07045") as a reader writes it: 2027-06-30 14:03:07, with
// the milliseconds only when there are some. Other values stay as they are.
std::string ReadableValue(const std::string& type, const std::string& value) {
  auto isDigits = [&](size_t from, size_t n) {
    if (from + n > value.size()) return false;
    return std::all_of(value.begin() + static_cast<std::ptrdiff_t>(from),
                       value.begin() + static_cast<std::ptrdiff_t>(from + n),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  auto date = [&](size_t at) {
    return value.substr(at, 4) + "-" + value.substr(at + 4, 2) + "-" + value.substr(at + 6, 2);
  };
  auto time = [&](size_t at) {
    std::string text = value.substr(at, 8);
    const std::string ms = value.substr(at + 8);
    // Digits past the seconds are kept only when one of them is not zero: "14:03:07045" gives
    // "14:03:07.045", "14:03:07000" gives "14:03:07".
    if (!ms.empty() && ms.find_first_not_of('0') != std::string::npos) text += "." + ms;
    return text;
  };
  auto isTime = [&](size_t at) {
    // Accepts HH:MM:SS followed by nothing or only digits. The size check before value[at + 2] and
    // value[at + 5] keeps both indexes inside the string.
    return isDigits(at, 2) && value.size() > at + 5 && value[at + 2] == ':' &&
           isDigits(at + 3, 2) && value[at + 5] == ':' && isDigits(at + 6, 2) &&
           (value.size() == at + 8 || isDigits(at + 8, value.size() - at - 8));
  };
  // The size test guards value[8]; the date part must be exactly eight digits, then 'T', with the
  // time starting at index 9.
  if ((type == "dateTime" || type == "SQLdateTime") && value.size() > 9 && isDigits(0, 8) &&
      value[8] == 'T' && isTime(9))
    return date(0) + " " + time(9);
  if (type == "date" && value.size() == 8 && isDigits(0, 8)) return date(0);
  if (type == "time" && isTime(0)) return time(0);
  return value;
}

}  // namespace

PacketTable ParseDataPacket(const std::string& xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed)
    throw cb::Exception(cb::Format("The data packet is not XML: %s at offset %ld",
                                   parsed.description(), static_cast<long>(parsed.offset)));
  const pugi::xml_node packet = doc.child("DATAPACKET");
  if (!packet) throw cb::Exception("The answer holds no DATAPACKET");

  PacketTable table;
  std::vector<std::string> types;
  // A packet without METADATA or FIELDS yields null nodes whose children are empty, so the table
  // gets no columns and every row becomes an empty vector.
  for (pugi::xml_node field : packet.child("METADATA").child("FIELDS").children("FIELD")) {
    table.columns.push_back(field.attribute("attrname").value());
    types.push_back(field.attribute("fieldtype").value());
  }
  // Values are looked up by the METADATA names, in that order; a row attribute not named there is
  // dropped.
  for (pugi::xml_node row : packet.child("ROWDATA").children("ROW")) {
    std::vector<std::optional<std::string>> values;
    for (size_t i = 0; i < table.columns.size(); ++i) {
      const pugi::xml_attribute value = row.attribute(table.columns[i].c_str());
      values.push_back(value ? std::optional<std::string>(ReadableValue(types[i], value.value()))
                             : std::nullopt);
    }
    table.rows.push_back(std::move(values));
  }
  return table;
}

std::string FormatTable(const PacketTable& table) {
  std::vector<size_t> widths;
  for (const std::string& column : table.columns) widths.push_back(DisplayWidth(column));
  auto shown = [](const std::optional<std::string>& v) { return v ? *v : std::string("(null)"); };
  for (const auto& row : table.rows)
    for (size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], DisplayWidth(shown(row[i])));

  auto line = [&](auto cell) {
    std::string text;
    for (size_t i = 0; i < widths.size(); ++i) {
      if (i) text += " | ";
      text += Pad(cell(i), widths[i]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + "\n";
  };
  std::string out = line([&](size_t i) { return table.columns[i]; });
  std::string rule;
  // "-+-" is as wide as the " | " separator, so the rule lines up with the cells.
  for (size_t i = 0; i < widths.size(); ++i) rule += (i ? "-+-" : "") + std::string(widths[i], '-');
  out += rule + "\n";
  for (const auto& row : table.rows) out += line([&](size_t i) { return shown(row[i]); });
  return out;
}

}  // namespace vuvuza
