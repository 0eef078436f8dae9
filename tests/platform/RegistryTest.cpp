// The registry: its export-format text (every system), the file adapter and
// the fake (Linux: the file adapter is the registry's stand-in there).
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>

#include "cardbridge/common/Utf.h"
#include "fakes/Fakes.h"
#include "fakes/TempDir.h"
#include "platform/CodePage.h"
#include "platform/RegistryTree.h"
#ifndef _WIN32
#include "fakes/ScopedEnv.h"
#include "platform/posix/RegistryFile.h"
#endif

namespace cb::platform {
namespace {

// Short names for the two roots, matching the prefixes used in export files.
constexpr RegRoot HKLM = RegRoot::LocalMachine;
constexpr RegRoot HKCR = RegRoot::ClassesRoot;
// A key path under CLSID that many tests use; the braces are part of the key name.
constexpr char kClsid[] = "CLSID\\{6DA95412-FF08-46DB-938C-7EFA132F451B}";

// This works like Utf16Le in the profile tests but starts from UTF-8. It converts with
// Utf8ToUtf16, so a character beyond the basic plane becomes two units, then writes each unit low
// byte first after FF FE.
std::string Utf16File(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (char16_t c : Utf8ToUtf16(utf8)) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

TEST(RegistryTree, ReadsVersion5Text) {
  // "%SystemRoot%\a" as UTF-16LE with its NUL, spread over two lines.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\morvel]\r\n"
      "\"Connection\"=\"Provider=SQLOLEDB.1;Data Source=\\\"srv\\\"\\\\x\"\r\n"
      "@=\"default\"\r\n"
      "\"Count\"=dword:0000002a\r\n"
      "\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,\\\r\n"
      "  25,00,5c,00,61,00,00,00\r\n"
      "\"Blob\"=hex:01,ff\r\n"
      "\"Gone\"=\"x\"\r\n"
      "\"Gone\"=-\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\old\\sub]\r\n"
      "\"a\"=\"b\"\r\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\old]\r\n";
  RegFileStyle style;
  // Parse returns a tree on success and reports in style the form the text was in. Here that is
  // 8-bit text, CRLF line ends and the version 5 header.
  const auto tree = RegistryTree::Parse(text, &style);
  ASSERT_TRUE(tree);
  EXPECT_FALSE(style.utf16);
  EXPECT_TRUE(style.crlf);
  EXPECT_FALSE(style.regedit4);
  EXPECT_EQ(*tree->Find(HKLM, "\\software\\MORVEL", "connection"),
            RegValue::String("Provider=SQLOLEDB.1;Data Source=\"srv\"\\x"));
  // In the file "@" names a key's default value; in lookups that value is the name "".
  EXPECT_EQ(*tree->Find(HKLM, "SOFTWARE\\morvel", ""), RegValue::String("default"));
  // A dword is read as hex: 0000002a is 2*16+10 = 42.
  EXPECT_EQ(*tree->Find(HKLM, "SOFTWARE\\morvel", "Count"), RegValue::Dword(42));
  // hex(2) is an expandable string held as UTF-16LE bytes. The trailing backslash joins the two
  // lines of bytes, and the closing 00,00 unit is not part of the text.
  EXPECT_EQ(*tree->Find(HKLM, "SOFTWARE\\morvel", "Path"),
            RegValue::ExpandString("%SystemRoot%\\a"));
  EXPECT_EQ(tree->Find(HKLM, "SOFTWARE\\morvel", "Blob")->data, (std::vector<uint8_t>{1, 0xFF}));
  // "=-" deletes a value that was set earlier in the same key.
  EXPECT_EQ(tree->Find(HKLM, "SOFTWARE\\morvel", "Gone"), nullptr);
  // "[-...]" removes the key along with its subkeys, so sub, which was added earlier, is gone.
  // SOFTWARE still exists because it is the parent of morvel.
  EXPECT_FALSE(tree->HasKey(HKLM, "SOFTWARE\\old\\sub"));
  EXPECT_TRUE(tree->HasKey(HKLM, "SOFTWARE"));
}

TEST(RegistryTree, ReadsUtf16AndRegedit4) {
  // A text that starts with FF FE is read as UTF-16LE and converted to UTF-8 values.
  const auto wide = RegistryTree::Parse(
      Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                "morvel]\r\n\"Connection\"=\"门店\"\r\n"),
      nullptr);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->Find(HKLM, "SOFTWARE\\morvel", "Connection")->text, "门店");

