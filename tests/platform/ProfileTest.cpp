// The INI profile contract, run against the file adapter and the fake.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fakes/Fakes.h"
#include "fakes/TempDir.h"
#include "platform/CodePage.h"
#include "platform/posix/ProfileFile.h"

namespace cb::platform {
namespace {

// Gives a profile and raw access to its files.
struct FileProfile {
  // The profile runs on real files in a temporary folder; Raw and Put work on exact bytes, so
  // tests can compare whole file contents, line ends included.
  fakes::TempDir dir;
  ProfileFile profile;
  std::string Path(const std::string& name) { return dir.File(name); }
  std::string Raw(const std::string& path) { return fakes::ReadFileBytes(path); }
  void Put(const std::string& path, const std::string& bytes) {
    fakes::WriteFileBytes(path, bytes);
  }
  bool Exists(const std::string& path) { return std::filesystem::exists(path); }
};

// The same contract runs on the in-memory fake. Paths under "/mem/" live only in its
// FakeFileSystem, and Raw gives "" for a file that is not there.
struct MemoryProfile {
  fakes::FakeFileSystem files;
  fakes::FakeProfile profile{files};
  std::string Path(const std::string& name) { return "/mem/" + name; }
  std::string Raw(const std::string& path) { return files.Read(path).value_or(""); }
  void Put(const std::string& path, const std::string& bytes) { files.Put(path, bytes); }
  bool Exists(const std::string& path) { return files.FileExists(path); }
};

// Each TYPED_TEST below runs once with FileProfile and once with MemoryProfile, so the fake is
// held to exactly what the file adapter does.
template <typename T>
class ProfileContract : public ::testing::Test {
 protected:
  T p;
};
using Impls = ::testing::Types<FileProfile, MemoryProfile>;
TYPED_TEST_SUITE(ProfileContract, Impls);

TYPED_TEST(ProfileContract, ReadsWithWindowsRules) {
  const std::string f = this->p.Path("a.ini");
  // The input mixes CRLF and LF line ends, ends without a final line end, pads one key and value
  // with spaces, quotes a value, and repeats "host" and "[main]" in other letter case.
  this->p.Put(f,
              "; comment\r\n[Main]\r\n  Host = hq.example  \r\nEmpty=\r\nQuoted=\" two words \"\r\n"
              "host=second\r\n[main]\r\nLate=1\n[Other]\nPort=8080");
  auto& pr = this->p.profile;
  // Section and key names match without regard to case, and spaces around both key and value are
  // trimmed. Of the two "host" lines, the first one wins.
  EXPECT_EQ(pr.ReadString(f, "MAIN", "HOST", "d"), "hq.example");
  EXPECT_EQ(pr.ReadString(f, "Main", "Empty", "d"), "");
  // The surrounding quotes are removed, but the spaces inside them stay.
  EXPECT_EQ(pr.ReadString(f, "Main", "Quoted", "d"), " two words ");
  EXPECT_EQ(pr.ReadString(f, "Main", "Late", "d"), "d");  // only the first "[Main]" counts
  EXPECT_EQ(pr.ReadString(f, "Other", "Port", "d"), "8080");
  EXPECT_EQ(pr.ReadString(f, "Main", "Missing", "d"), "d");
  EXPECT_EQ(pr.ReadString(f, "Nowhere", "Host", "d"), "d");
  // Reading a missing file gives the default and must not create the file, as the next check
  // shows.
  EXPECT_EQ(pr.ReadString(this->p.Path("none.ini"), "Main", "Host", "d"), "d");
  EXPECT_FALSE(this->p.Exists(this->p.Path("none.ini")));
}

TYPED_TEST(ProfileContract, WritesReplaceAddAndCreate) {
  const std::string f = this->p.Path("b.ini");
  auto& pr = this->p.profile;
  ASSERT_TRUE(pr.WriteString(f, "VuvUza", "TimerInterval", "300000"));
  // A write to a missing file creates it, using CRLF line ends.
  EXPECT_EQ(this->p.Raw(f), "[VuvUza]\r\nTimerInterval=300000\r\n");

  this->p.Put(f, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n; keep me\r\n");
  ASSERT_TRUE(pr.WriteString(f, "a", "X", "10"));  // replaces, keeping the key's spelling
  ASSERT_TRUE(pr.WriteString(f, "A", "z", ""));    // adds after the section's last entry
  ASSERT_TRUE(pr.WriteString(f, "C", "w", "3"));   // new section at the end
  // The new key z goes straight after x and before the blank line that ends [A]. Section [C] is
  // added after the comment line, which stays in place.
  EXPECT_EQ(this->p.Raw(f), "[A]\r\nx=10\r\nz=\r\n\r\n[B]\r\ny=2\r\n; keep me\r\n[C]\r\nw=3\r\n");
  EXPECT_EQ(pr.ReadString(f, "A", "z", "d"), "");
}

TYPED_TEST(ProfileContract, FileWithoutFinalLineEndGetsOne) {
  const std::string f = this->p.Path("c.ini");
  this->p.Put(f, "[A]\nx=1");
  ASSERT_TRUE(this->p.profile.WriteString(f, "A", "y", "2"));
  // The existing "\n" is left as it is. A CRLF is first added to the last line, and then the new
  // entry is written with CRLF.
  EXPECT_EQ(this->p.Raw(f), "[A]\nx=1\r\ny=2\r\n");
}

// On disk the text is GBK, but callers pass and get UTF-8.
TEST(ProfileFile, KeepsTheFileInGbk) {
  FileProfile p;
  const std::string f = p.Path("g.ini");
  ASSERT_TRUE(p.profile.WriteString(f, "VuvUza", "WebName", "总部"));
  EXPECT_EQ(p.Raw(f), "[VuvUza]\r\nWebName=" + Utf8ToGbk("总部") + "\r\n");
  EXPECT_EQ(p.profile.ReadString(f, "VuvUza", "WebName", ""), "总部");
}

// UTF-16LE bytes with the byte-order mark, as Notepad saves "Unicode".
std::string Utf16Le(const std::u16string& text) {
  // Each UTF-16 unit is written low byte first, after the FF FE mark. For example, u'A' (0x0041)
  // becomes 41 00.
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

TEST(ProfileFile, KeepsAUnicodeFileInUtf16) {
  FileProfile p;
  const std::string f = p.Path("VuvUza.ini");
  // A comment with a lone surrogate and one with a character beyond the
  // basic plane: neither may change when other lines do.
  const std::u16string head = u"; \xD800 odd\r\n; \U0001F600\r\n[VuvUza]\r\nHost=总部.example\r\n";
  p.Put(f, Utf16Le(head + u"WebName=Card\r\n"));
  EXPECT_EQ(p.profile.ReadString(f, "vuvuza", "HOST", ""), "总部.example");
  EXPECT_EQ(p.profile.ReadString(f, "VuvUza", "WebPort", "d"), "d");

  ASSERT_TRUE(p.profile.WriteString(f, "VuvUza", "WebName", "卡务"));
  ASSERT_TRUE(p.profile.WriteString(f, "VuvUza", "WebPort", "8080"));
  ASSERT_TRUE(p.profile.WriteString(f, "Other", "Key", "值"));
  // The whole file is still UTF-16 with its mark. The two comment lines are unchanged, WebName is
  // replaced in place, WebPort is added after it, and [Other] is added at the end.
  EXPECT_EQ(p.Raw(f), Utf16Le(head + u"WebName=卡务\r\nWebPort=8080\r\n[Other]\r\nKey=值\r\n"));
  EXPECT_EQ(p.profile.ReadString(f, "VuvUza", "WebName", ""), "卡务");
}

// A write through a symlink must change the target file and must not replace the link with a
// regular file.
TEST(ProfileFile, WritesThroughALink) {
  FileProfile p;
  std::filesystem::create_directory(p.Path("shared"));
  const std::string target = p.Path("shared/VuvUza.ini");
  p.Put(target, "[VuvUza]\r\nHost=hq\r\n");
  const std::string link = p.Path("VuvUza.ini");
  ASSERT_EQ(::symlink("shared/VuvUza.ini", link.c_str()), 0);
  ASSERT_TRUE(p.profile.WriteString(link, "VuvUza", "WebPort", "8080"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(p.Raw(target), "[VuvUza]\r\nHost=hq\r\nWebPort=8080\r\n");
  // Later changes to the real file are seen through the link.
  p.Put(target, "[VuvUza]\r\nHost=other\r\n");
  EXPECT_EQ(p.profile.ReadString(link, "VuvUza", "Host", ""), "other");
}

// One path's parent is a regular file and the other's is a folder that does not exist. WriteString
// must return false for both.
TEST(ProfileFile, RefusedWriteLeavesNoFile) {
  FileProfile p;
  fakes::WriteFileBytes(p.Path("plain"), "x");
  EXPECT_FALSE(p.profile.WriteString(p.Path("plain") + "/a.ini", "A", "x", "1"));
  EXPECT_FALSE(p.profile.WriteString("/nonexistent-folder-cb/a.ini", "A", "x", "1"));
}

TEST(ProfileFile, ExistingFileThatCannotBeReadIsNeitherReplacedNorRead) {
  FileProfile p;
  // A link to itself is there but cannot be opened, for every user.
  const std::string loop = p.Path("loop.ini");
  // A symlink that points at itself exists as a link, but every open of it fails. The write must
  // refuse it, and the read must fall back to the default.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  EXPECT_FALSE(p.profile.WriteString(loop, "VuvUza", "Host", "hq"));
  EXPECT_TRUE(std::filesystem::is_symlink(loop));
  EXPECT_EQ(p.profile.ReadString(loop, "VuvUza", "Host", "d"), "d");

  if (::geteuid() == 0) return;  // the file's mode does not stop the superuser
  const std::string locked = p.Path("locked.ini");
  p.Put(locked, "[VuvUza]\r\nWebName=Card\r\n");
  // With mode 0 the owner cannot read the file. The write must fail, and must not treat the file
  // as empty and overwrite it. The mode is restored so that the bytes can be compared and the
  // folder removed.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_FALSE(p.profile.WriteString(locked, "VuvUza", "Host", "hq"));
  ASSERT_EQ(::chmod(locked.c_str(), 0644), 0);
  EXPECT_EQ(p.Raw(locked), "[VuvUza]\r\nWebName=Card\r\n");
}

}  // namespace
}  // namespace cb::platform
