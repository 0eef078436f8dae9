/*
 * Keeps the simulator's cards in one SQLite connection guarded by a mutex. The constructor opens
 * the database and creates and seeds each of the two tables only when sqlite_master lacks it. Exec
 * runs raw SQL text and counts the rows it changed. Query prepares one statement, binds its
 * parameters and turns the rows into a DataTable: columns typed from their declared types, values
 * as text or NULL. Both lock the same mutex, so statements from different threads run one after
 * another.
 */
#include "tools/headoffice/CardStore.h"

#include <sqlite3.h>

#include <charconv>
#include <stdexcept>
#include <utility>

namespace headoffice {
namespace {

// Each table with its demo rows; a table is seeded only when it is created,
// so that rows a test or the demo changed or deleted stay so.
constexpr const char* kStoredValueTable = R"sql(
CREATE TABLE pos_czk (
  vd_card_id TEXT PRIMARY KEY,
  vd_card_flowno TEXT,
  vd_password TEXT,
  vd_balance DECIMAL,
  vd_status TEXT,
  vd_expire_date DATETIME,
  vd_remote_flag INTEGER);
INSERT INTO pos_czk VALUES
  ('8800000000001234', 'F0001234', '123456', 1280.50, '1', '2027-06-30T00:00:00+08:00', 0),
  ('8800000000005678', 'F0005678', '000000', 0, '1', NULL, 0);
)sql";

constexpr const char* kMemberTable = R"sql(
CREATE TABLE pos_hyk (
  vd_card_id TEXT PRIMARY KEY,
  vd_vip_cons_amount DECIMAL,
  vd_vip_cur_cons_amount DECIMAL,
  vd_vip_acc_amount DECIMAL,
  vd_vip_cur_acc_amount DECIMAL);
INSERT INTO pos_hyk VALUES
  ('6600000000000001', 35780.25, 120.5, 3578, 12);
)sql";

// Schema type of a column from its declared SQLite type.
std::string XsType(const char* declared) {
  // A null declared type, which SQLite gives for an expression column such as a CAST in RETURNING,
  // becomes xs:string.
  std::string t = declared ? declared : "";
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Checked in this order: INTEGER gives xs:int, DECIMAL xs:decimal, DATETIME xs:dateTime, TEXT
  // xs:string.
  if (t.find("INT") != std::string::npos) return "xs:int";
  if (t.find("DEC") != std::string::npos || t.find("NUM") != std::string::npos ||
      t.find("MONEY") != std::string::npos) {
    return "xs:decimal";
  }
  if (t.find("DATE") != std::string::npos || t.find("TIME") != std::string::npos) {
    return "xs:dateTime";
  }
  if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos ||
      t.find("DOUB") != std::string::npos) {
    return "xs:double";
  }
  return "xs:string";
}

// Fixed notation never uses an exponent: the seeded 1280.50, stored as 1280.5, comes back as
// "1280.5". A value too long for the buffer falls back to std::to_string, with six decimals.
std::string DoubleText(double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(v);
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

}  // namespace

// The handle is kept even when the open fails, because SQLite returns one to read the message from
// and to close.
CardStore::CardStore(const std::string& path) : db_(nullptr, sqlite3_close) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path.c_str(), &db);
  db_.reset(db);
  if (rc != SQLITE_OK) {
    throw std::runtime_error("cannot open card store " + path + ": " + sqlite3_errmsg(db));
  }
  // Create and seed run in one transaction, and a failure there is rolled back by Exec, so no
  // half-seeded table remains.
  for (auto [table, schema] :
       {std::pair{"pos_czk", kStoredValueTable}, std::pair{"pos_hyk", kMemberTable}}) {
    if (Query("t", "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1",
              {std::string(table)})
            .rows.empty()) {
      Exec(std::string("BEGIN;") + schema + "COMMIT;");
    }
  }
}

CardStore::~CardStore() = default;

// Runs every statement in the text, unlike Query, which prepares only the first.
int CardStore::Exec(const std::string& sql) {
  std::lock_guard lock(mutex_);
  // The count over the whole text: sqlite3_changes would give the last
  // statement's only.
  const sqlite3_int64 before = sqlite3_total_changes64(db_.get());
  char* error = nullptr;
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    // A failure inside an explicit transaction leaves it open: end it, so that
    // the next statement does not run inside it.
    if (!sqlite3_get_autocommit(db_.get())) {
      sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    throw std::runtime_error(message);
  }
  return static_cast<int>(sqlite3_total_changes64(db_.get()) - before);
}

// Only the first statement of sql is prepared; the rest of the text is ignored.
DataTable CardStore::Query(const std::string& table_name, const std::string& sql,
                           const std::vector<SqlValue>& params) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db_.get()));
  }
  std::unique_ptr<sqlite3_stmt, StatementDeleter> statement(raw);
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    if (const auto* text = std::get_if<std::string>(&params[i])) {
      // SQLITE_TRANSIENT makes SQLite copy the text, so the parameter vector need not outlive the
      // call.
      sqlite3_bind_text(raw, index, text->c_str(), static_cast<int>(text->size()),
                        SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_double(raw, index, std::get<double>(params[i]));
    }
  }
  DataTable table;
  table.name = table_name;
  // Columns come from the prepared statement before any step, so a query that yields no rows still
  // has its columns for the schema.
  const int columns = sqlite3_column_count(raw);
  for (int c = 0; c < columns; ++c) {
    table.columns.emplace_back(sqlite3_column_name(raw, c),
                               XsType(sqlite3_column_decltype(raw, c)));
  }
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    auto& row = table.rows.emplace_back();
    for (int c = 0; c < columns; ++c) {
      // Integers, texts and blobs all go through sqlite3_column_text, so an integer 0 becomes "0";
      // only floats use DoubleText.
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_NULL:
          row.emplace_back();
          break;
        case SQLITE_FLOAT:
          row.emplace_back(DoubleText(sqlite3_column_double(raw, c)));
          break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
          row.emplace_back(std::string(text, static_cast<size_t>(sqlite3_column_bytes(raw, c))));
        }
      }
    }
  }
  // A failing step, such as a constraint on an UPDATE with RETURNING, throws, and the rows
  // collected so far are dropped.
  if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_.get()));
  return table;
}

}  // namespace headoffice
