// The monthly log: file names, line layout, appending, and writers in parallel.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "cardbridge/gateway/untGLOBAL.h"
#include "fakes/Fakes.h"
#include "fakes/RealAdapters.h"
#include "fakes/TempDir.h"
#include "platform/CodePage.h"

namespace cb::gateway {
namespace {

using fakes::FakeEnv;
using fakes::ReadFileBytes;
using fakes::TempDir;

// The fakes, but real files in a temporary program folder.
struct LogEnv {
  LogEnv() {
    fake.program_folder.path = dir.Path();
    fake.env.files = &files;
  }
  std::string Log(const std::string& name) const {
    return platform::GbkToUtf8(ReadFileBytes(dir.File(name)));
  }
  TempDir dir;
  FakeEnv fake;
  fakes::RealFileSystem files;
};

struct MonthCase {
  int year, month;
  const char* file;
};

class LogFileName : public ::testing::TestWithParam<MonthCase> {};

TEST_P(LogFileName, NamesTheMonthWithoutLeadingZero) {
  LogEnv env;
  env.fake.clock.Set({GetParam().year, GetParam().month, 5, 8, 9, 7, 45});
  WriteLog("GetCardInfo", "卡号1");
  EXPECT_EQ(env.Log(GetParam().file),
            "时间:" + std::to_string(GetParam().year) + (GetParam().month < 10 ? "/0" : "/") +
                std::to_string(GetParam().month) + "/05 08:09:07.045 GetCardInfo 描述:卡号1\r\n");
}

INSTANTIATE_TEST_SUITE_P(Months, LogFileName,
                         ::testing::Values(MonthCase{2025, 1, "DaDivOvaErr20251.log"},
                                           MonthCase{2025, 12, "DaDivOvaErr202512.log"},
                                           MonthCase{2024, 10, "DaDivOvaErr202410.log"}));

TEST(WriteLog, WritesGbkWithRegionalSeparators) {
  LogEnv env;
  env.fake.clock.Set({2024, 5, 17, 14, 3, 7, 45});
  env.fake.clock.SetSeparators("-", ".");
  WriteLog("WriteCardSale", "写卡状态：1 写卡成功！");
  const std::string expected =
      "时间:2024-05-17 14.03.07.045 WriteCardSale 描述:写卡状态：1 写卡成功！\r\n";
  EXPECT_EQ(ReadFileBytes(env.dir.File("DaDivOvaErr20245.log")), platform::Utf8ToGbk(expected));
}

TEST(WriteLog, AppendsWithoutTouchingEarlierBytes) {
  LogEnv env;
  const std::string earlier = "earlier \xB0\xA1 bytes without line end";
  fakes::WriteFileBytes(env.dir.File("DaDivOvaErr20245.log"), earlier);
  WriteLog("A", "1");
  WriteLog("B", "2");
  const std::string bytes = ReadFileBytes(env.dir.File("DaDivOvaErr20245.log"));
  ASSERT_EQ(bytes.substr(0, earlier.size()), earlier);
  EXPECT_EQ(platform::GbkToUtf8(bytes.substr(earlier.size())),
            "时间:2024/05/17 14:03:07.045 A 描述:1\r\n时间:2024/05/17 14:03:07.045 B 描述:2\r\n");
}

TEST(WriteLog, KeepsLineBreaksAndEmptyParts) {
  LogEnv env;
  WriteLog("", "");
  WriteLog("Multi", "first\r\nsecond\nthird");
  EXPECT_EQ(env.Log("DaDivOvaErr20245.log"),
            "时间:2024/05/17 14:03:07.045  描述:\r\n"
            "时间:2024/05/17 14:03:07.045 Multi 描述:first\r\nsecond\nthird\r\n");
}

TEST(WriteLog, CharacterOutsideGbkBecomesQuestionMark) {
  LogEnv env;
  WriteLog("C", "a\xF0\x9F\x98\x80z");  // U+1F600
  EXPECT_EQ(env.Log("DaDivOvaErr20245.log"), "时间:2024/05/17 14:03:07.045 C 描述:a?z\r\n");
}

TEST(WriteLog, UnwritableFolderLosesTheLineQuietly) {
  LogEnv env;
  // A folder below a plain file cannot exist, whoever runs the test.
  fakes::WriteFileBytes(env.dir.File("plain"), "x");
  env.fake.program_folder.path = env.dir.File("plain") + "/";
  EXPECT_NO_THROW(WriteLog("A", "lost"));
  EXPECT_EQ(ReadFileBytes(env.dir.File("plain")), "x");

  FakeEnv fake;  // the same through the fake file system
  fake.files.SetUnwritable(fake.program_folder.path);
  WriteLog("A", "lost");
  EXPECT_FALSE(fake.files.FileExists(fake.program_folder.path + "DaDivOvaErr20245.log"));
}

TEST(WriteLog, FileHeldByAnotherWriterLosesTheLine) {
  FakeEnv fake;
  const std::string file = fake.program_folder.path + "DaDivOvaErr20245.log";
  fake.files.SetHeldByOther(file);
  EXPECT_NO_THROW(WriteLog("A", "lost"));
  EXPECT_FALSE(fake.files.FileExists(file));
}

TEST(WriteLog, WithoutPortsDoesNothing) {
  platform::SetCurrentEnv(nullptr);
  EXPECT_NO_THROW(WriteLog("A", "nowhere"));
}

TEST(WriteLog, ParallelWritersLoseAndMixNothing) {
  LogEnv env;
  constexpr int kThreads = 8, kLines = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        WriteLog("T" + std::to_string(t), "线程" + std::to_string(t) + "行" + std::to_string(i));
    });
  for (auto& th : threads) th.join();

