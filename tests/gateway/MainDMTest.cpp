// The data module's start-up: settings, the branch database check against
// real databases through ODBC, the timer and the quit request.
#include <gtest/gtest.h>

#include "BranchDb.h"
#include "cardbridge/gateway/untGLOBAL.h"
#include "cardbridge/gateway/untMainDM.h"
#include "platform/CodePage.h"

namespace cb::gateway {
namespace {

using testing::BranchEnv;
using testing::kXtXx;
using testing::MakeSqliteDb;
using testing::SysVars;

// The five texts the start-up check is expected to show and log, compared byte for byte with both
// the box text and the description part of the log line, so any change to the data module's
// wording has to be made here as well.
constexpr char kNoConnection[] = "无法获取数据库连接设置，请在本机器安装霁禾系统并连接好数据库！";
constexpr char kConnectFailed[] = "数据库连接失败";
constexpr char kNotOurs[] = "非霁禾数据库连接";
constexpr char kNoBranch[] = "本地机构无效";
constexpr char kCardMode[] = "储值卡模式非[连锁，总部管理、各店通用（金额在总部）]";

// A variable table that passes the check: a non-empty branch number and czk_mode exactly "2", plus
// an unrelated row that must be ignored.
const SysVars kGood = {{"g_branch_no", "001"}, {"czk_mode", "2"}, {"other", "x"}};

// How a failure case fills the Connection value: no value, a string value, a DWORD value, or a
// string naming a SQLite file built for that case.
enum class Conn { Missing, Text, Dword, Sqlite };

// One row of the parameterised failure test; its name becomes the test's suffix, so it must be
// unique and a valid identifier.
struct CheckCase {
  const char* name;
  Conn conn;
  std::string text;        // the stored text for Conn::Text
  std::string create_sql;  // for Conn::Sqlite: the table ("" for none)
  SysVars vars;
  const char* message;
  bool connects;  // whether the text reaches the connection
};

// The cases run roughly in the order the check gets further: no usable text, a failed connection,
// a database without the expected table or columns, then rows that fail the branch or card-mode
// test. The mode cases show that czk_mode is compared exactly, so " 2", "02", "2 ", "" and "1" all
// fail. ModeMissing stores the branch as "G_Branch_No" and still expects the card-mode message,
// not kNoBranch, so the branch lookup must ignore letter case.
std::vector<CheckCase> FailureCases() {
  return {
      {"NoValue", Conn::Missing, "", "", {}, kNoConnection, false},
      {"BlanksOnly", Conn::Text, "   ", "", {}, kNoConnection, false},
      {"ControlsOnly", Conn::Text, " \t\r\n ", "", {}, kNoConnection, false},
      {"WrongKind", Conn::Dword, "", "", {}, "Invalid data type for 'Connection'", false},
      {"NoSuchDriver",
       Conn::Text,
       "Driver=NoSuchDriver;Database=x;PWD=Secret123",
       "",
       {},
       kConnectFailed,
       true},
      {"SqlServerDown",
       Conn::Text,
       "Provider=SQLOLEDB.1;Password=Secret123;Persist Security Info=True;User ID=sa;"
       "Initial Catalog=pos;Data Source=127.0.0.1,1",
       "",
       {},
       kConnectFailed,
       true},
      {"OtherProvider",
       Conn::Text,
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb",
       "",
       {},
       kConnectFailed,
       true},
      {"NoTable", Conn::Sqlite, "", "create table other(a int)", {}, kNotOurs, true},
      {"NoColumns",
       Conn::Sqlite,
       "",
       "create table xt_xx(name text, value text)",
       {},
       kNotOurs,
       true},
      {"NoBranchRow", Conn::Sqlite, "", kXtXx, {{"czk_mode", "2"}}, kNoBranch, true},
      {"EmptyBranch",
       Conn::Sqlite,
       "",
       kXtXx,
       {{"g_branch_no", ""}, {"czk_mode", "2"}},
       kNoBranch,
       true},
      {"NullBranch",
       Conn::Sqlite,
       "",
       kXtXx,
       {{"g_branch_no", std::nullopt}, {"czk_mode", "2"}},
       kNoBranch,
       true},
      {"ModeLeadingBlank",
       Conn::Sqlite,
       "",
       kXtXx,
       {{"g_branch_no", "001"}, {"czk_mode", " 2"}},
       kCardMode,
       true},
      {"ModeLeadingZero",
       Conn::Sqlite,
       "",
       kXtXx,
       {{"g_branch_no", "001"}, {"czk_mode", "02"}},
       kCardMode,
       true},
      {"ModeTrailingBlank",
       Conn::Sqlite,
       "",
       kXtXx,
       {{"g_branch_no", "001"}, {"czk_mode", "2 "}},
       kCardMode,
       true},
      {"ModeEmpty",
       Conn::Sqlite,
       "",
       kXtXx,
       {{"g_branch_no", "001"}, {"czk_mode", ""}},
       kCardMode,
       true},
      {"ModeMissing", Conn::Sqlite, "", kXtXx, {{"G_Branch_No", "001"}}, kCardMode, true},
      {"ModeOne",
       Conn::Sqlite,
       "",
       kXtXx,
       {{"g_branch_no", "001"}, {"czk_mode", "1"}},
       kCardMode,
       true},
  };
}

class BranchCheckFailure : public ::testing::TestWithParam<CheckCase> {};

// Every failure must give exactly one log line and one information box with the same text, leave
// the connection closed and the timer off, and ask to quit once.
TEST_P(BranchCheckFailure, LogsOnceShowsOnceAndAsksToQuit) {
  const CheckCase& c = GetParam();
  BranchEnv env;
  // For Conn::Sqlite the stored text is only known once the file path exists, so it is replaced
  // there; for Missing and Dword it stays empty and is not checked, because connects is false.
  std::string stored = c.text;
  switch (c.conn) {
    case Conn::Missing:
      break;
    case Conn::Text:
      env.SetConnection(c.text);
      break;
    case Conn::Dword:
      // A DWORD under the Connection name; the expected message is the registry's type error
      // rather than the no-connection text.
      env.fake.registry.WriteValue(platform::RegRoot::LocalMachine, "\\SOFTWARE\\morvel",
                                   "Connection", platform::RegValue::Dword(1));
      break;
    case Conn::Sqlite:
      MakeSqliteDb(env.dir.File("branch.db"), c.create_sql, c.vars);
      stored = env.SqliteConnection("branch.db");
      env.SetConnection(stored);
      break;
  }

  // Construction runs the whole start-up, so every check below looks only at its effects.
  TMainDM dm;

  const auto lines = env.LogLines();
  ASSERT_EQ(lines.size(), 1u);
  // The time is the fake clock's fixed reading and the caption must be InitDatabase, so a wrong
  // caption fails here as well.
  EXPECT_EQ(lines[0], std::string("时间:2024/05/17 14:03:07.045 InitDatabase 描述:") + c.message);
  const auto boxes = env.fake.message_boxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "提示");
  EXPECT_EQ(boxes[0].text, c.message);
  EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Information);
  // The connection must also be closed again when the failure comes after a successful open, as in
  // the NoTable, NoColumns and mode cases.
  EXPECT_FALSE(dm.ADOConnection1->Connected());
  EXPECT_EQ(env.fake.event_loop.quit_requests, 1);
  EXPECT_FALSE(dm.Timer1->Enabled());
  // The text handed to Connect must be the registry value exactly as read, blanks included, and
  // handed over once; cases rejected before connecting must hand over nothing.
  if (c.connects)
    EXPECT_EQ(env.given, std::vector<std::string>{stored});  // as read, not trimmed
  else
    EXPECT_TRUE(env.given.empty());
}

