/*
 * Tests the system ExchangeEnv and the exchange steps built on it. The system env is checked on
 * real files for case-blind name matching, folders that are not files, sharing against another
 * holder, and byte paths on Windows. The steps run on a RecordingExchangeEnv, which counts opens
 * and existence tests and records every pause length, so each retry count and pause can be checked
 * exactly. Marker positions count from 1 on the first line, so position 3 of "01T2" is 'T'.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>

#include "fakes/RecordingExchangeEnv.h"
#include "scalelink/ExchangeSteps.h"
#include "scalelink/TempFolder.h"

namespace scalelink {
namespace {

// Another program holding a file open: a writer (which on Windows shares it with everyone)
// or a reader that shares it for reading only. On Linux the share modes map onto flock.
enum class Holder { kWriter, kReader };

// Holds the file open for its own lifetime, so that the env's opens and writes inside the scope
// meet another holder; a failed open or lock is reported but does not stop the test.
class HeldFile {
 public:
#ifdef _WIN32
  HeldFile(const std::filesystem::path& path, Holder holder)
      : handle_(CreateFileW(
            path.wstring().c_str(), holder == Holder::kWriter ? GENERIC_WRITE : GENERIC_READ,
            holder == Holder::kWriter ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  ~HeldFile() {
    CloseHandle(handle_);
  }

 private:
  HANDLE handle_;
#else
  HeldFile(const std::filesystem::path& path, Holder holder) : fd_(::open(path.c_str(), O_RDWR)) {
    EXPECT_GE(fd_, 0);
    // LOCK_NB makes a conflicting lock fail at once rather than block, and the expectation
    // requires that the lock be granted.
    EXPECT_EQ(::flock(fd_, (holder == Holder::kWriter ? LOCK_EX : LOCK_SH) | LOCK_NB), 0);
  }
  ~HeldFile() {
    ::close(fd_);
  }

 private:
  int fd_;
#endif
};

std::string ReadAll(ExchangeEnv::ReadFile& file) {
  std::string content;
  // The buffer is only 7 bytes, so any content longer than that takes several reads; a Read result
  // of 0 or less ends the loop.
  char buffer[7];
  for (long got; (got = file.Read(buffer, sizeof buffer)) > 0;) content.append(buffer, got);
  return content;
}

TEST(SystemExchangeEnv, MatchesNamesWithoutRegardToCase) {
  TempFolder folder;
  const auto env = MakeSystemExchangeEnv();
  ASSERT_TRUE(env->WriteWhole(folder.Dir() + "DIBCTRL.TXT", "first"));
  {
    const auto file = env->OpenShared(folder.Dir() + "dibctrl.TXT");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(*file), "first");
  }

  // A write under another case goes to the existing file, not to a second one.
  ASSERT_TRUE(env->WriteWhole(folder.Dir() + "dibctrl.txt", "second"));
  // Only one file remains, and it keeps the name it was first written under.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"DIBCTRL.TXT"});
  EXPECT_EQ(folder.Read("DIBCTRL.TXT"), "second");
  EXPECT_TRUE(env->FileExists(folder.Dir() + "DibCtrl.Txt"));
}

TEST(SystemExchangeEnv, FoldersAreNotFiles) {
  TempFolder folder;
  const auto env = MakeSystemExchangeEnv();
  std::filesystem::create_directory(folder.path() / ".ctrl.txt");
  // A folder that bears the exchange file's name counts as no file for the test, the open and the
  // write alike.
  EXPECT_FALSE(env->FileExists(folder.Dir() + ".ctrl.txt"));
  EXPECT_EQ(env->OpenShared(folder.Dir() + ".ctrl.txt"), nullptr);
  EXPECT_FALSE(env->WriteWhole(folder.Dir() + ".ctrl.txt", "x"));

  // Where a file and a folder differ only in case (a file system that tells case apart),
  // the file is the one meant.
  if (!folder.CaseSensitive()) return;
  folder.Write(".CTRL.TXT", "");
  // The folder .ctrl.txt and the file .CTRL.TXT exist side by side; FileExists matches the file
  // without regard to case and passes over the folder.
  EXPECT_TRUE(env->FileExists(folder.Dir() + ".ctrl.txt"));
  // A name that differs in its letters, and not only in case, still matches nothing.
  EXPECT_FALSE(env->FileExists(folder.Dir() + "CRTL.TXT"));
}

TEST(SystemExchangeEnv, MissingFolderFailsEveryStep) {
  TempFolder folder;
  const auto env = MakeSystemExchangeEnv();
  const std::string dir = folder.Dir() + "missing/";
  // The missing folder is never created, so the write, the open and the test all fail.
  EXPECT_FALSE(env->WriteWhole(dir + "TX.TXT", "x"));
  EXPECT_EQ(env->OpenShared(dir + "TX.TXT"), nullptr);
  EXPECT_FALSE(env->FileExists(dir + "TX.TXT"));
}

TEST(SystemExchangeEnv, SharesForReadingOnly) {
  TempFolder folder;
  const auto env = MakeSystemExchangeEnv();
  folder.Write("TX.TXT", "record");
  {
    // Another writer keeps readers out.
    HeldFile writer(folder.path() / "TX.TXT", Holder::kWriter);
    // While the writer holds the file, both the shared open and the whole-file write fail.
    EXPECT_EQ(env->OpenShared(folder.Dir() + "TX.TXT"), nullptr);
    EXPECT_FALSE(env->WriteWhole(folder.Dir() + "TX.TXT", "other"));
  }
  {
    // Readers share with readers but keep writers out, and the content survives.
    HeldFile reader(folder.path() / "TX.TXT", Holder::kReader);
    const auto file = env->OpenShared(folder.Dir() + "TX.TXT");
    ASSERT_NE(file, nullptr);
    // The reader blocks the whole-file write, while the env's own shared open succeeds and still
    // reads the full content.
    EXPECT_FALSE(env->WriteWhole(folder.Dir() + "TX.TXT", "other"));
    EXPECT_EQ(ReadAll(*file), "record");
  }
  // Once both holders have closed, the write goes through again.
  EXPECT_TRUE(env->WriteWhole(folder.Dir() + "TX.TXT", "other"));
  EXPECT_EQ(folder.Read("TX.TXT"), "other");
}

#ifdef _WIN32
// Paths arrive as GBK bytes; bytes that are no GBK text name no file.
TEST(SystemExchangeEnv, PathsAreGbkText) {
  TempFolder folder;
  const auto env = MakeSystemExchangeEnv();
  std::filesystem::create_directory(folder.path() / L"\u79E4");  // the GBK bytes B3 D3
  const std::string dir = folder.Dir() + "\xB3\xD3/";
  // The byte path is converted to the wide folder name created above, so the file lands inside
  // that folder.
  ASSERT_TRUE(env->WriteWhole(dir + "TX.TXT", "record"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / L"\u79E4" / L"TX.TXT"));
  EXPECT_TRUE(env->FileExists(dir + "tx.txt"));
  EXPECT_NE(env->OpenShared(dir + "TX.TXT"), nullptr);

  // 0x81 followed by a space is no valid pair, so conversion fails and each step fails rather than
  // naming some other file.
  const std::string broken = folder.Dir() + "\x81\x20/";
  EXPECT_FALSE(env->WriteWhole(broken + "TX.TXT", "record"));
  EXPECT_FALSE(env->FileExists(broken + "TX.TXT"));
  EXPECT_EQ(env->OpenShared(broken + "TX.TXT"), nullptr);
}
#endif

TEST(OpenWait, GivesUpAfterTwentyAttemptsTenMillisecondsApart) {
  TempFolder folder;
  RecordingExchangeEnv env;
  EXPECT_EQ(OpenWait(env, folder.Dir() + "TX.TXT"), nullptr);
  // A missing file costs 20 opens, each followed by a 10 ms pause, the last one included; an
  // existing file opens at the first try with no pause.
  EXPECT_EQ(env.opens["TX.TXT"], 20);
  EXPECT_EQ(env.pauses, std::vector<int>(20, 10));

  folder.Write("TX.TXT", "");
  env.pauses.clear();
  EXPECT_NE(OpenWait(env, folder.Dir() + "TX.TXT"), nullptr);
  EXPECT_TRUE(env.pauses.empty());
}

TEST(WriteExchangeFile, WritesTextWithCrLfAfterWaitingForTheFile) {
  TempFolder folder;
  RecordingExchangeEnv env;
  // After its 20 waits WriteExchangeFile still creates the file; a later write replaces the
  // content, and even empty text gets its CRLF.
  ASSERT_TRUE(WriteExchangeFile(env, folder.Dir() + "CTRL.TXT", "R"));
  EXPECT_EQ(folder.Read("CTRL.TXT"), "R\r\n");
  EXPECT_EQ(env.pauses, std::vector<int>(20, 10));  // the file was not there yet

  env.pauses.clear();
  ASSERT_TRUE(WriteExchangeFile(env, folder.Dir() + "CTRL.TXT", ""));
  EXPECT_EQ(folder.Read("CTRL.TXT"), "\r\n");
  EXPECT_TRUE(env.pauses.empty());

  // A missing folder still fails after the waits.
  EXPECT_FALSE(WriteExchangeFile(env, folder.Dir() + "missing/CTRL.TXT", "R"));
}

TEST(ReadMarker, TakesTheByteAtAPositionOfTheFirstLine) {
  // A line shorter than the position, an empty file, or a byte that lies only on a later line
  // gives no marker; readable stays true because the file opens in each case.
  struct Case {
    const char* what;
    std::string content;
    std::size_t position;
    std::optional<char> marker;
  } const cases[] = {
      {"control file", "-t TX.TXT\r\n-r RX.TXT\r\n", 2, 't'},
      {"record", "01T2...\r\n", 3, 'T'},
      {"no line end", "01*", 3, '*'},
      {"one byte for position 2", "x\r\n", 2, std::nullopt},
      {"empty file", "", 2, std::nullopt},
      {"marker on second line only", "a\nbc\r\n", 2, std::nullopt},
      {"lone CR left out", "ab\rc\r\n", 3, 'c'},
      {"CR before LF not counted", "ab\r\n", 3, std::nullopt},
      {"0x1A ends the file",
       "a\x1A"
       "bc",
       2, std::nullopt},
      {"case matters", "01t", 3, 't'},
      {"long line without end", "01*" + std::string(100000, 'x'), 3, '*'},
  };
  // Each case gets a fresh folder and env, so no case sees another's file or counts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Write("TX.TXT", c.content);
    RecordingExchangeEnv env;
    const MarkerReading reading = ReadMarker(env, folder.Dir() + "TX.TXT", c.position);
    EXPECT_TRUE(reading.readable);
    EXPECT_EQ(reading.marker, c.marker);
  }
}

TEST(PollMarker, ReadsUpToTheMostReadsWithPausesBetween) {
  TempFolder folder;
  folder.Write("TX.TXT", "01T2\r\n");
  RecordingExchangeEnv env;
  // The fields are position, marker, most reads and pause ms: 400 reads with a 213 ms pause
  // between each pair give 399 pauses and none after the last read.
  EXPECT_EQ(PollMarker(env, folder.Dir() + "TX.TXT", {3, '*', 400, 213}), PollResult::kNotSeen);
  EXPECT_EQ(env.opens["TX.TXT"], 400);
  EXPECT_EQ(env.pauses, std::vector<int>(399, 213));

  env.pauses.clear();
  // The marker is there at the first read, so there is no pause.
  EXPECT_EQ(PollMarker(env, folder.Dir() + "TX.TXT", {3, 'T', 300, 223}), PollResult::kSeen);
  EXPECT_TRUE(env.pauses.empty());

  // The marker shows while the poll goes on: the poll ends with the next read.
  env.pauses.clear();
  // onPause runs after the pause is recorded, so the third pause writes the '*', the next read
  // sees it, and the count stays at three.
  env.onPause = [&](int) {
    if (env.pauses.size() == 3) folder.Write("TX.TXT", "01*2\r\n");
  };
  EXPECT_EQ(PollMarker(env, folder.Dir() + "TX.TXT", {3, '*', 300, 223}), PollResult::kSeen);
  EXPECT_EQ(env.pauses.size(), 3u);
}

TEST(PollMarker, FailsAtOnceWhenTheFileCannotBeRead) {
  TempFolder folder;
  RecordingExchangeEnv env;
  // A file that cannot be opened yields kReadFailed rather than kNotSeen, and the poll stops at
  // once instead of counting it as a read without the marker.
  EXPECT_EQ(PollMarker(env, folder.Dir() + "TX.TXT", {3, '*', 300, 223}), PollResult::kReadFailed);
  EXPECT_EQ(env.pauses, std::vector<int>(20, 10));  // one OpenWait, no poll pause
}

TEST(PathsFit, AllowsAtMost259Bytes) {
  const std::string dir(251, 'd');
  // 251 + 8 = 259 fits; a 9-byte name makes 260, and one such name fails the whole list even
  // though the other fits.
  EXPECT_TRUE(PathsFit(dir, {"CTRL.TXT"}));
  EXPECT_FALSE(PathsFit(dir, {"TX.TXT", ".ctrl.txt"}));
}

}  // namespace
}  // namespace scalelink
