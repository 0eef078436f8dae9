/*
 * Answers IAppServer provider calls for one TADODataSet. GetRecords opens the data set when
 * needed, walks it from its current record with First, Eof, Next and FieldValue, and wraps the
 * rows with WriteDataPacket. ApplyUpdates parses a delta packet with pugixml and turns each change
 * row into an error record. The data set's cursor is state shared between GetRecords calls:
 * without reset or metadata, a call continues where the last one stopped.
 */
#include "cardbridge/gateway/DataSetProvider.h"

#include <cstdlib>
#include <pugixml.hpp>
#include <vector>

#include "cardbridge/common/Error.h"
#include "cardbridge/gateway/DataPacket.h"

namespace cb::gateway {
namespace {

// Change flags of a delta row: deleted, inserted, modified. A row flagged 1
// alone is the original image that a modified row follows.
constexpr int kChangeFlags = 2 | 4 | 8;

}  // namespace

TDataSetProvider::TDataSetProvider(std::string name, TADODataSet& data_set)
    : name_(std::move(name)), data_set_(data_set) {}

void TDataSetProvider::CheckCommandText(const std::string& command_text) const {
  if (!command_text.empty()) throw Exception("CommandText changes are not allowed");
}

Variant TDataSetProvider::GetRecords(int32_t count, int32_t& recs_out, int32_t options,
                                     const std::string& command_text) {
  // Set before anything can throw, so the count is 0 on every error path.
  recs_out = 0;
  CheckCommandText(command_text);
  const bool reset = (options & ResetOption) != 0;
  // A reset with a count of 0 returns before the data set is opened.
  if (reset && count == 0) return Variant();
  // A data set that the provider opens stays open: closing it again could
  // drop a record that a read call has posted into it meanwhile.
  data_set_.Open();
  // Example: a count of 0 forces metadata, and the loop adds no rows because 0 < 0 is false.
  const bool metadata = count == 0 || (options & MetaDataOption) != 0;
  // Without reset or metadata the packet continues from the cursor: a count of 10, called twice on
  // 25 records, gives records 1–10 and then 11–20.
  if (reset || metadata) data_set_.First();

  const std::vector<PacketField> fields = data_set_.PacketFields();
  std::vector<std::vector<Variant>> rows;
  // A negative count takes all remaining records.
  while ((count < 0 || recs_out < count) && !data_set_.Eof()) {
    std::vector<Variant>& row = rows.emplace_back();
    row.reserve(fields.size());
    for (int f = 0; f < data_set_.FieldCount(); ++f) row.push_back(data_set_.FieldValue(f));
    data_set_.Next();
    ++recs_out;
  }
  return Variant(WriteDataPacket(fields, rows, metadata));
}

Variant TDataSetProvider::ApplyUpdates(const Variant& delta, int32_t /*max_errors*/,
                                       int32_t& error_count) {
  error_count = 0;
  if (delta.IsEmptyOrNull()) return Variant::Null();
  const std::string text = delta.ToString();
  pugi::xml_document doc;
  const pugi::xml_node rowdata = doc.load_buffer(text.data(), text.size())
                                     ? doc.child("DATAPACKET").child("ROWDATA")
                                     : pugi::xml_node();
  // A parse failure and a packet lacking DATAPACKET/ROWDATA both end here.
  if (!rowdata) throw Exception(Format("%s: the delta is no data packet", name_.c_str()));

  const std::string message =
      Format("%s: the change is not applied: the records of this provider are held in memory only",
             name_.c_str());
  std::vector<std::vector<Variant>> errors;
  int32_t recno = 0;
  for (pugi::xml_node row : rowdata.children("ROW")) {
    // Every ROW is counted, original images included, so the number is the row's position in the
    // delta. For RowStates 1, 8, 4 the errors name rows 2 and 3.
    ++recno;
    // A missing RowState reads as "", which atoi turns into 0, so the row counts as unchanged.
    if (std::atoi(row.attribute("RowState").value()) & kChangeFlags)
      errors.push_back({Variant(recno), Variant(message)});
  }
  if (errors.empty()) return Variant::Null();
  error_count = static_cast<int32_t>(errors.size());
  const std::vector<PacketField> fields = {
      {"ERROR_RECORDNO", AdoFieldType::Integer},
      {"ERROR_MESSAGE", AdoFieldType::WideString, static_cast<int>(message.size())},
  };
  return Variant(WriteDataPacket(fields, errors));
}

Variant TDataSetProvider::DataRequest(const Variant& /*data*/) {
  return Variant::Null();
}

Variant TDataSetProvider::GetParams() {
  return Variant::Null();
}

Variant TDataSetProvider::RowRequest(const Variant& /*row*/, int32_t /*request_type*/) {
  return Variant::Null();
}

void TDataSetProvider::Execute(const std::string& command_text) {
  CheckCommandText(command_text);
  // The command-text check runs first, so a non-empty text gets that message instead of this one.
  throw Exception(Format("%s: the data set has no statement to execute", name_.c_str()));
}

}  // namespace cb::gateway
