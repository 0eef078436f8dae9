// The shared-append file, the local clock's separators and the program folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "fakes/TempDir.h"
#include "platform/posix/ClockLocal.h"
#include "platform/posix/FileSystemPosix.h"
#include "platform/posix/ProgramFolderProc.h"

namespace cb::platform {
namespace {

TEST(FileSystemPosix, AppendsAndNeverTruncates) {
  fakes::TempDir dir;
  FileSystemPosix fs;
  const std::string f = dir.File("log.txt");
  EXPECT_FALSE(fs.FileExists(f));
  ASSERT_TRUE(fs.AppendShared(f, "one\r\n"));
  ASSERT_TRUE(fs.AppendShared(f, "two\r\n"));
  EXPECT_TRUE(fs.FileExists(f));
  EXPECT_FALSE(fs.FileExists(dir.Path()));  // a folder is no file
  EXPECT_EQ(fakes::ReadFileBytes(f), "one\r\ntwo\r\n");
  EXPECT_FALSE(fs.AppendShared(dir.File("missing/log.txt"), "x"));
}

// A stamp is given only for a file left alone for the settling time, and any
// write, permission change or replacement gives another.
TEST(FileSystemPosix, StampChangesWithTheFile) {
  fakes::TempDir dir;
  const std::string f = dir.File("layout.xml");
  fakes::WriteFileBytes(f, "one");
  EXPECT_FALSE(FileSystemPosix().Stamp(f)) << "a file written just now has no stamp yet";
  FileSystemPosix fs(std::chrono::nanoseconds(0));
  EXPECT_FALSE(fs.Stamp(dir.File("missing")));
  EXPECT_FALSE(fs.Stamp(dir.Path()));  // a folder
  const auto first = fs.Stamp(f);
  ASSERT_TRUE(first);
  EXPECT_EQ(fs.Stamp(f), first);
  ASSERT_TRUE(fs.AppendShared(f, "two"));
  const auto appended = fs.Stamp(f);
  EXPECT_NE(appended, first);
  ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
  const auto chmodded = fs.Stamp(f);
  EXPECT_NE(chmodded, appended);
  const std::string other = dir.File("other.xml");
  fakes::WriteFileBytes(other, "onetwo");  // the same size, put in its place
  ASSERT_EQ(::rename(other.c_str(), f.c_str()), 0);
  EXPECT_NE(fs.Stamp(f), chmodded);
}

TEST(FileSystemPosix, AnotherWriterMakesTheAppendFailButReadersMayRead) {
  fakes::TempDir dir;
  FileSystemPosix fs;
  const std::string f = dir.File("log.txt");
  ASSERT_TRUE(fs.AppendShared(f, "one\r\n"));
  const int other = ::open(f.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(fs.AppendShared(f, "lost\r\n"));
  EXPECT_EQ(fakes::ReadFileBytes(f), "one\r\n");
  ::close(other);
  EXPECT_TRUE(fs.AppendShared(f, "two\r\n"));
  EXPECT_EQ(fakes::ReadFileBytes(f), "one\r\ntwo\r\n");
}

// A log line of n bytes ending in CR LF.
std::string Line(int number, size_t n) {
  std::string line = "line " + std::to_string(number) + " ";
  line.resize(n - 2, 'x');
  return line + "\r\n";
}

// Appends lines of 1000 bytes until an append fails, then once more; every
// failure must leave the file as it was, so only whole lines remain.
void FillUntilFull(const std::string& file, size_t expectAtMost) {
  FileSystemPosix fs;
  std::string expected;
  int number = 0;
  while (fs.AppendShared(file, Line(number, 1000))) {
    expected += Line(number++, 1000);
    ASSERT_LE(expected.size(), expectAtMost) << "never full";
  }
  const auto whole = [&] {
    const std::string content = fakes::ReadFileBytes(file);
    return content == expected ? ::testing::AssertionSuccess()
                               : ::testing::AssertionFailure()
                                     << content.size() << " bytes, " << expected.size()
                                     << " in whole lines";
  };
  EXPECT_TRUE(whole());
  EXPECT_FALSE(fs.AppendShared(file, Line(number, 1000)));
  EXPECT_TRUE(whole());
  EXPECT_GT(number, 0);
}

TEST(FileSystemPosix, AFullFileSystemLeavesOnlyWholeLines) {
  // A 64 KB tmpfs, where this process may mount one: its last page fills
  // part of a line before the write fails.
  {
    fakes::TempDir dir;
    const std::string folder = dir.File("small");
    std::filesystem::create_directory(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0) {
      FillUntilFull(folder + "/DaDivOvaErr20245.log", 64 * 1024);
      ::umount2(folder.c_str(), MNT_DETACH);
    } else {
      std::printf("no tmpfs mounted (%s): the file-size limit stands in\n", std::strerror(errno));
    }
  }
  // The process's file-size limit gives the same short write on any file
  // system: 10.5 lines fit.
  fakes::TempDir dir;
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 10500;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  FillUntilFull(dir.File("DaDivOvaErr20245.log"), 10500);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousSignal);
  EXPECT_EQ(fakes::ReadFileBytes(dir.File("DaDivOvaErr20245.log")).size(), 10000u);
}

TEST(FileSystemPosix, ReadsAWholeFileAndAnswersNothingForWhatIsNoFile) {
  fakes::TempDir dir;
  FileSystemPosix fs;
  const std::string f = dir.File("layout.adtg");
  std::string bytes(40000, 'x');  // more than one read's worth
  bytes += std::string("\0\xff\r\n", 4);
  fakes::WriteFileBytes(f, bytes);
  EXPECT_EQ(fs.ReadWholeFile(f), bytes);
  EXPECT_EQ(fs.ReadWholeFile(dir.File("missing.adtg")), std::nullopt);
  EXPECT_EQ(fs.ReadWholeFile(dir.Path()), std::nullopt);
}

TEST(ClockLocal, SeparatorsFollowTheFormats) {
  EXPECT_EQ(ClockLocal::SeparatorOf("%m/%d/%y", "/"), "/");
  EXPECT_EQ(ClockLocal::SeparatorOf("%d.%m.%Y", "/"), ".");
  EXPECT_EQ(ClockLocal::SeparatorOf("%Y-%m-%d", "/"), "-");
  EXPECT_EQ(ClockLocal::SeparatorOf("%H:%M:%S", ":"), ":");
  EXPECT_EQ(ClockLocal::SeparatorOf("%Y年%m月%d日", "/"), "/");
  EXPECT_EQ(ClockLocal::SeparatorOf("", ":"), ":");
  EXPECT_EQ(ClockLocal::SeparatorOf(nullptr, ":"), ":");
}

TEST(ClockLocal, NowIsAPlausibleLocalTime) {
  const DateParts now = ClockLocal().Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
}

TEST(ProgramFolderProc, IsTheTestBinarysFolder) {
  const std::string folder = ProgramFolderProc().Path();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(folder + "platform_test"));
}

}  // namespace
}  // namespace cb::platform