  std::istringstream in(env.Log("DaDivOvaErr20245.log"));
  std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLines, false));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    // The writer's and the line's numbers, after " T" and "行"; the whole line
    // is compared below. (No sscanf: Windows' C library stops at a format's
    // text beyond ASCII.)
    const size_t t_at = line.find(" T"), i_at = line.rfind("行");
    ASSERT_TRUE(t_at != std::string::npos && i_at != std::string::npos) << line;
    const int t = std::atoi(line.c_str() + t_at + 2);
    const int i = std::atoi(line.c_str() + i_at + std::string("行").size());
    ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kLines) << line;
    const std::string whole = "时间:2024/05/17 14:03:07.045 T" + std::to_string(t) + " 描述:线程" +
                              std::to_string(t) + "行" + std::to_string(i);
    ASSERT_EQ(line, whole);
    EXPECT_FALSE(seen[t][i]) << "twice: " << line;
    seen[t][i] = true;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// A clock one millisecond later at every reading, so that each line's time is
// its own and the file's order can be checked against it.
class TickingClock : public platform::Clock {
 public:
  DateParts Now() const override {
    const int n = ++ticks_;
    return {2024, 5, 17, n / 3600000, n / 60000 % 60, n / 1000 % 60, n % 1000};
  }
  std::string DateSeparator() const override { return "/"; }
  std::string TimeSeparator() const override { return ":"; }

 private:
  mutable std::atomic<int> ticks_{0};
};

// Real files, each append slowed down, counting the opens and checking that
// no two appends of this process hold the file at once.
class SlowFiles : public fakes::RealFileSystem {
 public:
  bool AppendShared(const std::string& path, std::string_view bytes) override {
    EXPECT_EQ(in_flight_.fetch_add(1), 0) << "two appends at once";
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const bool ok = fakes::RealFileSystem::AppendShared(path, bytes);
    --in_flight_;
    ++opens_;
    return ok;
  }
  int Opens() const { return opens_; }

 private:
  std::atomic<int> in_flight_{0};
  std::atomic<int> opens_{0};
};

// Real files in a temporary folder, a ticking clock and slow appends.
struct TimedLogEnv {
  TimedLogEnv() {
    env.fake.env.clock = &clock;
    env.fake.env.files = &files;
  }
  LogEnv env;
  TickingClock clock;
  SlowFiles files;
};