  // REGEDIT4 keeps 8-bit texts in hex values, here GBK; LF line ends.
  std::string hex;
  // Each GBK byte, then a closing NUL, is written as two hex digits and a comma; pop_back drops
  // the last comma. For example, bytes 01 and ff would give "01,ff,", which becomes "01,ff".
  for (unsigned char b : Utf8ToGbk("门店") + std::string(1, '\0')) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x,", b);
    hex += buf;
  }
  hex.pop_back();
  RegFileStyle style;
  // Under REGEDIT4, hex(2) bytes are 8-bit text in the local code page, read here as GBK, whereas
  // version 5 uses UTF-16LE for them.
  const auto old = RegistryTree::Parse(
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\morvel]\n\"Connection\"=hex(2):" + hex + "\n",
      &style);
  ASSERT_TRUE(old);
  EXPECT_TRUE(style.regedit4);
  EXPECT_FALSE(style.crlf);
  EXPECT_EQ(*old->Find(HKLM, "SOFTWARE\\morvel", "Connection"), RegValue::ExpandString("门店"));
}

TEST(RegistryTree, RefusesTextWithoutHeader) {
  // Without the header line no tree is made, even when the rest of the text is valid, and an empty
  // text fails the same way.
  EXPECT_FALSE(RegistryTree::Parse("[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\"a\"=\"b\"\r\n", nullptr));
  EXPECT_FALSE(RegistryTree::Parse("", nullptr));
}

TEST(RegistryTree, WritesWhatItReads) {
  RegistryTree tree;
  // These values test the writer: a quote and a backslash that must be escaped, a long expandable
  // string, a text with an embedded CRLF, a default value and a dword.
  tree.Set(HKLM, "SOFTWARE\\morvel", "Connection", RegValue::String("a\"b\\c"));
  tree.Set(HKLM, "SOFTWARE\\morvel", "Exp", RegValue::ExpandString(std::string(40, 'x')));
  tree.Set(HKLM, "SOFTWARE\\morvel", "Lines", RegValue::String("one\r\ntwo"));
  tree.Set(HKCR, kClsid, "", RegValue::String("VuvUza Object"));
  tree.Set(HKCR, kClsid, "Sockets", RegValue::String("1"));
  tree.Set(HKCR, kClsid, "N", RegValue::Dword(0x12345678));
  // Each of the three styles is serialized and parsed back. The parser must detect the same form,
  // and every value must come back equal.
  for (const RegFileStyle style :
       {RegFileStyle{false, true, false}, RegFileStyle{true, false, false},
        RegFileStyle{false, false, true}}) {
    RegFileStyle read;
    const auto back = RegistryTree::Parse(tree.Serialize(style), &read);
    ASSERT_TRUE(back);
    EXPECT_EQ(read.utf16, style.utf16);
    EXPECT_EQ(read.crlf, style.crlf);
    EXPECT_EQ(read.regedit4, style.regedit4);
    for (const char* name : {"Connection", "Exp", "Lines"})
      EXPECT_EQ(*back->Find(HKLM, "SOFTWARE\\morvel", name),
                *tree.Find(HKLM, "SOFTWARE\\morvel", name))
          << name;
    for (const char* name : {"", "Sockets", "N"})
      EXPECT_EQ(*back->Find(HKCR, kClsid, name), *tree.Find(HKCR, kClsid, name)) << name;
  }
  // A default style gives version 5 text with CRLF. The header is 36 characters, plus CRLF, plus
  // the blank line's CRLF, which makes 36 + 2 + 2 = 40.
  const std::string text = tree.Serialize({});
  EXPECT_EQ(text.substr(0, 40), "Windows Registry Editor Version 5.00\r\n\r\n");
  // In the output a key's values follow the order they were set in: the default as "@", then
  // Sockets, then N as an 8-digit hex dword.
  EXPECT_NE(text.find("[HKEY_CLASSES_ROOT\\" + std::string(kClsid) +
                      "]\r\n@=\"VuvUza Object\"\r\n\"Sockets\"=\"1\"\r\n\"N\"=dword:12345678\r\n"),
            std::string::npos);
}