// The lambda makes each case's name the test's suffix, e.g.
// Cases/BranchCheckFailure.LogsOnceShowsOnceAndAsksToQuit/NoTable.
INSTANTIATE_TEST_SUITE_P(Cases, BranchCheckFailure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BranchCheck, PasswordReachesNeitherLogNorBox) {
  BranchEnv env;
  env.SetConnection(
      "Provider=SQLOLEDB.1;Password=Secret123;User ID=sa;Initial Catalog=pos;"
      "Data Source=127.0.0.1,1");
  TMainDM dm;
  // The raw bytes are searched; the password is ASCII, which GBK stores unchanged, so no
  // conversion is needed.
  const std::string log = fakes::ReadFileBytes(env.dir.File("DaDivOvaErr20245.log"));
  EXPECT_EQ(log.find("Secret123"), std::string::npos);
  for (const auto& box : env.fake.message_boxes.Boxes())
    EXPECT_EQ(box.text.find("Secret123"), std::string::npos);
}

// Stale values set beforehand show that start-up resets WebHost to "" and both slots to -1 even
// when the INI gives no host.
TEST(BranchCheck, FirstStartWithGoodDatabaseStartsTheTimer) {
  BranchEnv env;
  MakeSqliteDb(env.dir.File("branch.db"), kXtXx, kGood);
  env.SetConnection(env.SqliteConnection("branch.db"));
  WebHost.Set("stale");
  CardSlot = 7;
  VipSlot = 3;

  TMainDM dm;

  // With no INI present, only TimerInterval is written, with its default 300000; the empty
  // defaults for host, name and port create no keys, as ReadWriteIni does not write an empty
  // default.
  EXPECT_EQ(fakes::ReadFileBytes(env.dir.File("VuvUza.ini")),
            "[VuvUza]\r\nTimerInterval=300000\r\n");
  EXPECT_EQ(AppPath.Get(), env.dir.Path());
  EXPECT_EQ(WebHost.Get(), "");
  EXPECT_EQ(WebName.Get(), "");
  EXPECT_EQ(WebPort.Get(), "");
  EXPECT_EQ(TimerInterval.load(), 300000);
  EXPECT_EQ(CardSlot.load(), -1);
  EXPECT_EQ(VipSlot.load(), -1);
  EXPECT_TRUE(dm.ADOConnection1->Connected());
  EXPECT_TRUE(dm.Timer1->Enabled());
  EXPECT_EQ(dm.Timer1->Interval(), 300000u);
  EXPECT_EQ(env.fake.event_loop.quit_requests, 0);
  EXPECT_TRUE(env.fake.message_boxes.Boxes().empty());
  // A passing check writes no log file at all.
  EXPECT_FALSE(env.files.FileExists(env.dir.File("DaDivOvaErr20245.log")));
  // The registry key is there afterwards, holding the value as stored.
  EXPECT_TRUE(env.fake.registry.KeyExists(platform::RegRoot::LocalMachine, "SOFTWARE\\morvel"));
}

