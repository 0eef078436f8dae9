/*
 * Sets the table up at construction, and on every post after loading fills in the diffgram row
 * identity and status before the base post stores the record.
 */
#include "cardbridge/codec/DataDocTables.h"

#include "cardbridge/common/Error.h"

namespace cb {

void tDNdataSetTable::AfterConstruction() {
  TClientDataSet::AfterConstruction();
  SetIndexFieldNames("DiffGramID");
  RowCounter = 0;
  Loading = true;
}

void tDNdataSetTable::Post() {
  if (!Loading) {
    if (State() == DataSetState::Edit) {
      TField status = FieldByName("DiffGramStatus");
      if (status.IsNull() || status.Value().ToInt() != kDiffGramInserted)
        status.SetValue(int32_t{kDiffGramModified});
    } else if (State() == DataSetState::Insert) {
      ++RowCounter;
      // For example, table Orders with RowCounter at 4 gives the new record DiffGramID "Orders5".
      FieldByName("DiffGramID").SetValue(Format("%s%d", Name().c_str(), RowCounter));
      FieldByName("DiffGramStatus").SetValue(int32_t{kDiffGramInserted});
    }
  }
  // Runs last so the values set above are part of the posted record.
  TClientDataSet::Post();
}

}  // namespace cb
