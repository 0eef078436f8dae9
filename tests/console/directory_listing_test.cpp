// The same contract checks against the POSIX adapter (on a temporary folder) and
// the in-memory fake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cardbridge/console/LogFinder.h"
#include "fakes/FakeDirectoryListing.h"
#include "platform/DirectoryListing.h"

namespace {

namespace fs = std::filesystem;
using cb::platform::DirectoryEntry;
using cb::platform::DirectoryListing;

// Gives the contract tests a folder to fill and the listing to check, so the same test bodies run
// on disk and on the fake; paths are the root joined to a relative name with "/".
class Tree {
 public:
  virtual ~Tree() = default;
  virtual std::string Root() const = 0;
  virtual void Folder(const std::string& rel) = 0;
  virtual void File(const std::string& rel, const std::string& content) = 0;
  virtual const DirectoryListing& Listing() const = 0;
};

class PosixTree : public Tree {
 public:
  PosixTree() {
    std::string tmpl = (fs::temp_directory_path() / "cb_listing_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the writable buffer and creates a new, uniquely named folder.
    root_ = mkdtemp(tmpl.data());
  }
  // Removes the whole temporary tree, files included.
  ~PosixTree() override { fs::remove_all(root_); }
  std::string Root() const override { return root_; }
  // Creates intermediate folders too, as in "Logs/.cache".
  void Folder(const std::string& rel) override { fs::create_directories(root_ + "/" + rel); }
  void File(const std::string& rel, const std::string& content) override {
    // The temporary stream is closed at the end of the statement; binary mode keeps "\r\n" and
    // high bytes as written.
    std::ofstream(root_ + "/" + rel, std::ios::binary) << content;
  }
  const DirectoryListing& Listing() const override {
    return cb::platform::SystemDirectoryListing();
  }

 private:
  std::string root_;
};

class FakeTree : public Tree {
 public:
  // Registers the root so that listing it works as it does on disk.
  FakeTree() { fake_.AddFolder(Root()); }
  std::string Root() const override { return "/fake/root"; }
  void Folder(const std::string& rel) override { fake_.AddFolder(Root() + "/" + rel); }
  void File(const std::string& rel, const std::string& content) override {
    fake_.AddFile(Root() + "/" + rel, content);
  }
  const DirectoryListing& Listing() const override { return fake_; }

 private:
  cb::fakes::FakeDirectoryListing fake_;
};

class DirectoryListingContract : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The first branch is typed as unique_ptr<Tree> so that both branches of the conditional share
    // a type.
    tree_ = GetParam() ? std::unique_ptr<Tree>(new PosixTree) : std::make_unique<FakeTree>();
  }
  std::unique_ptr<Tree> tree_;
};

TEST_P(DirectoryListingContract, ListsFilesAndFoldersWithTheirKinds) {
  tree_->Folder("Sub");
  tree_->Folder(".hid");
  tree_->File("a.log", "x");
  tree_->File(".b.log", "y");
  const auto& listing = tree_->Listing();
  for (const std::string& folder : {tree_->Root(), tree_->Root() + "/"}) {
    auto entries = listing.List(folder);
    // The dot entries are removed before counting, since a listing may report them.
    std::erase_if(entries, [](const DirectoryEntry& e) { return e.name == "." || e.name == ".."; });
    // Byte order puts '.' before 'S' before 'a', which gives the order of the expected rows.
    std::sort(entries.begin(), entries.end(),
              [](const auto& l, const auto& r) { return l.name < r.name; });
    ASSERT_EQ(entries.size(), 4u) << folder;
    const struct {
      const char* name;
      bool folder, hidden;
    } expected[] = {{".b.log", false, true},
                    {".hid", true, true},
                    {"Sub", true, false},
                    {"a.log", false, false}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(entries[i].name, expected[i].name);
      EXPECT_EQ(entries[i].folder, expected[i].folder) << entries[i].name;
      EXPECT_EQ(entries[i].hidden, expected[i].hidden) << entries[i].name;
      EXPECT_FALSE(entries[i].link) << entries[i].name;
    }
  }
}