// With no Connection value stored, the key is still expected to exist after start-up.
TEST(BranchCheck, NoRegistryKeyIsCreatedEmpty) {
  BranchEnv env;
  TMainDM dm;
  EXPECT_TRUE(env.fake.registry.KeyExists(platform::RegRoot::LocalMachine, "\\SOFTWARE\\morvel"));
}

TEST(BranchCheck, ExpandableTextIsTakenAsStoredUpToNul) {
  BranchEnv env;
  MakeSqliteDb(env.dir.File("branch.db"), kXtXx, kGood);
  // std::string("\0junk", 5) keeps the NUL and the bytes after it, which a plain literal would cut
  // off; only the text before the NUL may reach Connect.
  env.fake.registry.WriteValue(platform::RegRoot::LocalMachine, "\\SOFTWARE\\morvel", "Connection",
                               platform::RegValue::ExpandString(env.SqliteConnection("branch.db") +
                                                                std::string("\0junk", 5)));
  TMainDM dm;
  EXPECT_TRUE(dm.ADOConnection1->Connected());
  EXPECT_EQ(env.given, std::vector<std::string>{env.SqliteConnection("branch.db")});
}

// Section and keys match regardless of letter case ([VUVUZA], host, WEBPORT); the missing
// TimerInterval falls back to 300000 without being written, so the file's bytes stay the same.
TEST(DataModuleCreate, ExistingIniWithoutIntervalIsReadAndLeftUnchanged) {
  BranchEnv env;
  MakeSqliteDb(env.dir.File("branch.db"), kXtXx, kGood);
  env.SetConnection(env.SqliteConnection("branch.db"));
  const std::string ini = "[VUVUZA]\r\nhost=hq.example\r\nWebName=Card\r\nWEBPORT=8080\r\n";
  fakes::WriteFileBytes(env.dir.File("VuvUza.ini"), ini);
  TMainDM dm;
  EXPECT_EQ(WebHost.Get(), "hq.example");
  EXPECT_EQ(WebName.Get(), "Card");
  EXPECT_EQ(WebPort.Get(), "8080");
  EXPECT_EQ(dm.Timer1->Interval(), 300000u);
  EXPECT_TRUE(dm.Timer1->Enabled());
  EXPECT_EQ(fakes::ReadFileBytes(env.dir.File("VuvUza.ini")), ini);
}

