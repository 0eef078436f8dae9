// The link-time ports' adapters of the platform the suite is built for (POSIX
// or Win32), through the same cases: the address parser, the resolver, the
// named mutex and the folder listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>

#include "fakes/TempDir.h"
#include "platform/DirectoryListing.h"
#include "platform/HostLookup.h"
#include "platform/NamedMutex.h"

namespace cb::platform {
namespace {

// One row of the parser table: the text given and the address expected, or nullopt where the text
// must be refused.
struct AddressCase {
  const char* text;
  std::optional<IPv4> address;
};
// gtest calls this to name a row in failure output, so a failing row shows as its quoted input
// text.
void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ParseIPv4Table : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ParseIPv4Table, ParsesAsThePlatformDoes) {
  EXPECT_EQ(ParseIPv4(GetParam().text), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseIPv4Table,
                         ::testing::Values(AddressCase{"192.168.1.20", IPv4{192, 168, 1, 20}},
                                           AddressCase{"127.1", IPv4{127, 0, 0, 1}},
                                           AddressCase{"10.1.2", IPv4{10, 1, 0, 2}},
                                           AddressCase{"0x7f.0.0.1", IPv4{127, 0, 0, 1}},
                                           AddressCase{"010.0.0.1", IPv4{8, 0, 0, 1}},
                                           AddressCase{"3232235777", IPv4{192, 168, 1, 1}},
                                           AddressCase{"255.255.255.255", std::nullopt},
                                           AddressCase{"1.2.3.256", std::nullopt},
                                           AddressCase{"hq.example", std::nullopt},
                                           AddressCase{"", std::nullopt}));

TEST(SystemHostLookup, ResolvesLocalhostAndRefusesOverlongNames) {
  const auto localhost = SystemHostLookup().LookupIPv4("localhost");
  EXPECT_NE(std::find(localhost.begin(), localhost.end(), IPv4{127, 0, 0, 1}), localhost.end());
  // A 256-character name must give an empty list rather than an error.
  EXPECT_TRUE(SystemHostLookup().LookupIPv4(std::string(256, 'a')).empty());
  // .invalid is a reserved top-level domain that never resolves, so the failed-lookup path is
  // checked without depending on the network.
  EXPECT_TRUE(SystemHostLookup().LookupIPv4("no-such-host.invalid").empty());
}

TEST(NamedMutex, TheSecondHolderIsToldAndHoldsNothing) {
  // A random suffix keeps concurrent runs of the suite from sharing one mutex.
  const std::string name = "cardbridge-test-" + std::to_string(std::random_device()());
  auto first = CreateNamedMutex(name);
  EXPECT_FALSE(first->AlreadyExists());
  EXPECT_TRUE(CreateNamedMutex(name)->AlreadyExists());
  // Releasing the first holder must free the name, so the next creator is first again.
  first.reset();
  EXPECT_FALSE(CreateNamedMutex(name)->AlreadyExists());
}

TEST(SystemDirectoryListing, ListsFilesAndFoldersAndReadsFiles) {
  fakes::TempDir dir;
  // Giving the length 3 keeps the embedded NUL, which checks that reading is byte-exact and not
  // cut at the NUL.
  fakes::WriteFileBytes(dir.File("a.log"), std::string("x\0y", 3));
  std::filesystem::create_directory(dir.File("sub"));
  const DirectoryListing& listing = SystemDirectoryListing();
  auto entries = listing.List(dir.Path());
  // Dot entries are dropped and the rest sorted by name, so the checks hold whatever order and
  // extras the platform's listing gives.
  std::erase_if(entries, [](const DirectoryEntry& e) { return e.name == "." || e.name == ".."; });
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.log");
  EXPECT_FALSE(entries[0].folder);
  EXPECT_EQ(entries[1].name, "sub");
  EXPECT_TRUE(entries[1].folder);
  EXPECT_TRUE(listing.FileExists(dir.File("a.log")));
  // FileExists is true only for files; a folder of that name counts as absent.
  EXPECT_FALSE(listing.FileExists(dir.File("sub")));
  EXPECT_EQ(listing.ReadWholeFile(dir.File("a.log")), std::string("x\0y", 3));
  EXPECT_FALSE(listing.ReadWholeFile(dir.File("none.log")));
  EXPECT_TRUE(listing.List(dir.File("none")).empty());
}

}  // namespace
}  // namespace cb::platform
