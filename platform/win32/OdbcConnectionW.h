// DbConnection port over Windows' ODBC with the W functions: the narrow ones
// would pass texts in the system's ANSI code page, not UTF-8. ADO connection
// strings are turned into ODBC ones for Windows' own SQL Server driver. One
// connection may be used from several threads; its calls run one at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ConnectionString.h"
#include "platform/Database.h"

namespace cb::platform {

// The SQL Server ODBC driver that every Windows installation has.
inline constexpr char kWindowsSqlServerOdbcDriver[] = "SQL Server";

class OdbcConnectionW : public DbConnection {
 public:
  // login_timeout_seconds bounds the making of the connection.
  explicit OdbcConnectionW(std::string sql_server_driver = kWindowsSqlServerOdbcDriver,
                           int login_timeout_seconds = 15);
  ~OdbcConnectionW() override;
  OdbcConnectionW(const OdbcConnectionW&) = delete;
  OdbcConnectionW& operator=(const OdbcConnectionW&) = delete;

  void Connect(const std::string& connection_string) override;
  void Disconnect() noexcept override;
  bool Connected() const override;
  DbResultSet Query(const std::string& sql, int timeout_seconds) override;

 private:
  struct Handles;

  const std::string sql_server_driver_;
  const int login_timeout_seconds_;
  mutable std::mutex mutex_;
  std::unique_ptr<Handles> handles_;  // the environment and connection, while connected
  std::vector<std::string> secrets_;  // passwords to keep out of messages
};

}  // namespace cb::platform
