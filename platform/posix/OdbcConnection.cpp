#include "platform/posix/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>

#include "cardbridge/common/Error.h"

namespace cb::platform {
namespace {

// Owner of one ODBC handle.
class OdbcHandle {
 public:
  OdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) handle_ = SQL_NULL_HANDLE;
  }
  ~OdbcHandle() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  }
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;
  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

void Redact(std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets)
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
      text.replace(at, s.size(), "***");
}

// The diagnostic records of a handle as one message.
[[noreturn]] void ThrowDiagnostics(const OdbcHandle& h, const char* what,
                                   const std::vector<std::string>& secrets) {
  std::string message;
  SQLCHAR state[6];
  SQLINTEGER native = 0;
  SQLCHAR text[1024];
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1;
       h.get() != SQL_NULL_HANDLE &&
       SQL_SUCCEEDED(SQLGetDiagRec(h.type(), h.get(), i, state, &native, text, sizeof text, &len));
       ++i) {
    if (!message.empty()) message += "; ";
    message += "[" + std::string(reinterpret_cast<char*>(state)) + "] " +
               std::string(reinterpret_cast<char*>(text));
  }
  if (message.empty()) message = what;
  Redact(message, secrets);
  throw Exception(message);
}

}  // namespace

struct OdbcConnection::Handles {
  OdbcHandle env{SQL_HANDLE_ENV, SQL_NULL_HANDLE};
  std::unique_ptr<OdbcHandle> dbc;
  bool connected = false;
  ~Handles() {
    if (connected) SQLDisconnect(dbc->get());
  }
};

OdbcConnection::OdbcConnection(std::string sql_server_driver, int login_timeout_seconds)
    : sql_server_driver_(std::move(sql_server_driver)),
      login_timeout_seconds_(login_timeout_seconds) {}

OdbcConnection::~OdbcConnection() {
  Disconnect();
}

void OdbcConnection::Connect(const std::string& connection_string) {
  std::lock_guard lock(mutex_);
  DisconnectLocked();
  secrets_ = ConnectionSecrets(connection_string);
  const std::string odbc = OdbcConnectionString(connection_string, sql_server_driver_);
  for (auto& s : ConnectionSecrets(odbc)) secrets_.push_back(std::move(s));

  auto h = std::make_unique<Handles>();
  if (h->env.get() == SQL_NULL_HANDLE) throw Exception("ODBC environment could not be allocated");
  SQLSetEnvAttr(h->env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  h->dbc = std::make_unique<OdbcHandle>(SQL_HANDLE_DBC, h->env.get());
  if (h->dbc->get() == SQL_NULL_HANDLE)
    ThrowDiagnostics(h->env, "ODBC connection could not be allocated", secrets_);
  SQLSetConnectAttr(h->dbc->get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout_seconds_)), 0);
  SQLCHAR out[1024];
  SQLSMALLINT out_len = 0;
  const SQLRETURN rc = SQLDriverConnect(h->dbc->get(), nullptr,
                                        reinterpret_cast<SQLCHAR*>(const_cast<char*>(odbc.c_str())),
                                        SQL_NTS, out, sizeof out, &out_len, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) ThrowDiagnostics(*h->dbc, "connection failed", secrets_);
  h->connected = true;
  handles_ = std::move(h);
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
  if (!handles_) throw Exception("Connection is closed");
  OdbcHandle stmt(SQL_HANDLE_STMT, handles_->dbc->get());
  if (stmt.get() == SQL_NULL_HANDLE)
    ThrowDiagnostics(*handles_->dbc, "statement could not be allocated", secrets_);
  // Drivers without time-outs refuse the attribute; the statement then runs unbounded.
  SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_seconds)), 0);
  const SQLRETURN rc = SQLExecDirect(
      stmt.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  DbResultSet result;
  if (rc == SQL_NO_DATA) return result;
  if (!SQL_SUCCEEDED(rc)) ThrowDiagnostics(stmt, "statement failed", secrets_);
  SQLSMALLINT column_count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &column_count)))
    ThrowDiagnostics(stmt, "statement failed", secrets_);
  for (SQLUSMALLINT c = 1; c <= column_count; ++c) {
    SQLCHAR name[256];
    SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeCol(stmt.get(), c, name, sizeof name, &name_len, &type, &size, &digits, &nullable);
    result.columns.emplace_back(reinterpret_cast<char*>(name));
  }
  for (;;) {
    const SQLRETURN f = SQLFetch(stmt.get());
    if (f == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(f)) ThrowDiagnostics(stmt, "fetch failed", secrets_);
    auto& row = result.rows.emplace_back();
    for (SQLUSMALLINT c = 1; c <= column_count; ++c) {
      // Long values arrive in pieces; each piece ends with a NUL that is not data.
      std::string value;
      bool is_null = false;
      char buf[4096];
      for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN g = SQLGetData(stmt.get(), c, SQL_C_CHAR, buf, sizeof buf, &indicator);
        if (g == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(g)) ThrowDiagnostics(stmt, "fetch failed", secrets_);
        if (indicator == SQL_NULL_DATA) {
          is_null = true;
          break;
        }
        const size_t piece =
            (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buf))
                ? sizeof buf - 1
                : static_cast<size_t>(indicator);
        value.append(buf, piece);
        if (g == SQL_SUCCESS) break;
      }
      row.push_back(is_null ? std::nullopt : std::optional<std::string>(std::move(value)));
    }
  }
  return result;
}

}  // namespace cb::platform
