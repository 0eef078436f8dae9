// The shared-append file, the local clock's separators and the program folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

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