TEST(RegistryTree, LaterLinesSettleEarlierOnes) {
  // Each case: the lines of one key after its section line, and what the key
  // holds afterwards. Keys with many values are settled by name lookup, keys
  // with few by a scan: both are covered.
  struct Case {
    const char* what;
    std::string lines;
    std::vector<std::pair<std::string, std::string>> values;  // name, text; "-" absent
  };
  // With 40 values, v0 to v39, this key is in the many-values case that the comment above
  // describes.
  std::string many, many_expected;
  for (int i = 0; i < 40; ++i)
    many += "\"v" + std::to_string(i) + "\"=\"" + std::to_string(i) + "\"\r\n";
  const std::vector<Case> cases = {
      {"later value wins", "\"a\"=\"1\"\r\n\"A\"=\"2\"\r\n", {{"a", "2"}}},
      {"removal", "\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n\"a\"=-\r\n", {{"a", "-"}, {"b", "2"}}},
      {"set again after removal", "\"a\"=\"1\"\r\n\"a\"=-\r\n\"a\"=\"3\"\r\n", {{"a", "3"}}},
      {"many: later wins",
       many + "\"V7\"=\"seven\"\r\n\"v39\"=-\r\n",
       {{"v7", "seven"}, {"v39", "-"}, {"v38", "38"}, {"v0", "0"}}},
      {"many: removal then set", many + "\"v1\"=-\r\n\"v1\"=\"one\"\r\n", {{"v1", "one"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto tree = RegistryTree::Parse(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\k]\r\n" +
            c.lines,
        nullptr);
    ASSERT_TRUE(tree);
    // Each expected pair is checked by lookup. A "-" means the value must be missing, not empty.
    for (const auto& [name, text] : c.values) {
      const RegValue* v = tree->Find(HKLM, "SOFTWARE\\k", name);
      if (text == "-") {
        EXPECT_EQ(v, nullptr) << name;
      } else {
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->text, text) << name;
      }
    }
  }
}

TEST(RegistryTree, KeysComeAndGoInFileOrder) {
  // Sections apply in file order. The removal of "A" matches a regardless of case and deletes
  // a\b\c, which was added before it. Then a\b is made again holding only y, and d is named twice
  // in different case, so its values merge.
  const auto tree = RegistryTree::Parse(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\a\\b\\c]\r\n\"x\"=\"1\"\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\d]\r\n\"x\"=\"2\"\r\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\a\\b]\r\n\"y\"=\"3\"\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\D]\r\n\"z\"=\"4\"\r\n",
      nullptr);
  ASSERT_TRUE(tree);
  EXPECT_FALSE(tree->HasKey(HKLM, "SOFTWARE\\a\\b\\c"));  // removed with its parent
  EXPECT_EQ(tree->Find(HKLM, "SOFTWARE\\a\\b", "y")->text, "3");
  EXPECT_EQ(tree->Find(HKLM, "SOFTWARE\\a\\b", "x"), nullptr);
  EXPECT_EQ(tree->Find(HKLM, "SOFTWARE\\d", "x")->text, "2");  // a key named twice
  EXPECT_EQ(tree->Find(HKLM, "SOFTWARE\\d", "z")->text, "4");
  // a exists again as the parent of a\b, which was recreated after the removal.
  EXPECT_TRUE(tree->HasKey(HKLM, "SOFTWARE\\a"));
}

#ifndef _WIN32

