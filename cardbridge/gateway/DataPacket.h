// DataSnap XML data packets: the form in which a data provider hands its
// records to a terminal through IAppServer (root DATAPACKET, METADATA/FIELDS
// with one FIELD per column, ROWDATA with one ROW per record; a null value is
// an omitted attribute).
#pragma once

#include <string>
#include <vector>

#include "cardbridge/common/Variant.h"
#include "cardbridge/gateway/AdoLayout.h"

namespace cb {

struct PacketField {
  std::string name;
  AdoFieldType type = AdoFieldType::String;
  int size = 0;  // characters for text, 0 otherwise
  int precision = 0;
  int scale = 0;
  bool required = false;
};

// Writes the packet text (UTF-8, with the XML declaration). Each row holds one
// value per field, in field order. `metadata` false leaves FIELDS out (only
// the rows), as a provider answers a request for more records. A name or value
// that XML 1.0 cannot carry fails the packet with EXmlText "Field <name> holds
// ..., which XML cannot carry"; CR, LF and tabs go out as references.
std::string WriteDataPacket(const std::vector<PacketField>& fields,
                            const std::vector<std::vector<Variant>>& rows, bool metadata = true);

}  // namespace cb
