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
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    width += len >= 3 ? 2 : 1;
    i += len;
  }
  return width;
}

std::string Pad(const std::string& text, size_t width) {
  return text + std::string(width - std::min(width, DisplayWidth(text)), ' ');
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
  for (pugi::xml_node field : packet.child("METADATA").child("FIELDS").children("FIELD"))
    table.columns.push_back(field.attribute("attrname").value());
  for (pugi::xml_node row : packet.child("ROWDATA").children("ROW")) {
    std::vector<std::optional<std::string>> values;
    for (const std::string& column : table.columns) {
      const pugi::xml_attribute value = row.attribute(column.c_str());
      values.push_back(value ? std::optional<std::string>(value.value()) : std::nullopt);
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
  for (size_t i = 0; i < widths.size(); ++i) rule += (i ? "-+-" : "") + std::string(widths[i], '-');
  out += rule + "\n";
  for (const auto& row : table.rows) out += line([&](size_t i) { return shown(row[i]); });
  return out;
}

}  // namespace vuvuza
