// The branch database's stored connection string, read as ADO writes it and
// turned into the ODBC string that the ODBC adapter connects with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cb::platform {

// The SQL Server ODBC driver used for SQL Server OLE DB strings.
inline constexpr char kSqlServerOdbcDriver[] = "FreeTDS";

// A string without a provider (an ODBC string: Driver=..., DSN=...) comes
// back unchanged; with ADO's ODBC provider (MSDASQL) it comes back without the
// provider (or as its Extended Properties when it has them). An SQL Server OLE DB string
// (Provider=SQLOLEDB, SQLOLEDB.1, SQLNCLI..., MSOLEDBSQL) becomes an ODBC string for the given
// driver: Data Source to Server (and Port for "host,port"; "." and "(local)"
// become localhost, also before "\\instance"), Initial Catalog
// to Database, User ID and Password to UID and PWD, Integrated Security=SSPI
// to Trusted_Connection=Yes, Application Name and Workstation ID to APP and
// WSID; the OLE DB-only keywords (Persist Security Info and the like) are
// dropped. Throws cb::Exception for another provider; the message names the
// provider, never a password.
std::string OdbcConnectionString(std::string_view stored,
                                 std::string_view sql_server_driver = kSqlServerOdbcDriver);

// The password values in a connection string (Password=, PWD=), so that
// messages can be cleared of them.
std::vector<std::string> ConnectionSecrets(std::string_view connection_string);

}  // namespace cb::platform
