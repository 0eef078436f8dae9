// The system's ODBC adapter (POSIX or W calls) against SQLite files made with
// the SQLite library.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "cardbridge/common/Error.h"
#include "fakes/RealAdapters.h"
#include "fakes/TempDir.h"

namespace cb::platform {
namespace {

// Each test gets its own fixture, so a new temporary folder holds a fresh t.db. The file is built
// with the SQLite library itself, so the ODBC adapter only ever reads data it did not write.
class OdbcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("t.db").c_str(), &db), SQLITE_OK);
    // Row 1 has a non-ASCII name and a NULL note. Row 2's name is 10000 bytes long, which is more
    // than one fetch returns, so the adapter must join the pieces.
    const std::string long_text(10000, 'x');
    const std::string sql =
        "create table t(id integer, name text, note text);"
        "insert into t values(1, '门店', null);"
        "insert into t values(2, '" +
        long_text + "', 'n');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::string Conn() const {
    return "Driver=SQLite3;Database=" + fakes::DriverPath(dir.File("t.db"));
  }

  fakes::TempDir dir;
  fakes::RealOdbcConnection db;
};

TEST_F(OdbcConnectionTest, QueryGivesColumnsRowsAndNulls) {
  EXPECT_FALSE(db.Connected());
  db.Connect(Conn());
  ASSERT_TRUE(db.Connected());
  // Each query names its columns in select order; the rows come back as text per column.
  const DbResultSet rs = db.Query("select id, name, note from t order by id", 10);
  EXPECT_EQ(rs.columns, (std::vector<std::string>{"id", "name", "note"}));
  ASSERT_EQ(rs.rows.size(), 2u);
  EXPECT_EQ(rs.rows[0][0], "1");
  EXPECT_EQ(rs.rows[0][1], "门店");
  // A NULL column is an empty optional, which is not the same as an empty string.
  EXPECT_EQ(rs.rows[0][2], std::nullopt);
  EXPECT_EQ(rs.rows[1][1], std::string(10000, 'x'));  // arrives in pieces
  EXPECT_TRUE(db.Query("select id from t where id = 99", 10).rows.empty());
  // A statement without a result set gives an empty one.
  const DbResultSet none = db.Query("insert into t values(3, 'c', null)", 10);
  EXPECT_TRUE(none.columns.empty());
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(db.Query("select count(*) from t", 10).rows[0][0], "3");
  db.Disconnect();
  EXPECT_FALSE(db.Connected());
  // Once disconnected, a query must throw the common Exception type and must not return an empty
  // result.
  EXPECT_THROW(db.Query("select 1", 10), Exception);
}

TEST_F(OdbcConnectionTest, ErrorsCarryTheDatabasesMessage) {
  db.Connect(Conn());
  try {
    db.Query("select * from no_such_table", 10);
    FAIL() << "no error";
  } catch (const Exception& e) {
    // The database's own text, which names the missing table, must be passed on in the message.
    EXPECT_NE(e.Message().find("no_such_table"), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(db.Connected());  // a failed statement keeps the connection
}

TEST_F(OdbcConnectionTest, FailedConnectNamesNoPassword) {
  // Two connection strings that hold a password, one in driver form and one in provider form;
  // neither can connect. Each must fail with a non-empty message that does not repeat the
  // password, and must leave the object disconnected.
  for (const std::string& conn :
       {std::string("Driver=NoSuchDriver;UID=sa;PWD=Secret77"),
        std::string("Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;User ID=sa;Password=Secret77")}) {
    try {
      db.Connect(conn);
      FAIL() << "connected with " << conn;
    } catch (const Exception& e) {
      EXPECT_FALSE(e.Message().empty());
      EXPECT_EQ(e.Message().find("Secret77"), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(db.Connected());
  }
}

}  // namespace
}  // namespace cb::platform