// A regedit export as people keep it: comments, a key of a root this registry
// does not hold, a root alone, a text with a line break written as is (its
// second line looks like a key), a line nobody can read.
constexpr char kKeptExport[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; exported from the branch server\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\morvel]\r\n"
    "; set by the POS installation\r\n"
    "\"Connection\"=\"Driver=SQLite3;Database=/old.db\"\r\n"
    "\"Note\"=\"first line\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\fake]\r\n"
    "last line\"\r\n"
    "\"Count\"=dword:0000002A\r\n"
    "\"Broken\"=qword:12\r\n"
    "\"Bin\"=hex:01,02,\\\r\n"
    "    03\r\n"
    "\r\n"
    "[HKEY_PERFORMANCE_DATA\\Counters]\r\n"
    "\"Last\"=\"1\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE]\r\n"
    "\"OnRoot\"=\"x\"\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\.cb]\r\n"
    "@=\"cbfile\"\r\n"
    "\r\n";

// The Note text runs over a line break, so neither Note nor the [fake] line inside it may be read
// as data. Count is still read even though its hex digit is uppercase.
TEST(RegistryFile, RewriteKeepsTheLinesItDoesNotUnderstand) {
  fakes::TempDir dir;
  const std::string path = dir.File("r.reg");
  fakes::WriteFileBytes(path, kKeptExport);
  RegistryFile reg(path);
  EXPECT_FALSE(reg.ReadValue(HKLM, "SOFTWARE\\morvel", "Note"));
  EXPECT_FALSE(reg.KeyExists(HKLM, "SOFTWARE\\fake"));
  EXPECT_EQ(reg.ReadValue(HKLM, "SOFTWARE\\morvel", "Count"), RegValue::Dword(42));

  // The replaced value keeps its line and place; only the changed part of the text differs.
  ASSERT_TRUE(reg.WriteValue(HKLM, "SOFTWARE\\morvel", "Connection",
                             RegValue::String("Driver=SQLite3;Database=/new.db")));
  ASSERT_TRUE(reg.WriteValue(HKLM, "SOFTWARE\\morvel", "Added", RegValue::String("a")));
  ASSERT_TRUE(reg.WriteValue(HKCR, kClsid, "Sockets", RegValue::String("1")));
  std::string expected = kKeptExport;
  auto replace = [&](const std::string& from, const std::string& to) {
    const size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("/old.db", "/new.db");
  // Added is placed after the last line of the morvel section, which is the continuation line of
  // Bin, and before the blank line that follows.
  replace("    03\r\n", "    03\r\n\"Added\"=\"a\"\r\n");
  // The new key is appended after the file's final blank line, followed by a blank line of its
  // own.
  expected += "[HKEY_CLASSES_ROOT\\" + std::string(kClsid) + "]\r\n\"Sockets\"=\"1\"\r\n\r\n";
  // Everything else is kept byte for byte: comments, the qword line, the unknown root and the
  // root-only section.
  EXPECT_EQ(fakes::ReadFileBytes(path), expected);

  // Deleting morvel removes its section and every line in it, including the multi-line Note. The
  // sections the registry does not hold stay.
  ASSERT_TRUE(reg.DeleteKey(HKLM, "SOFTWARE\\morvel"));
  const std::string after = fakes::ReadFileBytes(path);
  EXPECT_EQ(after.find("morvel"), std::string::npos);
  EXPECT_NE(after.find("[HKEY_PERFORMANCE_DATA\\Counters]\r\n\"Last\"=\"1\"\r\n"),
            std::string::npos);
  EXPECT_NE(after.find("[HKEY_LOCAL_MACHINE]\r\n\"OnRoot\"=\"x\"\r\n"), std::string::npos);
}

TEST(RegistryFile, SeesChangesMadeByOthers) {
  fakes::TempDir dir;
  const std::string path = dir.File("r.reg");
  const std::string head =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\morvel]\r\n";
  fakes::WriteFileBytes(path, head + "\"Connection\"=\"one\"\r\n");
  RegistryFile reg(path);
  EXPECT_EQ(reg.ReadValue(HKLM, "SOFTWARE\\morvel", "Connection")->text, "one");
  // Rewritten in place, same size, at once: the next read still sees it.
  fakes::WriteFileBytes(path, head + "\"Connection\"=\"two\"\r\n");
  EXPECT_EQ(reg.ReadValue(HKLM, "SOFTWARE\\morvel", "Connection")->text, "two");
  // Replaced by another file, and removed.
  fakes::WriteFileBytes(path + ".new", head + "\"Connection\"=\"three\"\r\n");
  // The rename replaces the file with a different one at the same path, and the next read must see
  // that file.
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
  EXPECT_EQ(reg.ReadValue(HKLM, "SOFTWARE\\morvel", "Connection")->text, "three");
  ASSERT_EQ(::unlink(path.c_str()), 0);
  // Once the file is gone, reads find nothing.
  EXPECT_FALSE(reg.ReadValue(HKLM, "SOFTWARE\\morvel", "Connection"));
}

