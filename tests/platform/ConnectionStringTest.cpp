// Stored connection strings turned into ODBC ones.
#include <gtest/gtest.h>

#include "cardbridge/common/Error.h"
#include "platform/ConnectionString.h"

namespace cb::platform {
namespace {

// One row of the table: the connection string as stored and the ODBC string expected from it,
// compared whole, so key order and separators in the expected text matter.
struct Translation {
  const char* stored;
  const char* odbc;
};

class OdbcTranslation : public ::testing::TestWithParam<Translation> {};

// The translation must equal the expected string exactly; there is no name generator, so rows show
// up under gtest's index names.
TEST_P(OdbcTranslation, Translates) {
  EXPECT_EQ(OdbcConnectionString(GetParam().stored), GetParam().odbc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcTranslation,
    ::testing::Values(
        // ODBC strings pass unchanged, whatever their spelling.
        Translation{"Driver=SQLite3;Database=/tmp/b.db", "Driver=SQLite3;Database=/tmp/b.db"},
        Translation{"DSN=branch; UID=sa ;PWD={a;b}", "DSN=branch; UID=sa ;PWD={a;b}"},
        // The suite's usual SQL Server string.
        Translation{"Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;"
                    "Initial Catalog=pos;Data Source=srv01",
                    "Driver=FreeTDS;Server=srv01;Database=pos;UID=sa;PWD=pw;ClientCharset=UTF-8"},
        Translation{"provider=sqloledb;data source=10.0.0.5,1500;initial catalog=pos;"
                    "integrated security=SSPI;user id=ignored",
                    "Driver=FreeTDS;Server=10.0.0.5;Port=1500;Database=pos;Trusted_Connection=Yes;"
                    "ClientCharset=UTF-8"},
        Translation{"Provider=SQLOLEDB.1;Data Source=(local);Initial Catalog=pos;User ID=sa;"
                    "Password=\"p;w\"\"x\";Application Name=cb;Workstation ID=ws1",
                    "Driver=FreeTDS;Server=localhost;Database=pos;UID=sa;PWD={p;w\"x};APP=cb;"
                    "WSID=ws1;ClientCharset=UTF-8"},
        Translation{"Provider=SQLOLEDB;Data Source=srv\\SQL2005;Password='a}b';User ID=sa",
                    "Driver=FreeTDS;Server=srv\\SQL2005;UID=sa;PWD={a}}b};ClientCharset=UTF-8"},
        // The local machine's named instances, as branch installs name them.
        Translation{"Provider=SQLOLEDB.1;Data Source=.\\SQLEXPRESS;Initial Catalog=pos",
                    "Driver=FreeTDS;Server=localhost\\SQLEXPRESS;Database=pos;ClientCharset=UTF-8"},
        Translation{"Provider=SQLOLEDB.1;Data Source=(LOCAL)\\SQLEXPRESS;Initial Catalog=pos",
                    "Driver=FreeTDS;Server=localhost\\SQLEXPRESS;Database=pos;ClientCharset=UTF-8"},
        Translation{"Provider=SQLNCLI11;Data Source=tcp:.\\SQLEXPRESS,1433",
                    "Driver=FreeTDS;Server=localhost\\SQLEXPRESS;Port=1433;ClientCharset=UTF-8"},
        // Only "." and "(local)" as the whole machine name.
        Translation{"Provider=SQLOLEDB.1;Data Source=.srv\\SQLEXPRESS",
                    "Driver=FreeTDS;Server=.srv\\SQLEXPRESS;ClientCharset=UTF-8"},
        // ADO's ODBC provider hands the rest to ODBC.
        Translation{"Provider=MSDASQL.1;DSN=branch;UID=sa", "DSN=branch;UID=sa"}));

// The message is compared whole, so it names the provider and cannot carry the password "Secret9";
// FAIL catches a call that returns instead of throwing.
TEST(OdbcTranslation, OtherProviderIsRefusedWithoutThePassword) {
  try {
    OdbcConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Password=Secret9");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unsupported database provider 'Microsoft.Jet.OLEDB.4.0'");
  }
}

// Both "Password=" and "pwd=" count, in the order they appear, and a braced value comes back
// without its braces, its semicolon not splitting it ({b;2} gives "b;2"); a string with no
// password gives an empty list.
TEST(ConnectionSecrets, FindsPasswordsInBothForms) {
  EXPECT_EQ(ConnectionSecrets("Password=a1;User ID=sa;pwd={b;2}"),
            (std::vector<std::string>{"a1", "b;2"}));
  EXPECT_TRUE(ConnectionSecrets("Driver=SQLite3;Database=x").empty());
}

}  // namespace
}  // namespace cb::platform
