#include "platform/win32/OdbcConnectionW.h"

// windows.h first: the ODBC headers need its types.
// clang-format off
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
// clang-format on

#include "cardbridge/common/Error.h"
#include "platform/win32/WinText.h"

namespace cb::platform {
namespace {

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
    if (!s.empty())
      for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
        text.replace(at, s.size(), "***");
}

[[noreturn]] void ThrowDiagnostics(const OdbcHandle& h, const char* what,
                                   const std::vector<std::string>& secrets) {
  std::string message;
  SQLWCHAR state[6];
  SQLINTEGER native = 0;
  SQLWCHAR text[1024];
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1;
       h.get() != SQL_NULL_HANDLE &&
       SQL_SUCCEEDED(SQLGetDiagRecW(h.type(), h.get(), i, state, &native, text, 1024, &len));
       ++i) {
    if (!message.empty()) message += "; ";
    message += "[" + win32::Narrow(reinterpret_cast<wchar_t*>(state)) + "] " +
               win32::Narrow(reinterpret_cast<wchar_t*>(text));
  }
  if (message.empty()) message = what;
  Redact(message, secrets);
  throw Exception(message);
}

SQLWCHAR* Wide(std::wstring& text) {
  return reinterpret_cast<SQLWCHAR*>(text.data());
}

}  // namespace

struct OdbcConnectionW::Handles {
  OdbcHandle env{SQL_HANDLE_ENV, SQL_NULL_HANDLE};
  std::unique_ptr<OdbcHandle> dbc;
  bool connected = false;
  ~Handles() {
    if (connected) SQLDisconnect(dbc->get());
  }
};

OdbcConnectionW::OdbcConnectionW(std::string sql_server_driver, int login_timeout_seconds)
    : sql_server_driver_(std::move(sql_server_driver)),
      login_timeout_seconds_(login_timeout_seconds) {}

OdbcConnectionW::~OdbcConnectionW() {
  Disconnect();
}

void OdbcConnectionW::Connect(const std::string& connection_string) {
  std::lock_guard lock(mutex_);
  handles_.reset();
  secrets_ = ConnectionSecrets(connection_string);
  const std::string odbc = OdbcConnectionString(connection_string, sql_server_driver_);
  for (auto& s : ConnectionSecrets(odbc)) secrets_.push_back(std::move(s));

  auto h = std::make_unique<Handles>();
  if (h->env.get() == SQL_NULL_HANDLE) throw Exception("ODBC environment could not be allocated");
  SQLSetEnvAttr(h->env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  h->dbc = std::make_unique<OdbcHandle>(SQL_HANDLE_DBC, h->env.get());
  if (h->dbc->get() == SQL_NULL_HANDLE)
    ThrowDiagnostics(h->env, "ODBC connection could not be allocated", secrets_);
  SQLSetConnectAttrW(h->dbc->get(), SQL_ATTR_LOGIN_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout_seconds_)), 0);
  std::wstring wodbc = win32::Widen(odbc);
  SQLWCHAR out[1024];
  SQLSMALLINT out_len = 0;
  const SQLRETURN rc = SQLDriverConnectW(h->dbc->get(), nullptr, Wide(wodbc), SQL_NTS, out, 1024,
                                         &out_len, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) ThrowDiagnostics(*h->dbc, "connection failed", secrets_);
  h->connected = true;
  handles_ = std::move(h);
}

void OdbcConnectionW::Disconnect() noexcept {
  std::lock_guard lock(mutex_);
  handles_.reset();
}

bool OdbcConnectionW::Connected() const {
  std::lock_guard lock(mutex_);
  return handles_ != nullptr;
}

DbResultSet OdbcConnectionW::Query(const std::string& sql, int timeout_seconds) {
  std::lock_guard lock(mutex_);
  if (!handles_) throw Exception("Connection is closed");
  OdbcHandle stmt(SQL_HANDLE_STMT, handles_->dbc->get());
  if (stmt.get() == SQL_NULL_HANDLE)
    ThrowDiagnostics(*handles_->dbc, "statement could not be allocated", secrets_);
  // Drivers without time-outs refuse the attribute; the statement then runs unbounded.
  SQLSetStmtAttrW(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_seconds)), 0);
  std::wstring wsql = win32::Widen(sql);
  const SQLRETURN rc = SQLExecDirectW(stmt.get(), Wide(wsql), SQL_NTS);
  DbResultSet result;
  if (rc == SQL_NO_DATA) return result;
  if (!SQL_SUCCEEDED(rc)) ThrowDiagnostics(stmt, "statement failed", secrets_);
  SQLSMALLINT column_count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &column_count)))
    ThrowDiagnostics(stmt, "statement failed", secrets_);
  // A statement without a result set has nothing to fetch (some driver
  // managers answer a fetch on it with an error).
  if (column_count == 0) return result;
  for (SQLUSMALLINT c = 1; c <= column_count; ++c) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLDescribeColW(stmt.get(), c, name, 256, &name_len, &type, &size, &digits, &nullable);
    result.columns.push_back(win32::Narrow(reinterpret_cast<wchar_t*>(name)));
  }
  for (;;) {
    const SQLRETURN f = SQLFetch(stmt.get());
    if (f == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(f)) ThrowDiagnostics(stmt, "fetch failed", secrets_);
    auto& row = result.rows.emplace_back();
    for (SQLUSMALLINT c = 1; c <= column_count; ++c) {
      // Long values arrive in pieces; each piece ends with a NUL that is not data.
      std::wstring value;
      bool is_null = false;
      wchar_t buf[2048];
      for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN g = SQLGetData(stmt.get(), c, SQL_C_WCHAR, buf, sizeof buf, &indicator);
        if (g == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(g)) ThrowDiagnostics(stmt, "fetch failed", secrets_);
        if (indicator == SQL_NULL_DATA) {
          is_null = true;
          break;
        }
        const size_t piece =
            (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buf))
                ? sizeof buf / sizeof(wchar_t) - 1
                : static_cast<size_t>(indicator) / sizeof(wchar_t);
        value.append(buf, piece);
        if (g == SQL_SUCCESS) break;
      }
      row.push_back(is_null ? std::nullopt : std::optional<std::string>(win32::Narrow(value)));
    }
  }
  return result;
}

}  // namespace cb::platform