TEST(RegistryFile, WritesThroughALink) {
  fakes::TempDir dir;
  std::filesystem::create_directory(dir.File("real"));
  const std::string target = dir.File("real/registry.reg");
  fakes::WriteFileBytes(target, "Windows Registry Editor Version 5.00\r\n\r\n");
  // The mode is set to 0640 so that the check after the write can show the rewrite keeps the
  // target's permissions.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // A relative link to a relative link.
  ASSERT_EQ(::symlink("real/registry.reg", dir.File("middle.reg").c_str()), 0);
  ASSERT_EQ(::symlink("middle.reg", dir.File("link.reg").c_str()), 0);
  RegistryFile reg(dir.File("link.reg"));
  // The write goes through two relative links, each resolved from its own folder, and both links
  // must remain links.
  ASSERT_TRUE(reg.WriteValue(HKLM, "SOFTWARE\\morvel", "Connection", RegValue::String("x")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.reg")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("middle.reg")));
  EXPECT_NE(fakes::ReadFileBytes(target).find("\"Connection\"=\"x\""), std::string::npos);
  // owner_read, owner_write and group_read together are 0640, the mode that was set before the
  // write.
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
  EXPECT_EQ(std::filesystem::directory_iterator(dir.File("real"))->path().filename(),
            "registry.reg");  // no temporary file left

  // A link to a file that does not exist yet makes it.
  ASSERT_EQ(::symlink("real/new.reg", dir.File("dangling.reg").c_str()), 0);
  // The link points to a file that does not exist yet. The write creates real/new.reg and leaves
  // dangling.reg as a link to it.
  RegistryFile fresh(dir.File("dangling.reg"));
  ASSERT_TRUE(fresh.WriteValue(HKLM, "SOFTWARE\\morvel", "Connection", RegValue::String("y")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dangling.reg")));
  EXPECT_EQ(fresh.ReadValue(HKLM, "SOFTWARE\\morvel", "Connection")->text, "y");
}

// The registry contract, run against the file adapter and the fake.
struct FileRegistry {
  fakes::TempDir dir;
  // The test does not create the sub folder, so the file adapter's first write has to make it.
  RegistryFile registry{dir.File("sub/registry.reg")};
};
struct MemoryRegistry {
  fakes::FakeRegistry registry;
};

// Each TYPED_TEST below runs once on the file adapter and once on the fake registry.
template <typename T>
class RegistryContract : public ::testing::Test {
 protected:
  T r;
};
using Impls = ::testing::Types<FileRegistry, MemoryRegistry>;
TYPED_TEST_SUITE(RegistryContract, Impls);

TYPED_TEST(RegistryContract, KeysAndValues) {
  Registry& reg = this->r.registry;
  // A path may start with a backslash; the next checks add a trailing one and different letter
  // case.
  EXPECT_FALSE(reg.ReadValue(HKLM, "\\SOFTWARE\\morvel", "Connection"));
  EXPECT_FALSE(reg.KeyExists(HKLM, "\\SOFTWARE\\morvel"));
  ASSERT_TRUE(reg.CreateKey(HKLM, "\\SOFTWARE\\morvel"));
  EXPECT_TRUE(reg.KeyExists(HKLM, "software\\MORVEL\\"));
  // Creating morvel also makes its parent SOFTWARE exist.
  EXPECT_TRUE(reg.KeyExists(HKLM, "SOFTWARE"));
  EXPECT_FALSE(reg.ReadValue(HKLM, "\\SOFTWARE\\morvel", "Connection"));

  ASSERT_TRUE(reg.WriteValue(HKCR, kClsid, "Sockets", RegValue::String("1")));
  ASSERT_TRUE(reg.WriteValue(HKCR, kClsid, "Web", RegValue::String("1")));
  ASSERT_TRUE(reg.WriteValue(HKCR, std::string(kClsid) + "\\LocalServer32", "",
                             RegValue::String("/opt/cardbridge/cardbridge")));
  // Value names match without regard to case, so WEB overwrites Web, and reading web finds the new
  // value.
  ASSERT_TRUE(reg.WriteValue(HKCR, kClsid, "WEB", RegValue::String("2")));
  EXPECT_EQ(reg.ReadValue(HKCR, kClsid, "web"), RegValue::String("2"));
  EXPECT_FALSE(reg.ReadValue(HKLM, kClsid, "Web"));  // another root

  ASSERT_TRUE(reg.DeleteValue(HKCR, kClsid, "Sockets"));
  // Deleting a value that is already gone still returns true.
  ASSERT_TRUE(reg.DeleteValue(HKCR, kClsid, "Sockets"));  // gone already: fine
  EXPECT_FALSE(reg.ReadValue(HKCR, kClsid, "Sockets"));
  // The key goes away with its LocalServer32 subkey. Its parent CLSID stays, and keys under
  // another root are untouched.
  ASSERT_TRUE(reg.DeleteKey(HKCR, kClsid));
  EXPECT_FALSE(reg.KeyExists(HKCR, std::string(kClsid) + "\\LocalServer32"));
  EXPECT_TRUE(reg.KeyExists(HKCR, "CLSID"));
  EXPECT_TRUE(reg.KeyExists(HKLM, "SOFTWARE\\morvel"));

  // Values live in keys below a root, never on the root itself.
  for (const char* root_only : {"", "\\"}) {
    EXPECT_FALSE(reg.WriteValue(HKLM, root_only, "Connection", RegValue::String("x")));
    EXPECT_FALSE(reg.ReadValue(HKLM, root_only, "Connection"));
  }
}

// A registry file read as UTF-16 is written back as UTF-16, beginning with FF FE, and its earlier
// values survive the rewrite.
TEST(RegistryFile, RewritesInTheFormItRead) {
  fakes::TempDir dir;
  const std::string path = dir.File("r.reg");
  fakes::WriteFileBytes(path,
                        Utf16File("Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\morvel]\r\n"
                                  "\"Connection\"=\"Driver=SQLite3;Database=/tmp/x.db\"\r\n"));
  RegistryFile reg(path);
  ASSERT_TRUE(reg.WriteValue(HKCR, kClsid, "Sockets", RegValue::String("1")));
  const std::string bytes = fakes::ReadFileBytes(path);
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  RegFileStyle style;
  const auto tree = RegistryTree::Parse(bytes, &style);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(style.utf16);
  EXPECT_EQ(tree->Find(HKLM, "SOFTWARE\\morvel", "Connection")->text,
            "Driver=SQLite3;Database=/tmp/x.db");
  EXPECT_EQ(*tree->Find(HKCR, kClsid, "Sockets"), RegValue::String("1"));
}

TEST(RegistryFile, ReadsALargeUtf16FileWhole) {
  // The file is converted while it is read: a character beyond the basic
  // plane whose two units straddle the first megabyte still reads whole.
  const std::string head =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\morvel]\r\n"
      "\"Pad\"=\"";
  // One megabyte is 1048576 bytes, or 524288 units. After the mark unit there are 524286 ASCII
  // units at indices 1 to 524286. The emoji's first unit, at index 524287, is the last one in the
  // megabyte, and its second unit is the first one after it.
  const size_t units_before = (size_t{1} << 20) / 2 - 2;  // after the byte-order mark
  // The x padding equals units_before minus head.size(), since every character of head is ASCII
  // and takes one unit.
  const std::string pad = std::string(units_before - head.size(), 'x') + "😀" + "yz";
  fakes::TempDir dir;
  const std::string path = dir.File("r.reg");
  fakes::WriteFileBytes(path, Utf16File(head + pad + "\"\r\n\"Connection\"=\"门店\"\r\n"));
  RegistryFile reg(path);
  EXPECT_EQ(reg.ReadValue(HKLM, "SOFTWARE\\morvel", "Pad")->text, pad);
  EXPECT_EQ(reg.ReadValue(HKLM, "SOFTWARE\\morvel", "Connection")->text, "门店");
}

TEST(RegistryFile, LeavesAForeignFileAlone) {
  fakes::TempDir dir;
  const std::string path = dir.File("r.reg");
  // The file has no registry header, so it is not a registry file.
  fakes::WriteFileBytes(path, "not a registry\n");
  RegistryFile reg(path);
  // Every write and CreateKey must fail, reads give nothing, and the file's bytes stay exactly as
  // they were.
  EXPECT_FALSE(reg.WriteValue(HKLM, "SOFTWARE\\morvel", "Connection", RegValue::String("x")));
  EXPECT_FALSE(reg.CreateKey(HKLM, "SOFTWARE\\morvel"));
  EXPECT_FALSE(reg.ReadValue(HKLM, "SOFTWARE\\morvel", "Connection"));
  EXPECT_EQ(fakes::ReadFileBytes(path), "not a registry\n");
}

TEST(RegistryFile, LeavesAFileThatCannotBeReadAlone) {
  fakes::TempDir dir;
  // A link to itself is there but cannot be opened, for every user.
  const std::string loop = dir.File("loop.reg");
  // This self-pointing link can never be opened. Every call must fail, and the link must not be
  // replaced by a new file.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  RegistryFile reg(loop);
  EXPECT_FALSE(reg.CreateKey(HKLM, "SOFTWARE\\morvel"));
  EXPECT_FALSE(reg.WriteValue(HKLM, "SOFTWARE\\morvel", "Connection", RegValue::String("x")));
  EXPECT_FALSE(reg.ReadValue(HKLM, "SOFTWARE\\morvel", "Connection"));
  EXPECT_TRUE(std::filesystem::is_symlink(loop));

  if (::geteuid() == 0) return;  // the file's mode does not stop the superuser
  const std::string locked = dir.File("locked.reg");
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\x]\r\n";
  fakes::WriteFileBytes(locked, text);
  // With mode 0 the file cannot be read, so CreateKey must fail and not write a fresh file over
  // it. The mode is restored to check that the text is unchanged.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  RegistryFile locked_reg(locked);
  EXPECT_FALSE(locked_reg.CreateKey(HKLM, "SOFTWARE\\morvel"));
  ASSERT_EQ(::chmod(locked.c_str(), 0644), 0);
  EXPECT_EQ(fakes::ReadFileBytes(locked), text);
}

TEST(RegistryFile, PathComesFromTheEnvironment) {
  // CARDBRIDGE_REGISTRY is used when it is set.
  fakes::ScopedEnv registry("CARDBRIDGE_REGISTRY", "/srv/cb/registry.reg");
  fakes::ScopedEnv xdg("XDG_CONFIG_HOME", "/home/u/.cfg");
  EXPECT_EQ(RegistryFile::DefaultPath(), "/srv/cb/registry.reg");
  // An empty CARDBRIDGE_REGISTRY is not used as a path. The default then becomes
  // cardbridge/registry.reg under XDG_CONFIG_HOME.
  setenv("CARDBRIDGE_REGISTRY", "", 1);
  EXPECT_EQ(RegistryFile::DefaultPath(), "/home/u/.cfg/cardbridge/registry.reg");
}

#endif  // _WIN32

}  // namespace
}  // namespace cb::platform
