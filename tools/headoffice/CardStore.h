// The simulator's card store: an SQLite database (in memory by default) with
// the head office's stored-value card table `pos_czk` and member card table
// `pos_hyk`, each seeded with demo cards when it is created. Safe to use from
// several threads.
//
// Seeded cards:
//   pos_czk  vd_card_id        vd_card_flowno  vd_password  vd_balance
//            8800000000001234  F0001234        123456       1280.50
//            8800000000005678  F0005678        000000       0
//   pos_hyk  vd_card_id        vd_vip_cur_acc_amount (current points)
//            6600000000000001  12
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "tools/headoffice/AsmxMessages.h"

struct sqlite3;

namespace headoffice {

// A value bound to a statement parameter.
using SqlValue = std::variant<std::string, double>;

class CardStore {
 public:
  // Opens the database at `path` (":memory:" for one in memory), creating the
  // file when it does not exist, and creates each of the two tables with its
  // demo rows when it is missing. An existing table is left as it is.
  // Throws std::runtime_error when SQLite refuses.
  explicit CardStore(const std::string& path);
  ~CardStore();

  // Runs the text as it is, one or more statements, and answers the number of
  // rows they inserted, changed or deleted. Throws std::runtime_error with
  // SQLite's message on failure; statements before the failing one keep their
  // effect.
  int Exec(const std::string& sql);

  // Runs one statement with its parameters bound in order (?1, ?2, ...) and
  // answers the rows it yields (a query, or a change with RETURNING) as a
  // DataSet table of that name, the columns typed from their declared types.
  // Throws std::runtime_error with SQLite's message on failure.
  DataTable Query(const std::string& table_name, const std::string& sql,
                  const std::vector<SqlValue>& params);

 private:
  std::mutex mutex_;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_;
};

}  // namespace headoffice
