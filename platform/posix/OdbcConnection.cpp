/*
 * Implements DbConnection over unixODBC by plugging its narrow calls into the shared odbc::Session
 * template, which holds the handles and runs queries. Connect converts the given string into an
 * ODBC one for the configured SQL Server driver and opens a Session, and Query forwards to it. One
 * mutex serialises every public call, and the gathered passwords go with each session call.
 */
#include "platform/posix/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>

#include "cardbridge/common/Error.h"
#include "platform/odbc/OdbcSession.h"

namespace cb::platform {
namespace {

// unixODBC's narrow calls, which carry UTF-8 as it is.
struct NarrowCalls {
  using Char = char;
  static constexpr SQLSMALLINT kCType = SQL_C_CHAR;
  // No conversion either way: these calls take and give UTF-8 bytes as they are.
  static std::string ToCalls(const std::string& utf8) { return utf8; }
  static std::string ToUtf8(const char* text) { return text; }
  static std::string ToUtf8(const std::string& text) { return text; }

  static SQLCHAR* Sql(char* text) { return reinterpret_cast<SQLCHAR*>(text); }
  static SQLRETURN GetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, char* state,
                              SQLINTEGER* native, char* text, SQLSMALLINT size, SQLSMALLINT* len) {
    return SQLGetDiagRec(type, h, record, Sql(state), native, Sql(text), size, len);
  }
  static void SetConnectAttr(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value) {
    SQLSetConnectAttr(h, attribute, value, 0);
  }
  static SQLRETURN DriverConnect(SQLHDBC h, char* in, char* out, SQLSMALLINT size,
                                 SQLSMALLINT* len) {
    // No window and SQL_DRIVER_NOPROMPT: the driver never prompts, so the string must be complete
    // or the connect fails.
    return SQLDriverConnect(h, nullptr, Sql(in), SQL_NTS, Sql(out), size, len, SQL_DRIVER_NOPROMPT);
  }
  static void SetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value) {
    SQLSetStmtAttr(h, attribute, value, 0);
  }
  static SQLRETURN ExecDirect(SQLHSTMT h, char* sql) { return SQLExecDirect(h, Sql(sql), SQL_NTS); }
  static SQLRETURN DescribeCol(SQLHSTMT h, SQLUSMALLINT column, char* name, SQLSMALLINT size,
                               SQLSMALLINT* len, SQLSMALLINT* type, SQLULEN* column_size,
                               SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return SQLDescribeCol(h, column, Sql(name), size, len, type, column_size, digits, nullable);
  }
};

}  // namespace

// Defined only here so the header stays free of ODBC types; it takes Session's constructors
// unchanged.
struct OdbcConnection::Handles : odbc::Session<NarrowCalls> {
  using Session::Session;
};

OdbcConnection::OdbcConnection(std::string sql_server_driver, int login_timeout_seconds)
    : sql_server_driver_(std::move(sql_server_driver)),
      login_timeout_seconds_(login_timeout_seconds) {}

OdbcConnection::~OdbcConnection() {
  Disconnect();
}

void OdbcConnection::Connect(const std::string& connection_string) {
  std::lock_guard lock(mutex_);
  // The old session goes first, so if the new one throws, the object is left disconnected rather
  // than on the old connection.
  DisconnectLocked();
  // Passwords from both the given string and the converted string are kept, so either form counts
  // as a secret.
  secrets_ = ConnectionSecrets(connection_string);
  const std::string odbc = OdbcConnectionString(connection_string, sql_server_driver_);
  for (auto& s : ConnectionSecrets(odbc)) secrets_.push_back(std::move(s));
  handles_ = std::make_unique<Handles>(odbc, login_timeout_seconds_, secrets_);
}

void OdbcConnection::Disconnect() noexcept {
  std::lock_guard lock(mutex_);
  DisconnectLocked();
}

void OdbcConnection::DisconnectLocked() noexcept {
  handles_.reset();
}

bool OdbcConnection::Connected() const {
  std::lock_guard lock(mutex_);
  return handles_ != nullptr;
}

DbResultSet OdbcConnection::Query(const std::string& sql, int timeout_seconds) {
  std::lock_guard lock(mutex_);
  // Checked under the lock, so no Disconnect from another thread can slip in before the query.
  if (!handles_) throw Exception("Connection is closed");
  return handles_->Query(sql, timeout_seconds, secrets_);
}

}  // namespace cb::platform
