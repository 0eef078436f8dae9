// DbConnection port over ODBC (unixODBC). ADO connection strings are turned
// into ODBC ones (platform/ConnectionString.h). One connection may be used
// from several threads; its calls run one at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ConnectionString.h"
#include "platform/Database.h"

namespace cb::platform {

class OdbcConnection : public DbConnection {
 public:
  // login_timeout_seconds bounds the making of the connection.
  explicit OdbcConnection(std::string sql_server_driver = kSqlServerOdbcDriver,
                          int login_timeout_seconds = 15);
  ~OdbcConnection() override;
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  void Connect(const std::string& connection_string) override;
  void Disconnect() noexcept override;
  bool Connected() const override;
  DbResultSet Query(const std::string& sql, int timeout_seconds) override;

 private:
  struct Handles;
  void DisconnectLocked() noexcept;

  const std::string sql_server_driver_;
  const int login_timeout_seconds_;
  mutable std::mutex mutex_;
  std::unique_ptr<Handles> handles_;  // the environment and connection, while connected
  std::vector<std::string> secrets_;  // passwords to keep out of messages
};

}  // namespace cb::platform