// An interval of 0 counts as valid: the timer is enabled with interval 0.
TEST(DataModuleCreate, ZeroIntervalEnablesATimerThatNeverTicks) {
  BranchEnv env;
  MakeSqliteDb(env.dir.File("branch.db"), kXtXx, kGood);
  env.SetConnection(env.SqliteConnection("branch.db"));
  fakes::WriteFileBytes(env.dir.File("VuvUza.ini"), "[VuvUza]\r\nTimerInterval=0\r\n");
  TMainDM dm;
  EXPECT_TRUE(dm.Timer1->Enabled());
  EXPECT_EQ(dm.Timer1->Interval(), 0u);
}

struct BadInterval {
  const char* ini;  // nullptr: no file in an unwritable folder
  const char* report;
};

class DataModuleCreateBadInterval : public ::testing::TestWithParam<BadInterval> {};

// A TimerInterval that is not a valid integer gives one error box and stops start-up before the
// database check, but asks for no quit and writes no log.
TEST_P(DataModuleCreateBadInterval, ReportsAndSkipsTheCheck) {
  BranchEnv env;
  MakeSqliteDb(env.dir.File("branch.db"), kXtXx, kGood);
  env.SetConnection(env.SqliteConnection("branch.db"));
  if (GetParam().ini) {
    fakes::WriteFileBytes(env.dir.File("VuvUza.ini"), GetParam().ini);
  } else {
    // A plain file serves as the program folder, so nothing can be created below it; the INI read
    // then yields "", as ReadWriteIni does when its default write is refused.
    fakes::WriteFileBytes(env.dir.File("plain"), "x");
    env.fake.program_folder.path = env.dir.File("plain") + "/";
  }

  TMainDM dm;

  const auto boxes = env.fake.message_boxes.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "VuvUza服务器");
  EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Error);
  EXPECT_EQ(boxes[0].text, GetParam().report);
  EXPECT_TRUE(env.given.empty());  // no database check
  EXPECT_FALSE(dm.Timer1->Enabled());
  EXPECT_EQ(env.fake.event_loop.quit_requests, 0);  // the program goes on
  EXPECT_FALSE(env.files.FileExists(env.dir.File("DaDivOvaErr20245.log")));
}

// 99999999999 is above the 32-bit int maximum of 2147483647, so it is rejected like text; the
// nullptr case reports '' because the refused default write leaves the read empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataModuleCreateBadInterval,
    ::testing::Values(
        BadInterval{"[VuvUza]\r\nTimerInterval=abc\r\n", "'abc' is not a valid integer value."},
        BadInterval{"[VuvUza]\r\nTimerInterval=\r\n", "'' is not a valid integer value."},
        BadInterval{"[VuvUza]\r\nTimerInterval=99999999999\r\n",
                    "'99999999999' is not a valid integer value."},
        BadInterval{nullptr, "'' is not a valid integer value."}));

}  // namespace
}  // namespace cb::gateway
