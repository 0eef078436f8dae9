// Module DataDocTables: one table of a received .NET DataSet held as an in-memory
// client data set. Every record carries its diffgram row identity and change
// status in two leading columns, which the table keeps up to date on every post
// once loading has ended.
#pragma once

#include <cstdint>
#include <vector>

#include "cardbridge/codec/ClientDataSet.h"

namespace cb {

class tDNdataSet;

// Change status held in DiffGramStatus.
enum DiffGramStatusValue : int32_t {
  kDiffGramUnchanged = 0,
  kDiffGramModified = 1,
  kDiffGramInserted = 2,
  kDiffGramDeleted = 3,
};

class tDNdataSetTable : public TClientDataSet {
 public:
  // Construct through MakeDataSet<tDNdataSetTable>(owner), which runs
  // AfterConstruction. The owner (may be null) owns and frees the table.
  explicit tDNdataSetTable(tDNdataSet* owner = nullptr) : owner_(owner) {}

  // Runs the base hook, then orders the table on DiffGramID, sets RowCounter to 0
  // and Loading to true. The table has no columns yet.
  void AfterConstruction() override;

  // Posts the pending record. Once loading has ended it first maintains the two
  // leading columns: an edited record that was not inserted after loading gets
  // status 1; an inserted record gets the next number, DiffGramID = table name +
  // RowCounter, and status 2, whatever the caller had put there. While loading,
  // the caller's DiffGramID and DiffGramStatus stay. Errors of the base post
  // (an empty required column) propagate; RowCounter has then already advanced.
  void Post() override;

  // Ends the loading state; there is no way back.
  void EndLoad() { Loading = false; }

  tDNdataSet* Owner() const { return owner_; }

  // Lets the reader fill read-only columns (see LoadFieldValue).
  using TClientDataSet::LoadFieldDate;
  using TClientDataSet::LoadFieldDouble;
  using TClientDataSet::LoadFieldInt;
  using TClientDataSet::LoadFieldText;
  using TClientDataSet::LoadFieldValue;

  // The number last used for a row identity in this table.
  int32_t RowCounter = 0;
  // True while the table is being filled from a received diffgram.
  bool Loading = true;

 private:
  tDNdataSet* owner_;
};

// The tables of one DataSet in schema order. Does not own them: the tDNdataSet
// that created them does.
using tDataStore = std::vector<tDNdataSetTable*>;

}  // namespace cb
