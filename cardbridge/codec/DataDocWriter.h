// Module DataDocWriter: writes the tables of a held tDNdataSet back out as a
// .NET DataSet in diffgram form (tDNdataSet::BuildDiffGram), for splicing into
// an outgoing SOAP request. The document, with no whitespace between elements:
//
//   <root>
//     <xs:schema id=DataSetName targetNamespace=T xmlns:mstns=T xmlns=T
//                xmlns:xs=... xmlns:msdata=... attributeFormDefault="qualified"
//                elementFormDefault="qualified">
//       copy of the received DataSet declaration (SchemaElement)
//     </xs:schema>
//     <diffgr:diffgram xmlns:msdata=... xmlns:diffgr=...>
//       <DataSetName xmlns=T>
//         rows of the first table, then of the next, each table in index order:
//         <Table diffgr:id=DiffGramID msdata:rowOrder=position-in-table
//                [diffgr:hasChanges="modified"|"inserted"|"deleted"]>
//           one element per non-null field except DiffGramID, in field order
//       </DataSetName>
//       [<diffgr:before> copies of the received rows that changed or vanished,
//        in received order </diffgr:before>]
//     </diffgr:diffgram>
//   </root>
//
// A DataSet without a target namespace (T empty) leaves out "targetNamespace"
// and "xmlns:mstns": a prefix cannot be bound to the empty namespace, and a
// schema's target namespace cannot be empty. Its xmlns="" declarations stay:
// they take the schema and the rows out of the request's default namespace.
//
// Copies of received elements (the DataSet declaration, the before-section's
// rows) re-declare the namespaces that were in scope for them where they were
// received and are not bound alike where they stand now: a row keeps its
// DataSet's namespace (xmlns="" for none) inside a request of another default
// namespace, a schema keeps e.g. msprop declared on its received xs:schema.
//
// Value texts, independent of every process-wide setting: money as xs:decimal,
// the nearest value with at most 15 significant digits in plain digits with "."
// ("12.5", "100", "0.00001", "1000000000000000"), dates as "yyyy-mm-dd" without
// the time of day, integers in decimal, text unchanged. Texts and attribute
// values are escaped; CR goes out as "&#xD;", so that it reads back as CR.
//
// Failures (cb::Exception or a subclass; nothing is caught, nothing is written):
//  - a text that XML 1.0 cannot carry (a control character other than tab, LF
//    and CR, U+FFFE, U+FFFF, bytes that are not UTF-8): EXmlText "Field %s of
//    table %s holds the control character U+0001, which XML cannot carry";
//  - a money value that is NaN or infinite: "Field %s of table %s holds INF,
//    which is no decimal number";
//  - no DataSet held: the answer carried none (no schema and diffgram), or its
//    reading failed part-way, so its tables hold an unfinished load;
//  - a root name, DataSetName, table name or field name that is not an XML name
//    without a prefix: "'%s' is not a valid XML element name";
//  - a received diffgram without the DataSet element or without rows:
//    EListError "List index out of bounds (0)";
//  - a received row without "diffgr:id": "Could not convert variant of type
//    (Null) into type (String)"; a received row naming no table: "Table '%s' not
//    found".
// A table row whose DiffGramID is empty goes out with diffgr:id="", one whose
// DiffGramStatus is empty as unchanged.
//
// The tables belong to the thread that builds; nothing is locked.
#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "cardbridge/codec/DataDocTables.h"

namespace cb {

// True for an XML name without a prefix (an NCName): a letter, "_" or another
// name-start character, then name characters; UTF-8. False for an empty text.
bool IsXmlElementName(std::string_view name);

// Appends a row element for every record of the table to `parent`, in index
// order (ascending DiffGramID as text). A pending edit or insert is first
// posted through the table's own Post when it holds changes, cancelled
// otherwise. Leaves the last record current.
void WriteTableRows(tDNdataSetTable& table, pugi::xml_node parent);

// Appends the row element of the table's current record to `parent` and
// returns it.
pugi::xml_node WriteRowToNode(tDNdataSetTable& table, pugi::xml_node parent);

// True when the received row with this identity has changed since it was read:
// its record has a status other than 0, or no record has that DiffGramID any
// more. A record found becomes the current one.
bool RowChangedSinceLoad(tDNdataSetTable& table, const std::string& id);

}  // namespace cb