TEST(WriteLog, ParallelLinesLandInTheOrderOfTheirTimesWithFewerOpens) {
  TimedLogEnv timed;
  LogEnv& env = timed.env;
  SlowFiles& files = timed.files;
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) WriteLog("T" + std::to_string(t), std::to_string(i));
    });
  for (auto& th : threads) th.join();

  std::istringstream in(env.Log("DaDivOvaErr20245.log"));
  std::string line;
  long last_time = -1;
  std::vector<int> next(kThreads, 0);
  int count = 0;
  while (std::getline(in, line)) {
    // The ASCII part after the date, scanned on its own (Windows' C library
    // stops at a format's text beyond ASCII); the whole line is compared too.
    const std::string head = "时间:2024/05/17 ", tail = " 描述:";
    const size_t tail_at = line.find(tail);
    ASSERT_TRUE(line.rfind(head, 0) == 0 && tail_at != std::string::npos) << line;
    int h = 0, m = 0, sec = 0, ms = 0, t = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%d:%d:%d.%d T%d", &h, &m, &sec, &ms, &t), 5)
        << line;
    const int i = std::atoi(line.c_str() + tail_at + tail.size());
    ASSERT_EQ(line, line.substr(0, tail_at + tail.size()) + std::to_string(i) + "\r");
    const long time = ((h * 60L + m) * 60 + sec) * 1000 + ms;
    EXPECT_GT(time, last_time) << line;
    last_time = time;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]++) << line;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
  EXPECT_LT(files.Opens(), kThreads * kLines);
}

TEST(WriteLog, HeldLinesGoOutTogetherWhenTheHoldEnds) {
  TimedLogEnv timed;
  LogEnv& env = timed.env;
  SlowFiles& files = timed.files;
  const std::string file = env.dir.File("DaDivOvaErr20245.log");
  {
    LogHold hold;
    WriteLog("A", "1");
    {
      LogHold inner;
      WriteLog("B", "2");
    }
    EXPECT_FALSE(files.FileExists(file)) << "written while held";
    WriteHeldLog();
    EXPECT_EQ(files.Opens(), 1);
    WriteLog("C", "3");
    WriteLog("D", "4");
    EXPECT_EQ(files.Opens(), 1);
  }
  EXPECT_EQ(files.Opens(), 2);
  WriteLog("E", "5");
  EXPECT_EQ(files.Opens(), 3);
  EXPECT_EQ(env.Log("DaDivOvaErr20245.log"),
            "时间:2024/05/17 00:00:00.001 A 描述:1\r\n"
            "时间:2024/05/17 00:00:00.002 B 描述:2\r\n"
            "时间:2024/05/17 00:00:00.003 C 描述:3\r\n"
            "时间:2024/05/17 00:00:00.004 D 描述:4\r\n"
            "时间:2024/05/17 00:00:00.005 E 描述:5\r\n");
}

TEST(WriteLog, AHoldKeepsBackOnlyItsOwnThreadsLines) {
  LogEnv env;
  TickingClock clock;
  env.fake.env.clock = &clock;
  LogHold hold;
  WriteLog("Held", "1");
  std::thread([] { WriteLog("Other", "2"); }).join();
  // The other thread's writing call takes the held line along, in time order.
  EXPECT_EQ(env.Log("DaDivOvaErr20245.log"),
            "时间:2024/05/17 00:00:00.001 Held 描述:1\r\n"
            "时间:2024/05/17 00:00:00.002 Other 描述:2\r\n");
}

#ifndef _WIN32
// Another writer's lock, as the Linux file adapter takes it.
TEST(WriteLog, FileIsHeldOnlyWhileALineIsWritten) {
  LogEnv env;
  WriteLog("A", "1");
  const std::string file = env.dir.File("DaDivOvaErr20245.log");
  const int other = ::open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  // Nothing of this process holds the file after the call.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  WriteLog("B", "lost while another writer holds the file");
  ::close(other);
  WriteLog("C", "3");
  EXPECT_EQ(env.Log("DaDivOvaErr20245.log"),
            "时间:2024/05/17 14:03:07.045 A 描述:1\r\n时间:2024/05/17 14:03:07.045 C 描述:3\r\n");
}
#endif

}  // namespace
}  // namespace cb::gateway
