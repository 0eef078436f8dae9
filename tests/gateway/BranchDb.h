// Branch databases for the start-up check: SQLite files made with the SQLite
// library itself, and the test environment that reaches them through ODBC.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fakes/Fakes.h"
#include "fakes/RealAdapters.h"
#include "fakes/TempDir.h"
#include "platform/CodePage.h"

namespace cb::gateway::testing {

using SysVars = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A branch database with the table "xt_xx" holding the variables.
inline void MakeSqliteDb(const std::string& path, const std::string& create_sql,
                         const SysVars& vars) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  auto exec = [&](const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "sqlite3_exec";
      sqlite3_free(err);
      sqlite3_close(db);
      throw std::runtime_error(msg);
    }
  };
  if (!create_sql.empty()) exec(create_sql);
  for (const auto& [id, value] : vars) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into xt_xx(vd_sys_var_id, vd_sys_var_value) values(?, ?)", -1,
                       &st, nullptr);
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    if (value)
      sqlite3_bind_text(st, 2, value->c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(st, 2);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

inline constexpr char kXtXx[] =
    "create table xt_xx(vd_sys_var_id varchar(40), vd_sys_var_value varchar(200))";

// Forwards to an ODBC connection and records the strings it is given.
class RecordingConnection : public platform::DbConnection {
 public:
  explicit RecordingConnection(std::vector<std::string>* given) : given_(given) {}
  void Connect(const std::string& s) override {
    given_->push_back(s);
    odbc_.Connect(s);
  }
  void Disconnect() noexcept override { odbc_.Disconnect(); }
  bool Connected() const override { return odbc_.Connected(); }
  platform::DbResultSet Query(const std::string& sql, int timeout) override {
    return odbc_.Query(sql, timeout);
  }

 private:
  std::vector<std::string>* given_;
  fakes::RealOdbcConnection odbc_;
};

// Fakes for the registry, boxes and event loop; real files, INI and ODBC in a
// temporary program folder.
struct BranchEnv {
  BranchEnv() {
    fake.program_folder.path = dir.Path();
    fake.env.files = &files;
    fake.env.profile = &profile;
    fake.env.new_db_connection = [this] { return std::make_unique<RecordingConnection>(&given); };
  }
  void SetConnection(const std::string& text) {
    fake.registry.WriteValue(platform::RegRoot::LocalMachine, "\\SOFTWARE\\morvel", "Connection",
                             platform::RegValue::String(text));
  }
  std::string SqliteConnection(const std::string& file) const {
    return "Driver=SQLite3;Database=" + fakes::DriverPath(dir.File(file));
  }
  // The log lines of May 2024 (the fake clock's month), in UTF-8.
  std::vector<std::string> LogLines() const {
    const std::string text =
        platform::GbkToUtf8(fakes::ReadFileBytes(dir.File("DaDivOvaErr20245.log")));
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find("\r\n", start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
  }

  fakes::TempDir dir;
  fakes::FakeEnv fake;
  fakes::RealFileSystem files;
  fakes::RealProfile profile;
  std::vector<std::string> given;  // connection strings handed to the database
};

}  // namespace cb::gateway::testing
