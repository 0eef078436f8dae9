// A query on a database connection in the manner of an ADO query component:
// a statement text, a static result fetched whole when opened, a current row.
#pragma once

#include <string>

#include "platform/Database.h"

namespace cb::gateway {

class AdoQuery {
 public:
  AdoQuery(std::string name, platform::DbConnection* connection)
      : Name(std::move(name)), Connection(connection) {}

  std::string Name;                    // the component's name, for messages
  platform::DbConnection* Connection;  // not owned
  int CommandTimeout = 30;             // seconds
  std::string SQL;                     // the statement

  // Runs SQL on Connection and makes the first row current. Throws
  // cb::Exception with the database's message; the query is then closed.
  void Open();
  void Close() noexcept;
  bool Active() const { return active_; }

  void First() { row_ = 0; }
  bool Eof() const { return !active_ || row_ >= result_.rows.size(); }

  // The current row's value of the field (name without regard to ASCII
  // letter case) as text: "" for NULL and when there is no current row.
  // Throws EDatabaseError "<Name>: Field '<field>' not found" for a field the
  // result does not have, or when the query is closed.
  std::string FieldAsString(const std::string& field) const;

 private:
  bool active_ = false;
  platform::DbResultSet result_;
  size_t row_ = 0;
};

// Closes the query, makes the statement its only text, opens it and moves to
// its first row. Errors reach the caller.
void OpenQuery(const std::string& sql, AdoQuery& query);

}  // namespace cb::gateway
