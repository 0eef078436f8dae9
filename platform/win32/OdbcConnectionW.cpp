/*
 * Implements the database connection over Windows' wide-character ODBC calls. WideCalls adapts
 * each call to wchar_t text, and odbc::Session<WideCalls> does the connecting and querying with
 * them. OdbcConnectionW holds at most one Session behind a mutex: Connect replaces it, Disconnect
 * and the destructor drop it, and Query runs on it. The secrets gathered at Connect are handed to
 * the session both when it connects and on every query.
 */
#include "platform/win32/OdbcConnectionW.h"

// windows.h first: the ODBC headers need its types.
// clang-format off
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
// clang-format on

#include "cardbridge/common/Error.h"
#include "platform/odbc/OdbcSession.h"
#include "platform/win32/WinText.h"

namespace cb::platform {
namespace {

// The W calls, in UTF-16 (SQLWCHAR is wchar_t on Windows).
struct WideCalls {
  using Char = wchar_t;
  static constexpr SQLSMALLINT kCType = SQL_C_WCHAR;
  static std::wstring ToCalls(const std::string& utf8) { return win32::Widen(utf8); }
  static std::string ToUtf8(std::wstring_view text) { return win32::Narrow(text); }

  // SQLWCHAR and wchar_t are both 16-bit on Windows, so this cast changes only the pointer's type.
  static SQLWCHAR* Sql(wchar_t* text) { return reinterpret_cast<SQLWCHAR*>(text); }
  static SQLRETURN GetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, wchar_t* state,
                              SQLINTEGER* native, wchar_t* text, SQLSMALLINT size,
                              SQLSMALLINT* len) {
    return SQLGetDiagRecW(type, h, record, Sql(state), native, Sql(text), size, len);
  }
  static void SetConnectAttr(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value) {
    SQLSetConnectAttrW(h, attribute, value, 0);
  }
  static SQLRETURN DriverConnect(SQLHDBC h, wchar_t* in, wchar_t* out, SQLSMALLINT size,
                                 SQLSMALLINT* len) {
    // No window and SQL_DRIVER_NOPROMPT: a connection string that lacks something makes the call
    // fail instead of opening a dialog.
    return SQLDriverConnectW(h, nullptr, Sql(in), SQL_NTS, Sql(out), size, len,
                             SQL_DRIVER_NOPROMPT);
  }
  static void SetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value) {
    SQLSetStmtAttrW(h, attribute, value, 0);
  }
  static SQLRETURN ExecDirect(SQLHSTMT h, wchar_t* sql) {
    return SQLExecDirectW(h, Sql(sql), SQL_NTS);
  }
  static SQLRETURN DescribeCol(SQLHSTMT h, SQLUSMALLINT column, wchar_t* name, SQLSMALLINT size,
                               SQLSMALLINT* len, SQLSMALLINT* type, SQLULEN* column_size,
                               SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return SQLDescribeColW(h, column, Sql(name), size, len, type, column_size, digits, nullable);
  }
};

}  // namespace

// Defined here so the header needs no ODBC types; it inherits Session's constructors unchanged.
struct OdbcConnectionW::Handles : odbc::Session<WideCalls> {
  using Session::Session;
};

OdbcConnectionW::OdbcConnectionW(std::string sql_server_driver, int login_timeout_seconds)
    : sql_server_driver_(std::move(sql_server_driver)),
      login_timeout_seconds_(login_timeout_seconds) {}

OdbcConnectionW::~OdbcConnectionW() {
  Disconnect();
}

void OdbcConnectionW::Connect(const std::string& connection_string) {
  std::lock_guard lock(mutex_);
  // The old session is dropped first, so a failed new connection leaves the object disconnected
  // rather than still on the old one.
  handles_.reset();
  secrets_ = ConnectionSecrets(connection_string);
  const std::string odbc = OdbcConnectionString(connection_string, sql_server_driver_);
  // Secrets are taken from both the caller's string and its ODBC translation, so values that
  // appear only in the translated form are kept out of messages too.
  for (auto& s : ConnectionSecrets(odbc)) secrets_.push_back(std::move(s));
  // If the Session constructor throws, handles_ stays null and Connected() reports false.
  handles_ = std::make_unique<Handles>(odbc, login_timeout_seconds_, secrets_);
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
  // Query needs a prior successful Connect; after Disconnect or a failed Connect it throws.
  if (!handles_) throw Exception("Connection is closed");
  return handles_->Query(sql, timeout_seconds, secrets_);
}

}  // namespace cb::platform
