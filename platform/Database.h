// Port: a connection to the branch database.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cb::platform {

// The whole answer of a query, fetched at once (a static cursor). A NULL
// value is an empty optional; other values are their text (UTF-8).
struct DbResultSet {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

class DbConnection {
 public:
  virtual ~DbConnection() = default;

  // Connects with the connection string as stored by the installation: an ADO
  // string (Provider=SQLOLEDB...) or an ODBC one (Driver=... or DSN=...). No
  // login prompt. Throws cb::Exception with the database's message on failure
  // (never with the string's password in it); the connection is then closed.
  // Connecting an open connection closes it first.
  virtual void Connect(const std::string& connection_string) = 0;

  // Closes the connection; nothing happens when it is closed. Never throws.
  virtual void Disconnect() noexcept = 0;

  virtual bool Connected() const = 0;

  // Runs one statement and returns its rows; a statement without rows gives an
  // empty set. timeout_seconds bounds its run (0: no bound). Throws
  // cb::Exception with the database's message on failure or when the
  // connection is closed.
  virtual DbResultSet Query(const std::string& sql, int timeout_seconds) = 0;
};

}  // namespace cb::platform
