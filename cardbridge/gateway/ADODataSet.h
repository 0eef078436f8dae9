// TADODataSet: a data set opened from a persisted recordset file, in the
// manner of an ADO data set whose command type is "file". The file (ADO's XML
// persistence format) gives the columns; records appended and posted stay in
// memory and are never written back to the file or to a database.
//
// Not thread-safe: a data set belongs to the object that owns it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cardbridge/codec/ClientDataSet.h"
#include "cardbridge/gateway/AdoLayout.h"
#include "cardbridge/gateway/DataPacket.h"
#include "platform/Database.h"

namespace cb::gateway {

class TADODataSet : public TClientDataSet {
 public:
  // `name` is the component name (an identifier; see TClientDataSet::SetName).
  explicit TADODataSet(const std::string& name);

  // The database connection that the data set names. Not owned; may be null.
  // Reading a recordset file does not need it.
  platform::DbConnection* Connection = nullptr;
  // The path of the recordset file.
  std::string CommandText;
  int CommandTimeout = 10;  // seconds

  // Declares a field. Without declared fields the data set's fields are the
  // columns of the file, in column order; with them, they are exactly the
  // declared fields, in declaration order, each of which the file must have
  // (the name compared without regard to letter case). Only while closed.
  void DeclareField(const AdoColumn& field);

  // Reads the file named by CommandText afresh (through the platform's file
  // port) and opens the data set empty with its fields; does nothing when open.
  // Throws cb::Exception (the data set stays closed):
  //  - "<name>: Cannot open the recordset file \"<path>\"" when it cannot be read;
  //  - "<name>: " + the layout reader's message when it holds no layout;
  //  - EDatabaseError "<name>: Field '<field>' not found" for a declared field
  //    that the file lacks.
  // Rows persisted in the file are not loaded: the files hold layouts only.
  void Open();

  // The layout of each field of the open data set, in field order, for the
  // data packets of a provider. Empty while closed.
  std::vector<PacketField> PacketFields() const;

 private:
  std::vector<AdoColumn> declared_;
  std::vector<AdoColumn> columns_;  // of the open data set, one per field
  // The layout and the number of declared fields of the last opening that
  // made its fields, and those fields: an opening from the same layout with
  // the same declared fields makes the same.
  std::shared_ptr<const std::vector<AdoColumn>> opened_layout_;
  size_t opened_declared_ = 0;
  std::vector<FieldDef> opened_defs_;
};

}  // namespace cb::gateway
