// The simulator's card store: an SQLite database (in memory by default) with a
// stored-value card table `card` and a member card table `vip_card`, seeded with
// a few demo cards when they are created. Safe to use from several threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/headoffice/AsmxMessages.h"

struct sqlite3;

namespace headoffice {

class CardStore {
 public:
  // Opens (creating when needed) the database at `path` (":memory:" for one in
  // memory) and creates the two tables with demo rows when they are missing.
  // Throws std::runtime_error when SQLite refuses.
  explicit CardStore(const std::string& path);
  ~CardStore();

  // Runs one or more statements without results; throws std::runtime_error
  // with SQLite's message on failure.
  void Exec(const std::string& sql);

  // Runs one query with its text parameters bound in order (?1, ?2, ...) and
  // answers its rows as a DataSet table of that name, the columns typed from
  // their declared types.
  DataTable Query(const std::string& table_name, const std::string& sql,
                  const std::vector<std::string>& params);

 private:
  std::mutex mutex_;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_;
};

}  // namespace headoffice
