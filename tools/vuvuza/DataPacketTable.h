// A DataSnap XML data packet read just far enough to print it: the field names
// of its METADATA and the values of its ROWDATA rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vuvuza {

struct PacketTable {
  std::vector<std::string> columns;
  // One entry per column; nothing where the row omits the field (NULL).
  std::vector<std::vector<std::optional<std::string>>> rows;
};

// Reads the packet text; date, time and date-time values come out readable
// ("2027-06-30 14:03:07"). Throws cb::Exception when it is not XML or has no
// DATAPACKET element.
PacketTable ParseDataPacket(const std::string& xml);

// The table as text: a header line, a rule, one line per row; columns
// separated by " | " and padded to their widest value; NULL shown as "(null)".
std::string FormatTable(const PacketTable& table);

}  // namespace vuvuza
