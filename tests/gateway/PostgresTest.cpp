// The passing branch check once against a real database server: a PostgreSQL
// server of its own on loopback, reached through its ODBC driver.
#include <gtest/gtest.h>

#ifdef _WIN32

// On Windows the test is reported as skipped rather than left out, so the test list is the same on
// both platforms.
TEST(BranchCheckOnServer, PostgresDatabasePasses) {
  GTEST_SKIP() << "Linux only: the test makes and starts its PostgreSQL server with the host's "
                  "programs (initdb, pg_ctl, psql as the user postgres), which a Windows "
                  "process cannot run";
}

#else

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "BranchDb.h"
#include "cardbridge/gateway/untMainDM.h"

namespace cb::gateway {
namespace {

// The server programs are looked up only here; if any is missing, the test is skipped rather than
// failed.
constexpr char kPgBin[] = "/usr/lib/postgresql/15/bin/";

// Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back; the
// result is -1 if either call fails.
int FreeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(s);
  return port;
}

// A server in a temporary folder, stopped when the object goes. As root the
// server runs as the user "postgres", which it requires.
class PostgresServer {
 public:
  PostgresServer() : port_(FreeLoopbackPort()) {
    // As root, every command runs through runuser as postgres, since the server insists on running
    // as that user.
    as_ = geteuid() == 0 ? "runuser -u postgres -- " : "";
    if (geteuid() == 0) {
      const passwd* pw = getpwnam("postgres");
      // The temporary folder must belong to postgres so that initdb and the server can create the
      // data folder, socket and log there; on failure started_ stays false.
      if (!pw || chown(dir_.Path().c_str(), pw->pw_uid, pw->pw_gid) != 0) return;
    }
    const std::string data = dir_.File("data");
    // Trust authentication for user postgres lets both psql and the ODBC driver log in without a
    // password; --no-sync and fsync=off skip flushes to disk.
    if (Run(std::string(kPgBin) + "initdb -D " + data +
            " -A trust -U postgres -E UTF8 --locale=C --no-sync >/dev/null") != 0)
      return;
    // -w waits until the server accepts connections, -k puts its Unix socket in the temporary
    // folder, and listen_addresses limits TCP to loopback.
    started_ = Run(std::string(kPgBin) + "pg_ctl -D " + data + " -l " + dir_.File("server.log") +
                   " -w -o \"-p " + std::to_string(port_) + " -k " + dir_.Path() +
                   " -c listen_addresses=127.0.0.1 -c fsync=off\" start >/dev/null") == 0;
  }
  // dir_ is declared first, so it is destroyed only after this body has stopped the server.
  ~PostgresServer() {
    if (started_)
      Run(std::string(kPgBin) + "pg_ctl -D " + dir_.File("data") +
          " -m immediate -w stop >/dev/null");
  }
  bool started() const { return started_; }
  int port() const { return port_; }

  // Returns psql's exit status, which ON_ERROR_STOP makes non-zero when any statement fails; the
  // SQL sits inside double quotes in a shell command, so it must not contain any itself.
  int Sql(const std::string& sql) const {
    return Run(std::string(kPgBin) + "psql -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
               std::to_string(port_) + " -U postgres -d postgres -c \"" + sql + "\" >/dev/null");
  }

 private:
  int Run(const std::string& command) const { return std::system((as_ + command).c_str()); }

  fakes::TempDir dir_;
  int port_;
  std::string as_;
  bool started_ = false;
};

TEST(BranchCheckOnServer, PostgresDatabasePasses) {
  for (const char* tool : {"initdb", "pg_ctl", "psql"})
    if (!std::filesystem::exists(std::string(kPgBin) + tool))
      GTEST_SKIP() << "PostgreSQL server binaries not found in " << kPgBin
                   << " (Debian package postgresql)";
  PostgresServer server;
  ASSERT_TRUE(server.started()) << "the PostgreSQL test server did not start";
  // The branch variable is stored upper-case and one value is NULL; the check must still pass.
  ASSERT_EQ(server.Sql("create table xt_xx(vd_sys_var_id varchar(40), vd_sys_var_value "
                       "varchar(200)); insert into xt_xx values ('G_BRANCH_NO', '0101'), "
                       "('czk_mode', '2'), ('other', null)"),
            0);

  testing::BranchEnv env;
  // No password is given, because the server trusts every login.
  env.SetConnection("Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=" +
                    std::to_string(server.port()) + ";Database=postgres;UID=postgres;");
  TMainDM dm;

  EXPECT_TRUE(env.fake.message_boxes.Boxes().empty());
  EXPECT_TRUE(dm.ADOConnection1->Connected());
  EXPECT_TRUE(dm.Timer1->Enabled());
  EXPECT_EQ(dm.Timer1->Interval(), 300000u);
  EXPECT_EQ(env.fake.event_loop.quit_requests, 0);
  dm.ADOConnection1->Disconnect();
}

}  // namespace
}  // namespace cb::gateway

#endif  // _WIN32