TEST_P(DirectoryListingContract, AbsentThingsAreNormalAnswers) {
  tree_->Folder("Sub");
  tree_->File("Sub/f.txt", "GBK \xb2\xe2\r\n");
  const auto& listing = tree_->Listing();
  const std::string root = tree_->Root();
  // A missing folder gives an empty list rather than an error.
  EXPECT_TRUE(listing.List(root + "/missing").empty());
  EXPECT_TRUE(listing.FileExists(root + "/Sub/f.txt"));
  // A folder is no file to FileExists.
  EXPECT_FALSE(listing.FileExists(root + "/Sub"));
  EXPECT_FALSE(listing.FileExists(root + "/Sub/g.txt"));
  // The bytes come back as stored, with nothing decoded and CRLF kept; a missing path or a folder
  // gives nullopt.
  EXPECT_EQ(listing.ReadWholeFile(root + "/Sub/f.txt"), "GBK \xb2\xe2\r\n");
  EXPECT_EQ(listing.ReadWholeFile(root + "/Sub/g.txt"), std::nullopt);
  EXPECT_EQ(listing.ReadWholeFile(root + "/Sub"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(PosixAndFake, DirectoryListingContract, testing::Bool(),
                         [](const auto& info) { return info.param ? "Posix" : "Fake"; });

TEST(DirectoryListingPosix, LinksCountAsWhatTheyLeadTo) {
  PosixTree tree;
  tree.Folder("real");
  tree.File("real/f.log", "");
  fs::create_directory_symlink(tree.Root() + "/real", tree.Root() + "/toReal");
  fs::create_symlink(tree.Root() + "/real/f.log", tree.Root() + "/toFile.log");
  fs::create_symlink(tree.Root() + "/nowhere", tree.Root() + "/dangling");
  // Each entry's folder flag follows the link's target and its link flag marks it as a link; a
  // dangling link is not a folder.
  auto entries = tree.Listing().List(tree.Root());
  auto find = [&](const std::string& n) {
    return *std::find_if(entries.begin(), entries.end(),
                         [&](const DirectoryEntry& e) { return e.name == n; });
  };
  EXPECT_TRUE(find("toReal").folder);
  EXPECT_TRUE(find("toReal").link);
  EXPECT_FALSE(find("toFile.log").folder);
  EXPECT_TRUE(find("toFile.log").link);
  EXPECT_FALSE(find("dangling").folder);
  EXPECT_FALSE(find("real").link);
}

TEST(DirectoryListingPosix, UnreadableFolderListsNothing) {
  // The superuser reads every folder regardless of permissions, so the check would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  PosixTree tree;
  tree.Folder("closed");
  tree.File("closed/f.log", "");
  // With no permissions the folder cannot be opened, and the listing answers with nothing.
  fs::permissions(tree.Root() + "/closed", fs::perms::none);
  EXPECT_TRUE(tree.Listing().List(tree.Root() + "/closed").empty());
  // Restores access so that the destructor can delete the file inside.
  fs::permissions(tree.Root() + "/closed", fs::perms::owner_all);
}

}  // namespace

namespace {

// The search on a real folder: Linux hides names that begin with a dot, so a
// hidden file shows up under a mask that admits such names.
TEST(FindLogFilesOnDisk, HiddenFilesListedHiddenAndLinkedFoldersNotEntered) {
  PosixTree tree;
  tree.Folder("Logs/.cache");
  tree.File("Logs/.a.log", "");
  tree.File("Logs/B.log", "");
  tree.File("Logs/.cache/c.log", "");
  // A link back to Logs inside Logs; entering it would search the same folder again and again.
  fs::create_directory_symlink(tree.Root() + "/Logs", tree.Root() + "/Logs/again");
  cb::console::LogFileList list;
  cb::console::FindLogFiles(tree.Listing(), tree.Root() + "/Logs", "*.log", list);
  std::vector<std::string> names;
  // Paths are cut to the part below the temporary root and sorted, since the order on disk is not
  // fixed.
  for (const auto& e : list.Entries()) names.push_back(e.path.substr(tree.Root().size()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"/Logs/.a.log", "/Logs/B.log"}));
}

}  // namespace
