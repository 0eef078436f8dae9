// What the two ODBC adapters share: owning the handles, the diagnostics as one
// message with the passwords masked, making the connection and running a
// statement to its whole answer. They differ only in the width of the calls
// that carry text, which `Calls` gives: the narrow calls in UTF-8 (unixODBC)
// or the W calls in UTF-16 (Windows, whose narrow calls use the ANSI code
// page). The includer includes <sql.h> and <sqlext.h> first.
//
// Calls provides:
//   using Char             the unit of the calls' texts (char or wchar_t)
//   kCType                 SQL_C_CHAR or SQL_C_WCHAR, for values
//   ToCalls(utf8)          a text for the calls, as std::basic_string<Char>
//   ToUtf8(text)           a text from the calls, from std::basic_string<Char>
//   GetDiagRec, SetConnectAttr, DriverConnect, SetStmtAttr, ExecDirect,
//   DescribeCol            the ODBC calls of that width, with Char texts
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cardbridge/common/Error.h"
#include "platform/Database.h"

namespace cb::platform::odbc {

// Owner of one ODBC handle.
class Handle {
 public:
  Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) handle_ = SQL_NULL_HANDLE;
  }
  ~Handle() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

inline void Redact(std::string& text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets)
    if (!s.empty())
      for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
        text.replace(at, s.size(), "***");
}

// The diagnostic records of a handle as one message, `what` when it has none.
template <class Calls>
[[noreturn]] void ThrowDiagnostics(const Handle& h, const char* what,
                                   const std::vector<std::string>& secrets) {
  using Char = typename Calls::Char;
  std::string message;
  Char state[6] = {};
  SQLINTEGER native = 0;
  Char text[1024] = {};
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1;
       h.get() != SQL_NULL_HANDLE &&
       SQL_SUCCEEDED(Calls::GetDiagRec(h.type(), h.get(), i, state, &native, text, 1024, &len));
       ++i) {
    if (!message.empty()) message += "; ";
    message += "[" + Calls::ToUtf8(state) + "] " + Calls::ToUtf8(text);
  }
  if (message.empty()) message = what;
  Redact(message, secrets);
  throw Exception(message);
}

// An open connection: the environment and the connection handles.
template <class Calls>
class Session {
 public:
  using Char = typename Calls::Char;

  // Connects with an ODBC connection string, without a prompt. Throws with
  // the driver's message, the secrets masked.
  Session(const std::string& odbc, int login_timeout_seconds,
          const std::vector<std::string>& secrets) {
    if (env_.get() == SQL_NULL_HANDLE) throw Exception("ODBC environment could not be allocated");
    SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    dbc_ = std::make_unique<Handle>(SQL_HANDLE_DBC, env_.get());
    if (dbc_->get() == SQL_NULL_HANDLE)
      ThrowDiagnostics<Calls>(env_, "ODBC connection could not be allocated", secrets);
    Calls::SetConnectAttr(
        dbc_->get(), SQL_ATTR_LOGIN_TIMEOUT,
        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(login_timeout_seconds)));
    std::basic_string<Char> text = Calls::ToCalls(odbc);
    Char out[1024];
    SQLSMALLINT out_len = 0;
    const SQLRETURN rc = Calls::DriverConnect(dbc_->get(), text.data(), out, 1024, &out_len);
    if (!SQL_SUCCEEDED(rc)) ThrowDiagnostics<Calls>(*dbc_, "connection failed", secrets);
    connected_ = true;
  }
  ~Session() {
    if (connected_) SQLDisconnect(dbc_->get());
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs one statement and fetches its whole answer; a statement without a
  // result set gives an empty one.
  DbResultSet Query(const std::string& sql, int timeout_seconds,
                    const std::vector<std::string>& secrets) {
    Handle stmt(SQL_HANDLE_STMT, dbc_->get());
    if (stmt.get() == SQL_NULL_HANDLE)
      ThrowDiagnostics<Calls>(*dbc_, "statement could not be allocated", secrets);
    // Drivers without time-outs refuse the attribute; the statement then runs unbounded.
    Calls::SetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_seconds)));
    std::basic_string<Char> text = Calls::ToCalls(sql);
    const SQLRETURN rc = Calls::ExecDirect(stmt.get(), text.data());
    DbResultSet result;
    if (rc == SQL_NO_DATA) return result;
    if (!SQL_SUCCEEDED(rc)) ThrowDiagnostics<Calls>(stmt, "statement failed", secrets);
    SQLSMALLINT column_count = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &column_count)))
      ThrowDiagnostics<Calls>(stmt, "statement failed", secrets);
    // Nothing to fetch: unixODBC answers a fetch on such a statement with an
    // error.
    if (column_count == 0) return result;
    for (SQLUSMALLINT c = 1; c <= column_count; ++c) {
      Char name[256] = {};
      SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      Calls::DescribeCol(stmt.get(), c, name, 256, &name_len, &type, &size, &digits, &nullable);
      result.columns.push_back(Calls::ToUtf8(name));
    }
    for (;;) {
      const SQLRETURN f = SQLFetch(stmt.get());
      if (f == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(f)) ThrowDiagnostics<Calls>(stmt, "fetch failed", secrets);
      auto& row = result.rows.emplace_back();
      for (SQLUSMALLINT c = 1; c <= column_count; ++c) {
        std::optional<std::basic_string<Char>> value = Value(stmt, c, secrets);
        row.push_back(value ? std::optional<std::string>(Calls::ToUtf8(*value)) : std::nullopt);
      }
    }
    return result;
  }

 private:
  // One column's value of the current row, nothing for NULL. Long values
  // arrive in pieces; each piece ends with a NUL that is not data.
  static std::optional<std::basic_string<Char>> Value(const Handle& stmt, SQLUSMALLINT column,
                                                      const std::vector<std::string>& secrets) {
    std::basic_string<Char> value;
    Char buf[4096 / sizeof(Char)];
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN g =
          SQLGetData(stmt.get(), column, Calls::kCType, buf, sizeof buf, &indicator);
      if (g == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(g)) ThrowDiagnostics<Calls>(stmt, "fetch failed", secrets);
      if (indicator == SQL_NULL_DATA) return std::nullopt;
      const size_t piece =
          (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buf))
              ? sizeof buf / sizeof(Char) - 1
              : static_cast<size_t>(indicator) / sizeof(Char);
      value.append(buf, piece);
      if (g == SQL_SUCCESS) break;
    }
    return value;
  }

  Handle env_{SQL_HANDLE_ENV, SQL_NULL_HANDLE};
  std::unique_ptr<Handle> dbc_;
  bool connected_ = false;
};

}  // namespace cb::platform::odbc
