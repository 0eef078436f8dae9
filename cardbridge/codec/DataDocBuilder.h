// Module DataDocBuilder: one .NET DataSet received in a SOAP answer. The answer's
// XML schema declares the DataSet's tables and columns, its diffgram carries the
// rows; LoadFromResponse reads both into tDNdataSetTable objects, one per table.
//
// The answer is walked by position: envelope, its first child (the body), that
// node's first child (the operation's response), that node's first child (the
// result). A result of exactly two child nodes, a "schema" and a "diffgram"
// (local names), whose DataSet declaration has msdata:IsDataSet="true", holds a
// DataSet; any other result (a plain true, false or integer answer) gives a
// document without tables and no error.
//
// Whitespace-only text between elements is not a node; comments and processing
// instructions are. Elements are recognised by local name, attributes by their
// qualified name as written ("diffgr:id").
//
// Received values are converted with invariant formats: "." as the decimal
// separator, dates read as "yyyy-mm-dd" from the first ten characters. The
// conversions depend on no process-wide setting and change none, so loads on
// several threads at once neither disturb each other nor the rest of the process.
//
// A document and its tables belong to the thread that loads and uses them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "cardbridge/codec/DataDocTables.h"
#include "cardbridge/common/Variant.h"

namespace cb {

namespace xml {
class NamespaceScope;
struct XmlFault;
}  // namespace xml

class tDNdataSet {
 public:
  tDNdataSet();
  ~tDNdataSet();
  tDNdataSet(const tDNdataSet&) = delete;
  tDNdataSet& operator=(const tDNdataSet&) = delete;

  // Reads a complete SOAP answer. Throws cb::Exception (or a subclass) with the
  // system's messages:
  //  - not well-formed XML: the reason, "\r\n", "Line: <n>", "\r\n" and the first
  //    40 characters of the offending line. Besides the parser's own faults this
  //    covers what it lets through (see XmlChecks.h): forbidden characters, raw or
  //    as references, undefined entities, invalid UTF-8, a second root, text
  //    outside the root, a document type declaration, repeated attributes and
  //    undeclared prefixes. Such faults come before every other failure;
  //  - a missing node on the walk (no body, no response, no result, a chain of
  //    first children without an "element", a DataSet or table declaration without
  //    children, a diffgram without a DataSet element or without rows):
  //    EListError "List index out of bounds (0)";
  //  - a missing "id" of the schema, "name" of a table or "type"/"name" of a
  //    column: "Could not convert variant of type (Null) into type (String)";
  //  - a table name that is not an identifier: "''%s'' is not a valid component
  //    name"; a repeated table or column name (letter case ignored): "A component
  //    named %s already exists"; an empty column name: "<table>: Field name missing";
  //  - a row element naming no column: "<table>: Field '%s' not found"; a row
  //    leaving a required column empty: "Field '%s' must have a value";
  //  - a row (any node under the DataSet element) naming no table: "Table '%s' not
  //    found": its values would otherwise be lost without a word.
  // A value that cannot be converted for its column leaves the column empty and
  // the load goes on. After a failure the document keeps what was read so far;
  // its tables are not to be used.
  void LoadFromResponse(std::string_view response);

  // Number of tables: 0 before a load and after a load that found no DataSet.
  int32_t GetTableCount() const;

  // The table at a position (an I4 argument; EListError outside 0 to
  // GetTableCount() - 1) or the first table whose name equals the text (any other
  // argument, compared exactly; nullptr when none has that name).
  tDNdataSetTable* GetTable(const Variant& index);

  // The first node named `name` (local name) on the chain of first children that
  // starts at `node` itself. Throws EListError(0) when the chain ends first;
  // returns an empty node only for an empty `node`.
  static pugi::xml_node FindFirstElement(pugi::xml_node node, std::string_view name);

  // A new, open, empty table for a table declaration of the schema, with the
  // columns DiffGramID (text, 30) and DiffGramStatus (UInt16) in front of the
  // declared ones. The table is owned by this document; the caller appends it to
  // Tables.
  tDNdataSetTable* CreateTableFromSchema(pugi::xml_node declaration);

  // Adds one record for a row element to the table and posts it (see
  // LoadFromResponse for the failures).
  void ReadRowFromNode(tDNdataSetTable& table, pugi::xml_node row);

  // Writes the DataSet back out as one XML text: an element named `root_name`
  // holding the schema (a copy of the received DataSet declaration) and a
  // diffgram of every current row with its change status, followed by the
  // received state of the rows changed or removed since. UTF-8, no declaration,
  // no whitespace between elements, CR LF at the end. See DataDocWriter.h for
  // the layout, the value texts and the failures. Completes or cancels a pending
  // edit on every table and moves the tables' current records; the received
  // document stays unchanged. Changes no process-wide setting.
  std::string BuildDiffGram(const std::string& root_name);

  // The parsed answer; SchemaElement and DiffGramNode point into it.
  const pugi::xml_document& Document() const { return doc_; }

  tDataStore Tables;
  std::string TargetNamespace;
  std::string DataSetName;
  // The DataSet's element declaration inside the schema.
  pugi::xml_node SchemaElement;
  // The result's "diffgram" element.
  pugi::xml_node DiffGramNode;

 private:
  void Reset();
  // The walk of a parsed answer. `unchecked` is left at the first row not yet
  // checked by the row readers (empty when all are).
  struct KnownSchema;
  void ReadDataSet(xml::NamespaceScope& rows_scope, pugi::xml_node& unchecked,
                   const KnownSchema& known);
  // A new, open, empty table with the columns of a table read before.
  tDNdataSetTable* CreateTableAsBefore(const std::string& name, const std::vector<FieldDef>& defs);
  // Position of the first table named exactly `name`; -1 when none is.
  int IndexOfTable(std::string_view name) const;

  // Copies the text into buffer_ for the parser, checking its characters on the
  // way (xml::CopyCheckingCharacters).
  std::optional<xml::XmlFault> TakeText(std::string_view text);

  // The text that doc_ was parsed from, in place; it lives as long as the document.
  std::unique_ptr<char[]> buffer_;
  size_t buffer_size_ = 0;
  size_t buffer_capacity_ = 0;
  pugi::xml_document doc_;
  std::vector<std::unique_ptr<tDNdataSetTable>> owned_;
};

}  // namespace cb
