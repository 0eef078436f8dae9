// ReadWriteIni over real INI files in a temporary program folder.
#include <gtest/gtest.h>

#include "cardbridge/gateway/untGLOBAL.h"
#include "fakes/Fakes.h"
#include "fakes/RealAdapters.h"
#include "fakes/TempDir.h"

namespace cb::gateway {
namespace {

using fakes::ReadFileBytes;
using fakes::WriteFileBytes;

// Each test gets its own temporary folder as AppPath, with real file and profile adapters
// installed in the fake environment.
class ReadWriteIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.env.files = &files;
    fake.env.profile = &profile;
    AppPath.Set(dir.Path());
  }
  bool Exists() const { return files.FileExists(dir.File("VuvUza.ini")); }
  std::string Ini() const { return ReadFileBytes(dir.File("VuvUza.ini")); }

  fakes::TempDir dir;
  fakes::FakeEnv fake;
  fakes::RealFileSystem files;
  fakes::RealProfile profile;
};

// Reading a key from a missing file writes the default and returns it.
TEST_F(ReadWriteIniTest, ReadOfMissingFileWritesANonEmptyDefault) {
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "TimerInterval", "300000", "R"), "300000");
  EXPECT_EQ(Ini(), "[VuvUza]\r\nTimerInterval=300000\r\n");
}

TEST_F(ReadWriteIniTest, ReadOfMissingFileWithEmptyDefaultCreatesNothing) {
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "Host", "", "R"), "");
  EXPECT_FALSE(Exists());
}

// Names match regardless of letter case and values are trimmed ("host = hq.example " gives
// "hq.example"); a key present but empty gives "", not the default; a missing key gives the
// default without changing an existing file.
TEST_F(ReadWriteIniTest, ReadOfExistingFileLeavesItUnchanged) {
  const std::string ini = "[vuvuza]\r\nhost = hq.example \r\nWebName=\r\n";
  WriteFileBytes(dir.File("VuvUza.ini"), ini);
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "Host", "x", "r"), "hq.example");
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "WebName", "x", "R"), "");  // present, empty
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "TimerInterval", "300000", "R"), "300000");
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "Other", "Host", "dflt", "R"), "dflt");
  EXPECT_EQ(Ini(), ini);
}

// The mode letter works in either case; a write returns the value written, even an empty one.
TEST_F(ReadWriteIniTest, WriteInAnyLetterCaseCreatesFileAndSection) {
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "Host", "hq", "w"), "hq");
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "WebPort", "", "W"), "");
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "HOST", "hq2", "W"), "hq2");
  // The key keeps its first spelling, as with Windows' profile service.
  EXPECT_EQ(Ini(), "[VuvUza]\r\nHost=hq2\r\nWebPort=\r\n");
}

// Only a single R or W counts as a mode; anything else returns "" and creates no file.
TEST_F(ReadWriteIniTest, OtherModeDoesNothing) {
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "Host", "hq", "X"), "");
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "Host", "hq", ""), "");
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "Host", "hq", "RW"), "");
  EXPECT_FALSE(Exists());
}

// With the folder below a plain file, the refused write returns "", and so does a read whose
// default cannot be written.
TEST_F(ReadWriteIniTest, RefusedWriteGivesEmptyText) {
  WriteFileBytes(dir.File("plain"), "x");
  AppPath.Set(dir.File("plain") + "/");
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "Host", "hq", "W"), "");
  EXPECT_EQ(ReadWriteIni("VuvUza.ini", "VuvUza", "TimerInterval", "300000", "R"), "");
}

}  // namespace
}  // namespace cb::gateway
