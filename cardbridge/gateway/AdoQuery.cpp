/*
 * Runs the statement through the platform connection, keeps the whole result with a row index, and
 * reads fields of the current row by name.
 */
#include "cardbridge/gateway/AdoQuery.h"

#include "cardbridge/common/Error.h"
#include "cardbridge/common/Utf.h"

namespace cb::gateway {

void AdoQuery::Open() {
  // Closing first means a failing Query leaves the query closed with no stale result.
  Close();
  if (!Connection) throw Exception(Name + ": Missing Connection or ConnectionString");
  result_ = Connection->Query(SQL, CommandTimeout);
  row_ = 0;
  active_ = true;
}

void AdoQuery::Close() noexcept {
  active_ = false;
  result_ = {};
  row_ = 0;
}

std::string AdoQuery::FieldAsString(const std::string& field) const {
  if (active_) {
    for (size_t c = 0; c < result_.columns.size(); ++c) {
      if (!SameTextAscii(result_.columns[c], field)) continue;
      // A matching column past the last row reads as "".
      if (Eof()) return {};
      const auto& value = result_.rows[row_][c];
      return value ? *value : std::string();
    }
  }
  // Reached both when the query is closed and when no column matches.
  throw EDatabaseError(Name + ": Field '" + field + "' not found");
}

void OpenQuery(const std::string& sql, AdoQuery& query) {
  query.Close();
  query.SQL = sql;
  query.Open();
  query.First();
}

}  // namespace cb::gateway
