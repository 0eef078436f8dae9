// TDataSetProvider: a data provider that hands the records of one data set to
// a terminal through IAppServer, as DataSnap XML data packets (the packet's
// text is the variant that the call answers). It is exported under its own
// name and accepts no command text; nothing it receives is ever applied: the
// records live in memory only.
//
// Not thread-safe: its owner serialises the calls (the remote data module's
// lock).
#pragma once

#include <cstdint>
#include <string>

#include "cardbridge/common/Variant.h"
#include "cardbridge/gateway/ADODataSet.h"

namespace cb::gateway {

class TDataSetProvider {
 public:
  // Bits of the Options of a records request.
  static constexpr int32_t MetaDataOption = 1;  // include the field descriptions
  static constexpr int32_t ResetOption = 2;     // start again from the first record
  static constexpr int32_t XMLOption = 4;       // the packet as XML text
  static constexpr int32_t XMLUTF8Option = 8;   // the packet as UTF-8 XML text

  // `data_set` must outlive the provider.
  TDataSetProvider(std::string name, TADODataSet& data_set);

  const std::string& Name() const { return name_; }
  TADODataSet& DataSet() const { return data_set_; }

  // The next `count` records (-1: all that are left; 0: the field
  // descriptions only) as a data packet, from the data set's current record
  // on, or from its first when the request resets or asks for the field
  // descriptions. Opens the data set when it is closed (reading its file);
  // it then stays open. ResetOption with a count of 0 only resets and
  // answers Empty. `recs_out` is the number of records in the packet (set on
  // every path). Throws cb::Exception "CommandText changes are not allowed"
  // for a command text, and what opening the data set raises.
  Variant GetRecords(int32_t count, int32_t& recs_out, int32_t options,
                     const std::string& command_text);

  // Applies nothing: every change that the delta packet holds (an inserted,
  // deleted or modified record) comes back as an error record, in a packet
  // with the fields ERROR_RECORDNO (the change's row in the delta, from 1)
  // and ERROR_MESSAGE; `error_count` is their number. An empty or null delta,
  // or one without changes, answers Null with a count of 0. Throws
  // cb::Exception for a delta that is no data packet.
  Variant ApplyUpdates(const Variant& delta, int32_t max_errors, int32_t& error_count);

  // No request handler, no parameters, no delayed details: each answers Null.
  Variant DataRequest(const Variant& data);
  Variant GetParams();
  Variant RowRequest(const Variant& row, int32_t request_type);

  // The result data set has no statement to run: always throws cb::Exception
  // ("CommandText changes are not allowed" for a command text).
  void Execute(const std::string& command_text);

 private:
  void CheckCommandText(const std::string& command_text) const;

  std::string name_;
  TADODataSet& data_set_;
};

}  // namespace cb::gateway
