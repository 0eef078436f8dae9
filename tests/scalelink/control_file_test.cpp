/*
 * Checks the scale link's control-file writers. ControlText builds the option text. DibCtrl writes
 * that text to DIBCTRL.TXT and reads it back until it matches. Ctrl writes a command line to
 * CTRL.TXT and tests once for an entry named .ctrl.txt. Most cases run against
 * RecordingExchangeEnv, which records each pause, each open by name and each existence test, so
 * the exact pause pattern can be checked without waiting. The CtrlRealTime cases run Ctrl with the
 * system env and check only lower bounds on elapsed time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fakes/RecordingExchangeEnv.h"
#include "scalelink/ControlFile.h"
#include "scalelink/TempFolder.h"

namespace scalelink {
namespace {

const char* const kControlComPort0 =
    "-t TX.TXT\r\n"
    "-r RX.TXT\r\n"
    "-v 9600\r\n"
    "-p COM1\r\n"
    "-P \r\n"
    "-b 8\r\n"
    "-a 0\r\n"
    "-T 04,50\r\n"
    "-I 1\r\n"
    "-w 0\r\n"
    "-f 0\r\n"
    "-C 0\r\n"
    "-D 25000\r\n"
    "-R 25001\r\n"
    "-e 0\r\n"
    "-m 2\r\n"
    "-L 1\r\n"
    "-S 1\r\n"
    "-i c:\\user\\bosqua\\dibalcom\\InfoService\\\r\n"
    "-A 1\r\n"
    "-j 3001,3000\r\n"
    "-k 3001,3000\r\n"
    "-B COM1\r\n"
    "-d 05#192.168.1.20:3000\r\n";

TEST(ControlText, ComPortZeroMeansCom1) {
  EXPECT_EQ(ControlText(5, "192.168.1.20", 0), kControlComPort0);
}

TEST(ControlText, PortScaleNumberAndAddressFillTheirLines) {
  struct Case {
    std::int32_t scaleNo;
    const char* ip;
    std::int32_t comPort;
    const char* port;   // lines 4 and 23
    const char* mode;   // line 16
    const char* scale;  // line 24
  } const cases[] = {
      {5, "192.168.1.20", 0, "COM1", "-m 2", "-d 05#192.168.1.20:3000"},
      {5, "", 0, "COM1", "-m 2", "-d 05#:3000"},
      {123, "10.0.0.7", 3, "COM3", "-m 0", "-d 123#10.0.0.7:3000"},
      {5, "h", 12, "COM12", "-m 0", "-d 05#h:3000"},
      {-5, "h", 1, "COM1", "-m 0", "-d -05#h:3000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comPort);
    std::string expected = kControlComPort0;
    // Each from text must occur in the base text; a failed find gives npos, and replace then
    // throws.
    auto replace = [&](const std::string& from, const std::string& to) {
      expected.replace(expected.find(from), from.size(), to);
    };
    replace("-p COM1\r\n", std::string("-p ") + c.port + "\r\n");
    replace("-m 2\r\n", std::string(c.mode) + "\r\n");
    replace("-B COM1\r\n", std::string("-B ") + c.port + "\r\n");
    replace("-d 05#192.168.1.20:3000\r\n", std::string(c.scale) + "\r\n");
    EXPECT_EQ(ControlText(c.scaleNo, c.ip, c.comPort), expected);
  }
}

TEST(DibCtrl, WritesTheControlFileAndReadsItBack) {
  TempFolder folder;
  RecordingExchangeEnv env;
  EXPECT_EQ(DibCtrl(env, folder.Dir(), 5, "192.168.1.20", 0), 0);
  // 24 option lines, then an empty 25th line; only the one file, under its upper-case name.
  EXPECT_EQ(folder.Read("DIBCTRL.TXT"), std::string(kControlComPort0) + "\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  // The only pauses are the wait for the new file to appear before the write.
  EXPECT_EQ(env.pauses, std::vector<int>(20, 10));
  // Against the 200 opens in the changing-file case below, the single open shows that the first
  // read-back matched.
  EXPECT_EQ(env.opens["dibctrl.TXT"], 1);
}

TEST(DibCtrl, FailsAfterTwoHundredReadsWhenTheFileChanges) {
  TempFolder folder;
  // The file already exists, so none of the 20 short waits for it to appear are recorded.
  folder.Write("DIBCTRL.TXT", "");
  RecordingExchangeEnv env;
  // Another program replaces the control file as soon as it is written.
  env.afterWrite = [&](const std::string&) { folder.Write("DIBCTRL.TXT", "xx\r\n"); };
  EXPECT_EQ(DibCtrl(env, folder.Dir(), 5, "h", 0), -1);
  EXPECT_EQ(env.opens["dibctrl.TXT"], 200);
  // 200 opens with a 213 pause between each pair gives 199 pauses, with none after the last try.
  EXPECT_EQ(env.pauses, std::vector<int>(199, 213));
}

TEST(DibCtrl, MissingFolderFails) {
  TempFolder folder;
  RecordingExchangeEnv env;
  // The wait for the file gives up after 20 pauses of 10, and nothing is ever opened.
  EXPECT_EQ(DibCtrl(env, folder.Dir() + "missing/", 5, "h", 0), -1);
  EXPECT_EQ(env.pauses, std::vector<int>(20, 10));
  EXPECT_EQ(env.opens.count("dibctrl.TXT"), 0u);
}

struct CtrlCase {
  const char* what;
  const char* busy;  // "file", "folder" or nothing named ".ctrl.txt"
  int result;
  std::vector<int> pauses;
};

TEST(Ctrl, WritesTheCommandAndTestsOnceForTheBusyFile) {
  const CtrlCase cases[] = {
      {"no .ctrl.txt", "", 0, {500}},
      {"file .ctrl.txt", "file", -1, {213, 500}},
      {"folder .ctrl.txt", "folder", 0, {500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Write("CTRL.TXT", "old command\r\n");
    if (std::string(c.busy) == "file") folder.Write(".ctrl.txt", "");
    if (std::string(c.busy) == "folder")
      std::filesystem::create_directory(folder.path() / ".ctrl.txt");
    RecordingExchangeEnv env;
    // The command replaces CTRL.TXT in every case. A .ctrl.txt file adds a 213 pause before the
    // usual 500 and gives -1, while a folder of that name is ignored.
    EXPECT_EQ(Ctrl(env, folder.Dir(), "CLR 05"), c.result);
    EXPECT_EQ(folder.Read("CTRL.TXT"), "CLR 05\r\n");
    EXPECT_EQ(env.pauses, c.pauses);
    EXPECT_EQ(env.existenceTests, 1);
  }
}

TEST(Ctrl, EmptyCommandIsALineEndOnly) {
  TempFolder folder;
  RecordingExchangeEnv env;
  EXPECT_EQ(Ctrl(env, folder.Dir(), ""), 0);
  EXPECT_EQ(folder.Read("CTRL.TXT"), "\r\n");
}

TEST(Ctrl, MissingFolderFailsWithoutTheCommandPause) {
  TempFolder folder;
  RecordingExchangeEnv env;
  // The missing folder fails in the wait for the file, so the 500 pause that follows a write never
  // comes.
  EXPECT_EQ(Ctrl(env, folder.Dir() + "missing/", "R"), -1);
  EXPECT_EQ(env.pauses, std::vector<int>(20, 10));
}

// Real time, lower bounds only.
class CtrlRealTime : public testing::Test {
 protected:
  std::chrono::milliseconds Timed(const std::string& dir, int expectedResult) {
    const auto env = MakeSystemExchangeEnv();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Ctrl(*env, dir, "R"), expectedResult);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }
  TempFolder folder;
};

TEST_F(CtrlRealTime, TakesAtLeastHalfASecond) {
  folder.Write("CTRL.TXT", "");
  EXPECT_GE(Timed(folder.Dir(), 0).count(), 500);
}

TEST_F(CtrlRealTime, BusyFileAddsItsPause) {
  folder.Write("CTRL.TXT", "");
  folder.Write(".ctrl.txt", "");
  // 713 is the busy file's 213 plus the usual 500.
  EXPECT_GE(Timed(folder.Dir(), -1).count(), 713);
}

TEST_F(CtrlRealTime, BusyFolderDoesNotCount) {
  folder.Write("CTRL.TXT", "");
  std::filesystem::create_directory(folder.path() / ".ctrl.txt");
  EXPECT_GE(Timed(folder.Dir(), 0).count(), 500);
}

TEST_F(CtrlRealTime, MissingFolderFails) {
  // 200 is the wait's 20 pauses of 10.
  EXPECT_GE(Timed(folder.Dir() + "missing/", -1).count(), 200);
}

}  // namespace
}  // namespace scalelink
