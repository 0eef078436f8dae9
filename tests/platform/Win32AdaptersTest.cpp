// The Win32 adapters of the class ports, through the cases of their POSIX
// twins where the behaviour is the same: the registry (in the 32-bit view),
// the profile service, files with share modes, the clock, the program folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <thread>

#include "cardbridge/common/Error.h"
#include "fakes/TempDir.h"
#include "platform/CodePage.h"
#include "platform/NumberSettings.h"
#include "platform/win32/OdbcConnectionW.h"
#include "platform/win32/Win32Adapters.h"
#include "platform/win32/Win32EventLoop.h"
#include "platform/win32/Win32Files.h"
#include "platform/win32/WinText.h"

namespace cb::platform {
namespace {

constexpr RegRoot HKLM = RegRoot::LocalMachine;
constexpr RegRoot HKCR = RegRoot::ClassesRoot;
// The class key the tests write under ClassesRoot; TearDown deletes it, subkeys included.
constexpr char kClsid[] = "CLSID\\{5C0F7D2E-4B3A-4C47-9A3B-2E7C1D0F4A11}";

class Win32RegistryTest : public ::testing::Test {
 protected:
  // Runs even when a test fails part-way, so keys from one test never reach the next or stay on
  // the machine. Deleting a key that is already gone is accepted.
  void TearDown() override {
    reg.DeleteKey(HKLM, "SOFTWARE\\morvel");
    reg.DeleteKey(HKCR, kClsid);
  }
  Win32Registry reg;
};

TEST_F(Win32RegistryTest, KeysAndValues) {
  EXPECT_FALSE(reg.ReadValue(HKLM, "\\SOFTWARE\\morvel", "Connection"));
  EXPECT_FALSE(reg.KeyExists(HKLM, "\\SOFTWARE\\morvel"));
  ASSERT_TRUE(reg.CreateKey(HKLM, "\\SOFTWARE\\morvel"));
  // Paths are taken with or without a leading or trailing backslash and in any letter case, as the
  // registry ignores case in key names.
  EXPECT_TRUE(reg.KeyExists(HKLM, "software\\MORVEL\\"));
  EXPECT_TRUE(reg.KeyExists(HKLM, "SOFTWARE"));
  // A freshly created key holds no values, so reading one still gives nothing.
  EXPECT_FALSE(reg.ReadValue(HKLM, "\\SOFTWARE\\morvel", "Connection"));

  ASSERT_TRUE(reg.WriteValue(HKCR, kClsid, "Sockets", RegValue::String("1")));
  // An empty value name addresses the key's default value. Writing it also creates the
  // LocalServer32 subkey, which the checks below find and then see deleted.
  ASSERT_TRUE(reg.WriteValue(HKCR, std::string(kClsid) + "\\LocalServer32", "",
                             RegValue::String("C:\\cardbridge\\cardbridge.exe")));
  ASSERT_TRUE(reg.WriteValue(HKCR, kClsid, "WEB", RegValue::String("2")));
  // Value names match without regard to case: "WEB" was written, and "web" reads it.
  EXPECT_EQ(reg.ReadValue(HKCR, kClsid, "web"), RegValue::String("2"));
  EXPECT_EQ(reg.ReadValue(HKCR, std::string(kClsid) + "\\LocalServer32", ""),
            RegValue::String("C:\\cardbridge\\cardbridge.exe"));
  EXPECT_FALSE(reg.ReadValue(HKLM, kClsid, "Web"));  // another root

  // Deleting a value that is not there counts as success, so a cleanup need not test first.
  ASSERT_TRUE(reg.DeleteValue(HKCR, kClsid, "Sockets"));
  ASSERT_TRUE(reg.DeleteValue(HKCR, kClsid, "Sockets"));  // gone already: fine
  EXPECT_FALSE(reg.ReadValue(HKCR, kClsid, "Sockets"));
  // DeleteKey removes the whole tree below the key, while its parent CLSID and the key under the
  // other root stay.
  ASSERT_TRUE(reg.DeleteKey(HKCR, kClsid));
  EXPECT_FALSE(reg.KeyExists(HKCR, std::string(kClsid) + "\\LocalServer32"));
  EXPECT_TRUE(reg.KeyExists(HKCR, "CLSID"));
  EXPECT_TRUE(reg.KeyExists(HKLM, "SOFTWARE\\morvel"));
  ASSERT_TRUE(reg.DeleteKey(HKCR, kClsid));  // gone already: fine

  // A path naming only the root, whether empty or a lone backslash, is refused for writing and
  // reading alike, so no value lands directly under HKLM.
  for (const char* root_only : {"", "\\"}) {
    EXPECT_FALSE(reg.WriteValue(HKLM, root_only, "Connection", RegValue::String("x")));
    EXPECT_FALSE(reg.ReadValue(HKLM, root_only, "Connection"));
  }
}

TEST_F(Win32RegistryTest, KindsAndTextsComeBackAsStored) {
  const std::string key = "SOFTWARE\\morvel\\VuvUza";
  // Non-ASCII text in a string value must survive the round trip unchanged in UTF-8.
  ASSERT_TRUE(reg.WriteValue(HKLM, key, "Connection",
                             RegValue::String("Provider=SQLOLEDB.1;Data Source=门店")));
  // An expandable string comes back unexpanded, with %SystemRoot% still in it, and keeps its kind.
  ASSERT_TRUE(reg.WriteValue(HKLM, key, "Path", RegValue::ExpandString("%SystemRoot%\\x")));
  // Each value must come back as the same kind and not only the same contents, since RegValue
  // equality covers both.
  ASSERT_TRUE(reg.WriteValue(HKLM, key, "Port", RegValue::Dword(0x12345678)));
  EXPECT_EQ(reg.ReadValue(HKLM, key, "Connection"),
            RegValue::String("Provider=SQLOLEDB.1;Data Source=门店"));
  EXPECT_EQ(reg.ReadValue(HKLM, key, "Path"), RegValue::ExpandString("%SystemRoot%\\x"));
  EXPECT_EQ(reg.ReadValue(HKLM, key, "Port"), RegValue::Dword(0x12345678));
}

#ifdef _WIN64
// The 64-bit build reads and writes the keys the shipped 32-bit program sees.
TEST_F(Win32RegistryTest, LocalMachineSoftwareIsThe32BitView) {
  ASSERT_TRUE(reg.WriteValue(HKLM, "SOFTWARE\\morvel", "View", RegValue::String("32")));
  HKEY key = nullptr;
  // KEY_WOW64_64KEY opens the native 64-bit view, where the 32-bit view's keys appear under
  // Wow6432Node. Finding morvel there shows the adapter wrote through the 32-bit view.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\morvel", 0,
                          KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
}
#endif

TEST(Win32Profile, ReadsWithWindowsRules) {
  fakes::TempDir dir;
  const std::string f = dir.File("a.ini");
  // Lines end in CRLF, and the file mixes a comment, spaces around a value, an empty value and a
  // quoted one.
  fakes::WriteFileBytes(f,
                        "; comment\r\n[Main]\r\n  Host = hq.example  \r\nEmpty=\r\nQuoted=\" two "
                        "words \"\r\n[Other]\r\nPort=8080\r\n");
  Win32Profile pr;
  // Section and key names match in any case, and spaces around the value are trimmed.
  EXPECT_EQ(pr.ReadString(f, "MAIN", "HOST", "d"), "hq.example");
  // An empty value is returned as empty, not replaced by the default.
  EXPECT_EQ(pr.ReadString(f, "Main", "Empty", "d"), "");
  // A value in double quotes loses the quotes but keeps the spaces inside them.
  EXPECT_EQ(pr.ReadString(f, "Main", "Quoted", "d"), " two words ");
  EXPECT_EQ(pr.ReadString(f, "Other", "Port", "d"), "8080");
  EXPECT_EQ(pr.ReadString(f, "Main", "Missing", "d"), "d");
  EXPECT_EQ(pr.ReadString(f, "Nowhere", "Host", "d"), "d");
  EXPECT_EQ(pr.ReadString(dir.File("none.ini"), "Main", "Host", "d"), "d");
  // Reading a missing file gives the default and must not create the file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.ini")));
  const std::string longer(3000, 'v');
  // A 3000-character value must be written and read back whole.
  ASSERT_TRUE(pr.WriteString(f, "Main", "Long", longer));
  EXPECT_EQ(pr.ReadString(f, "Main", "Long", "d"), longer);
}

TEST(Win32Profile, WritesReplaceAddAndCreate) {
  fakes::TempDir dir;
  const std::string f = dir.File("b.ini");
  Win32Profile pr;
  // Writing to a file that does not exist yet creates it, with the section and key in it.
  ASSERT_TRUE(pr.WriteString(f, "VuvUza", "TimerInterval", "300000"));
  EXPECT_EQ(pr.ReadString(f, "vuvuza", "timerinterval", "d"), "300000");
  // Replaces the file with two sections, a blank line between them and a trailing comment, to
  // check that writes edit it in place.
  fakes::WriteFileBytes(f, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n; keep me\r\n");
  // Lower-case "a" and upper-case "X" find section A and its key x, so the existing x=1 becomes
  // 10.
  ASSERT_TRUE(pr.WriteString(f, "a", "X", "10"));
  // An empty value is stored as a key with nothing after "=", and it reads back as empty rather
  // than the default.
  ASSERT_TRUE(pr.WriteString(f, "A", "z", ""));
  // A section not yet in the file is added.
  ASSERT_TRUE(pr.WriteString(f, "C", "w", "3"));
  EXPECT_EQ(pr.ReadString(f, "A", "x", "d"), "10");
  EXPECT_EQ(pr.ReadString(f, "A", "z", "d"), "");
  EXPECT_EQ(pr.ReadString(f, "B", "y", "d"), "2");
  EXPECT_EQ(pr.ReadString(f, "C", "w", "d"), "3");
  // A comment in another section survives the edits.
  EXPECT_NE(fakes::ReadFileBytes(f).find("; keep me"), std::string::npos);
  // WriteString does not create missing folders; it reports failure instead.
  EXPECT_FALSE(pr.WriteString(dir.File("no/such/folder.ini"), "A", "x", "1"));
}

// The profile service reads and writes INI files in the ANSI code page: GBK
// on the branches' machines (and in the suite's runs under Wine).
TEST(Win32Profile, KeepsTheFileInGbk) {
  // Other code pages skip rather than fail, since the expected file bytes depend on the code page.
  if (GetACP() != 936) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 936";
  fakes::TempDir dir;
  const std::string f = dir.File("VuvUza.ini");
  // The file holds GBK bytes, and ReadString must hand back UTF-8.
  fakes::WriteFileBytes(f, "[VuvUza]\r\nShop=" + Utf8ToGbk("门店") + "\r\n");
  Win32Profile pr;
  EXPECT_EQ(pr.ReadString(f, "VuvUza", "Shop", "d"), "门店");
  ASSERT_TRUE(pr.WriteString(f, "VuvUza", "Clerk", "张三"));
  // A UTF-8 value must land in the file as GBK bytes.
  EXPECT_NE(fakes::ReadFileBytes(f).find("Clerk=" + Utf8ToGbk("张三")), std::string::npos);
}

TEST(Win32FileSystem, AppendsSharedForReadingOnly) {
  fakes::TempDir dir;
  const std::string f = dir.File("VuvUza.log");
  Win32FileSystem files;
  EXPECT_FALSE(files.FileExists(f));
  // AppendShared creates the file on first use and appends after that.
  ASSERT_TRUE(files.AppendShared(f, "one\r\n"));
  ASSERT_TRUE(files.AppendShared(f, "two\r\n"));
  EXPECT_TRUE(files.FileExists(f));
  // A folder does not count as an existing file.
  EXPECT_FALSE(files.FileExists(dir.Path()));
  EXPECT_EQ(files.ReadWholeFile(f), "one\r\ntwo\r\n");
  {
    // Another writer holds the file: the append fails at once, the reader still reads.
    HANDLE other =
        CreateFileW(std::filesystem::path(f).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(files.AppendShared(f, "three\r\n"));
    // The failed append left the file as it was.
    EXPECT_EQ(files.ReadWholeFile(f), "one\r\ntwo\r\n");
    CloseHandle(other);
  }
  {
    // A reader that shares reading only keeps every writer out.
    HANDLE reader = CreateFileW(std::filesystem::path(f).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(files.AppendShared(f, "three\r\n"));
    CloseHandle(reader);
  }
  // With both handles closed, the third line goes in after the first two.
  EXPECT_TRUE(files.AppendShared(f, "three\r\n"));
  EXPECT_EQ(files.ReadWholeFile(f), "one\r\ntwo\r\nthree\r\n");
  // A missing file reads as nothing, not as empty text.
  EXPECT_FALSE(files.ReadWholeFile(dir.File("none.log")));
}

// A stamp is given only for a file left alone for the settling time, and any
// write, attribute change or replacement gives another.
TEST(Win32FileSystem, StampChangesWithTheFile) {
  fakes::TempDir dir;
  const std::string f = dir.File("layout.xml");
  fakes::WriteFileBytes(f, "one");
  // The default settling time refuses a stamp for a file this fresh. The zero settling time below
  // lets every later call give one.
  EXPECT_FALSE(Win32FileSystem().Stamp(f)) << "a file written just now has no stamp yet";
  Win32FileSystem fs(std::chrono::nanoseconds(0));
  EXPECT_FALSE(fs.Stamp(dir.File("missing")));
  EXPECT_FALSE(fs.Stamp(dir.Path()));  // a folder
  const auto first = fs.Stamp(f);
  ASSERT_TRUE(first);
  // An untouched file gives the same stamp twice.
  EXPECT_EQ(fs.Stamp(f), first);
  ASSERT_TRUE(fs.AppendShared(f, "two"));
  const auto appended = fs.Stamp(f);
  EXPECT_NE(appended, first);
  // Only an attribute changes here, not the size or contents, yet the stamp must change.
  ASSERT_TRUE(SetFileAttributesW(win32::Widen(f).c_str(), FILE_ATTRIBUTE_READONLY));
  const auto marked = fs.Stamp(f);
  EXPECT_NE(marked, appended);
  // The read-only mark is cleared first, since MoveFileExW refuses to replace a read-only target.
  ASSERT_TRUE(SetFileAttributesW(win32::Widen(f).c_str(), FILE_ATTRIBUTE_NORMAL));
  const std::string other = dir.File("other.xml");
  // "onetwo" is 6 bytes, the size of the file after "one" and "two", so the size alone cannot tell
  // the two files apart.
  fakes::WriteFileBytes(other, "onetwo");  // the same size, put in its place
  ASSERT_TRUE(
      MoveFileExW(win32::Widen(other).c_str(), win32::Widen(f).c_str(), MOVEFILE_REPLACE_EXISTING));
  const auto replaced = fs.Stamp(f);
  EXPECT_NE(replaced, appended);
  EXPECT_NE(replaced, marked);
}

TEST(Win32FileSystem, AWriteThatFailsPartWayIsCutOffAgain) {
  fakes::TempDir dir;
  const std::string f = dir.File("VuvUza.log");
  Win32FileSystem files;
  ASSERT_TRUE(files.AppendShared(f, "one\r\n"));
  // A disk that takes `room` more bytes, as WriteFile sees it: a short count
  // while some room is left, then a failure.
  struct Case {
    const char* name;
    unsigned long room;
    bool zeroCountOnFull;  // a write of nothing instead of a failure
  };
  // The text written below is 13 bytes. With room 0 the write fails at once. Room 3 takes "two"
  // first, room 8 takes "two two " first, and room 4 takes "two " and then writes nothing.
  const Case cases[] = {
      {"full at once", 0, false},
      {"full part-way", 3, false},
      {"full after most of it", 8, false},
      {"write of nothing", 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied per case and captured by reference, so each case's disk starts with its own room and
    // every write uses it up.
    unsigned long room = c.room;
    // The fake disk writes at most what room allows and reports the short count. Once room is 0 it
    // either fails or, in the last case, reports success with nothing written.
    const win32::BlockWriter disk = [&](void* h, const char* data, unsigned long size,
                                        unsigned long* written) {
      *written = 0;
      if (room == 0) return c.zeroCountOnFull;
      DWORD n = 0;
      if (!WriteFile(h, data, std::min(size, room), &n, nullptr)) return false;
      room -= n;
      *written = n;
      return true;
    };
    HANDLE h = CreateFileW(std::filesystem::path(f).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Whatever bytes went in before the failure must be cut off again, so AppendWhole returns
    // false and the file still ends after "one\r\n".
    EXPECT_FALSE(win32::AppendWhole(h, "two two two\r\n", disk));
    EXPECT_EQ(files.ReadWholeFile(f), "one\r\n");  // readable while it is open
    CloseHandle(h);
    EXPECT_EQ(files.ReadWholeFile(f), "one\r\n");
  }
  // Short counts that go on to the end are no failure; the next append joins
  // whole lines.
  unsigned long calls = 0;
  const win32::BlockWriter slow = [&](void* h, const char* data, unsigned long size,
                                      unsigned long* written) {
    ++calls;
    // Each call writes at most 2 bytes, so "two\r\n" (5 bytes) goes in as 2, 2 and 1 over three
    // calls.
    return WriteFile(h, data, std::min(size, 2ul), written, nullptr) != 0;
  };
  HANDLE h = CreateFileW(std::filesystem::path(f).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(win32::AppendWhole(h, "two\r\n", slow));
  CloseHandle(h);
  EXPECT_EQ(calls, 3u);
  // The next append lands after a whole "two\r\n" line.
  EXPECT_TRUE(files.AppendShared(f, "three\r\n"));
  EXPECT_EQ(files.ReadWholeFile(f), "one\r\ntwo\r\nthree\r\n");
}

TEST(Win32NumberSettings, DecimalSeparatorFollowsTheUsersRegionalSettings) {
  // The user's own setting, as the regional settings' dialog stores it, put
  // back at the end.
  wchar_t saved[8] = L".";
  // saved starts as "." so the restore has a value even if reading the setting fails.
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, saved, 8);
  // The destructor puts the user's setting back even when an ASSERT ends the test early.
  struct Restore {
    const wchar_t* value;
    ~Restore() { SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, value); }
  } restore{saved};
  struct Case {
    const wchar_t* setting;
    char separator;
  };
  // Only a setting of one ASCII character is taken. A non-ASCII character or two characters fall
  // back to '.'.
  const Case cases[] = {
      {L",", ','},
      {L".", '.'},
      {L"\u066B", '.'},  // the Arabic decimal separator, outside ASCII
      {L",,", '.'},      // two characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring_view(c.setting).size());
    ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, c.setting));
    EXPECT_EQ(RegionalDecimalSeparator(), c.separator);
  }
}

TEST(Win32Clock, GivesLocalTimeAndRegionalSeparators) {
  Win32Clock clock;
  SYSTEMTIME before;
  GetLocalTime(&before);
  // The year is compared with GetLocalTime taken just before; the other fields are checked by
  // range only.
  const DateParts now = clock.Now();
  EXPECT_EQ(now.year, before.wYear);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.millisecond, 999);
  EXPECT_FALSE(clock.DateSeparator().empty());
  EXPECT_FALSE(clock.TimeSeparator().empty());
}

TEST(Win32ProgramFolder, IsTheFolderOfThisProgram) {
  const std::string folder = Win32ProgramFolder().Path();
  ASSERT_FALSE(folder.empty());
  // The folder ends with a backslash, and parent_path drops that empty last part: "C:\app\" gives
  // "C:\app", the same as the program file's parent.
  EXPECT_EQ(folder.back(), '\\');
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_EQ(std::filesystem::path(self).parent_path(), std::filesystem::path(folder).parent_path());
}

TEST(Win32EventLoop, TimersTickOnTheLoopUntilAQuitFromAnotherThread) {
  Win32EventLoop loop;
  auto ticking = loop.CreateTimer();
  auto disabled = loop.CreateTimer();
  auto zero = loop.CreateTimer();
  int ticks = 0, others = 0;
  std::thread quitter;
  // On the third tick another thread asks the loop to quit, which checks that RequestQuit works
  // from outside the loop's thread.
  ticking->OnTick = [&] {
    if (++ticks == 3) quitter = std::thread([&] { loop.RequestQuit(); });
  };
  // disabled has an interval but is never enabled, and zero is enabled with no interval, so
  // neither may tick.
  disabled->OnTick = zero->OnTick = [&] { ++others; };
  ticking->SetInterval(10);
  ticking->SetEnabled(true);
  disabled->SetInterval(10);
  zero->SetEnabled(true);  // interval 0: never ticks
  // Run returns 0 after the quit request. ticks may pass 3 if the timer fires again before the
  // quit lands.
  EXPECT_EQ(loop.Run(), 0);
  // The quitter thread is started inside a tick, so it can only be joined after Run returns.
  quitter.join();
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(others, 0);
  EXPECT_TRUE(ticking->Enabled());
  EXPECT_EQ(ticking->Interval(), 10u);
}

// The W calls end to end. Under Wine, odbc32 hands the connection to the
// host's unixODBC, whose SQLite driver takes a host path; where no such driver
// is registered the case is skipped.
TEST(OdbcConnectionW, QueriesInUtf16ThroughTheSystemsOdbc) {
  // A random file name keeps concurrent runs apart; the path is a host path for the driver.
  const std::string db = "/tmp/cbtest-odbcw-" + std::to_string(std::random_device()()) + ".db";
  OdbcConnectionW connection;
  try {
    // Connect throws when no such driver is registered, and that becomes a skip rather than a
    // failure.
    connection.Connect("Driver=SQLite3;Database=" + db);
  } catch (const Exception& e) {
    GTEST_SKIP() << "no SQLite3 ODBC driver: " << e.what();
  }
  ASSERT_TRUE(connection.Connected());
  connection.Query("CREATE TABLE card (no TEXT, name TEXT, points INTEGER)", 5);
  // The second row holds NULL in name, to tell NULL apart from empty text.
  connection.Query("INSERT INTO card VALUES ('8001', '张三', 120), ('8002', NULL, 0)", 5);
  const DbResultSet rows = connection.Query("SELECT no, name, points FROM card ORDER BY no", 5);
  EXPECT_EQ(rows.columns, (std::vector<std::string>{"no", "name", "points"}));
  ASSERT_EQ(rows.rows.size(), 2u);
  // Text comes back as UTF-8, an INTEGER as its decimal text, and NULL as nullopt.
  EXPECT_EQ(rows.rows[0][1], "张三");
  EXPECT_EQ(rows.rows[0][2], "120");
  EXPECT_EQ(rows.rows[1][1], std::nullopt);
  // A bad query throws Exception, and so does any query after Disconnect.
  EXPECT_THROW(connection.Query("SELECT nothing FROM nowhere", 5), Exception);
  connection.Disconnect();
  EXPECT_FALSE(connection.Connected());
  EXPECT_THROW(connection.Query("SELECT 1", 5), Exception);
  // The database file is removed through Z:, which Wine maps to the host's root by default.
  DeleteFileW(std::filesystem::path("Z:" + db).c_str());
}

}  // namespace
}  // namespace cb::platform
