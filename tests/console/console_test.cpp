/*
 * Tests the console's log browsing: path helpers, file-name masks, the recursive log search into a
 * LogFileList, the LogViewer commands, decoding of log text, Ctrl+F search and the folder picker's
 * choice. The searches run on FakeDirectoryListing, so each test can set folder contents, hidden
 * marks, links, listing failures and unreadable files. FakeView plays the window: it records the
 * list and text the viewer shows and answers the folder picker with preset values. Each viewer
 * command is therefore judged by the list, the text and the picker count it leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardbridge/console/FolderChoice.h"
#include "cardbridge/console/LogFinder.h"
#include "cardbridge/console/LogViewer.h"
#include "cardbridge/console/TextFind.h"
#include "fakes/FakeDirectoryListing.h"
#include "platform/CodePage.h"

namespace {

using cb::console::FindLogFiles;
using cb::console::LogFileList;
using cb::console::LogViewer;
using cb::fakes::FakeDirectoryListing;

// Collects each entry's lower-cased display string in list order, so a whole search result
// compares as one vector.
std::vector<std::string> Displays(const LogFileList& list) {
  std::vector<std::string> out;
  for (const auto& e : list.Entries()) out.push_back(e.display);
  return out;
}

TEST(PathHelpers, DelimiterAndDotDirs) {
  EXPECT_EQ(cb::console::AddPathDelimiter("/a/b"), "/a/b/");
  EXPECT_EQ(cb::console::AddPathDelimiter("/a/b/"), "/a/b/");
  // Adding the delimiter twice changes nothing, and an empty path stays empty instead of becoming
  // a root.
  EXPECT_EQ(cb::console::AddPathDelimiter(""), "");
#ifdef _WIN32
  // The system's own separator, also after a drive.
  EXPECT_EQ(cb::console::AddPathDelimiter("C:\\Srv\\Logs"), "C:\\Srv\\Logs\\");
  EXPECT_EQ(cb::console::AddPathDelimiter("C:\\Srv\\"), "C:\\Srv\\");
  // A bare drive gets the separator, so it names that drive's root.
  EXPECT_EQ(cb::console::AddPathDelimiter("C:"), "C:\\");
  // A forward slash inside the path does not change which separator is appended at the end.
  EXPECT_EQ(cb::console::AddPathDelimiter("C:\\Srv/Logs"), "C:\\Srv/Logs\\");
#endif
  // Only exactly one or two dots count; three dots or a dot-prefixed name are ordinary entries.
  EXPECT_TRUE(cb::console::IsDotDir("."));
  EXPECT_TRUE(cb::console::IsDotDir(".."));
  EXPECT_FALSE(cb::console::IsDotDir("..."));
  EXPECT_FALSE(cb::console::IsDotDir(".hidden"));
}

// The mask must match the whole name at both ends: '*' takes any run of characters, even an empty
// one or one with multi-byte UTF-8, and '?' takes exactly one character.
TEST(MatchesMask, WildcardsWithAsciiCaseFolded) {
  const struct {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"DaDivOvaErr20245.log", "DaDivOva*.log", true},
      {"dadivovaerr202410.LOG", "DaDivOva*.log", true},
      {"DaDivOva.log", "DaDivOva*.log", true},
      {"DaDivOvaErr20245.log.bak", "DaDivOva*.log", false},
      {"xDaDivOva1.log", "DaDivOva*.log", false},
      {"DaDivOva1.logx", "DaDivOva*.log", false},
      {"vdposerr0517.log", "vdposerr*.log", true},
      {"DaDivOva1.log", "DaDivOva?.log", true},
      {"DaDivOva12.log", "DaDivOva?.log", false},
      {"a.b.log", "*.log", true},
      {"log", "*.log", false},
      {"anything", "*", true},
      {"", "*", true},
      {"DaDivOva中文.log", "DaDivOva*.log", true},
  };
  for (const auto& c : cases) {
    // Streaming the name and mask makes a failing row identify itself.
    EXPECT_EQ(cb::console::MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
  }
}

TEST(FindLogFiles, DepthFirstOwnFilesFirstHiddenFilesInHiddenFoldersOut) {
  FakeDirectoryListing fs;
  fs.AddFolder("/app/B");  // a folder listed before the files
  fs.AddFile("/app/B/DaDivOva-b.log");
  fs.AddFile("/app/B/Deep/DaDivOva-deep.log");
  fs.AddFile("/app/DaDivOvaErr20245.log");
  fs.AddHiddenFile("/app/DaDivOva-hidden.log");
  fs.AddFile("/app/notes.txt");
  fs.AddFolder("/app/DaDivOva.log.d");  // a folder whose name matches is no file
  fs.AddFile("/app/.hid/DaDivOva-in-hidden.log");
  fs.AddHiddenFile("/app/Sys/DaDivOva-in-system.log");
  fs.MakeHidden("/app/Sys");
  fs.AddFolderLink("/app/loop");
  fs.AddFile("/app/C/DaDivOva-c.log");
  LogFileList list;
  // Files of a folder come before its subfolders, and subfolders are descended depth first in
  // listing order (B, B/Deep, then C). A hidden file in a visible folder stays, while files under
  // .hid, under the hidden Sys and behind the link loop are left out.
  FindLogFiles(fs, "/app", "DaDivOva*.log", list);
  EXPECT_EQ(Displays(list), (std::vector<std::string>{
                                "/app/dadivovaerr20245.log",
                                "/app/dadivova-hidden.log",
                                "/app/b/dadivova-b.log",
                                "/app/b/deep/dadivova-deep.log",
                                "/app/c/dadivova-c.log",
                            }));
}

TEST(FindLogFiles, ListsLowerCasedAsciiOnlyAndKeepsThePathToOpen) {
  FakeDirectoryListing fs;
  fs.AddFile("/Srv/Ä中文/DaDivOvaX.LOG");
  LogFileList list;
  FindLogFiles(fs, "/Srv/Ä中文/", "DaDivOva*.log", list);
  ASSERT_EQ(list.Count(), 1u);
  // Only ASCII letters are lowered, and the trailing delimiter of the folder does not double the
  // slash.
  EXPECT_EQ(list[0].display, "/srv/Ä中文/dadivovax.log");
  EXPECT_EQ(list[0].path, "/Srv/Ä中文/DaDivOvaX.LOG");
}

TEST(FindLogFiles, EachPathOnceWhateverItsLetterCase) {
  FakeDirectoryListing fs;
  fs.AddFile("/app/DaDivOva1.log");
  fs.AddFile("/app/dadivova1.log");
  LogFileList list;
  FindLogFiles(fs, "/app", "DaDivOva*.log", list);
  // The same folder with a trailing delimiter finds the same paths again; they are not added
  // twice.
  FindLogFiles(fs, "/app/", "DaDivOva*.log", list);
  EXPECT_EQ(Displays(list), (std::vector<std::string>{"/app/dadivova1.log"}));
  // Of two names differing only in case, the first one found keeps its original path for opening.
  EXPECT_EQ(list[0].path, "/app/DaDivOva1.log");
}

TEST(FindLogFiles, EmptyOrMissingFolderAddsNothing) {
  FakeDirectoryListing fs;
  fs.AddFile("/app/DaDivOva1.log");
  LogFileList list;
  // An empty folder string is not taken as the current folder, and a missing folder adds nothing
  // without failing.
  FindLogFiles(fs, "", "DaDivOva*.log", list);
  FindLogFiles(fs, "/nowhere", "DaDivOva*.log", list);
  EXPECT_TRUE(list.Empty());
}

// A stand-in for the window: records what the viewer asks of it.
class FakeView : public cb::console::LogViewerView {
 public:
  // Each call replaces the recorded list and counts as one showing.
  void ShowLogList(const LogFileList& list) override {
    shown = Displays(list);
    ++listShows;
  }
  // The value -1 stands for no selection.
  int SelectedLogIndex() const override { return selected; }
  void ShowLogText(const std::string& utf8) override { text = utf8; }
  // Every opening counts, cancelled or not; on cancel the folder argument is left as it was.
  bool PickLogFolder(std::string& folder) override {
    ++pickerShows;
    if (!pickerOk) return false;
    folder = pickerFolder;
    return true;
  }

  std::vector<std::string> shown;
  int listShows = 0;
  int selected = -1;
  // The sentinel shows whether ShowLogText was ever called.
  std::string text = "(untouched)";
  int pickerShows = 0;
  // By default the picker behaves as if cancelled.
  bool pickerOk = false;
  std::string pickerFolder;
};

class LogViewerTest : public testing::Test {
 protected:
  LogViewerTest() {
    // Only this log has content: GBK bytes with CRLF line ends, to check decoding in ViewLog.
    fs.AddFile("/opt/cb/DaDivOvaErr20245.log", cb::platform::Utf8ToGbk("时间:a 描述:一\r\n二\r\n"));
    fs.AddFile("/opt/cb/ErrorLog/DaDivOvaErr20244.log");
    fs.AddFile("/opt/cb/Old/DaDivOvaErr20243.log");
    fs.AddFile("/pos/logs/vdposerr0517.log");
    fs.AddFile("/pos/logs/DaDivOvaErr20245.log");
  }
  FakeDirectoryListing fs;
  FakeView view;
  // Declared after fs and view, so both exist before the viewer that is handed them.
  LogViewer viewer{fs, view, "/opt/cb/"};
};

TEST_F(LogViewerTest, ServerLogsUnderErrorLogComeFirstAndOnce) {
  viewer.FindErrorLogExecute();
  // The ErrorLog subfolder is listed first, and its file, found again by the search of the whole
  // server folder, appears once; the logs under /pos are outside the server folder.
  EXPECT_EQ(view.shown, (std::vector<std::string>{
                            "/opt/cb/errorlog/dadivovaerr20244.log",
                            "/opt/cb/dadivovaerr20245.log",
                            "/opt/cb/old/dadivovaerr20243.log",
                        }));
  viewer.FindErrorLogExecute();  // a second search starts afresh
  // A repeated search still shows three entries, no duplicates.
  EXPECT_EQ(view.shown.size(), 3u);
}

TEST_F(LogViewerTest, FailingSearchKeepsWhatWasFoundAndShowsIt) {
  // Listing Old throws; what was found before the failure is kept and still shown.
  fs.ThrowOnList("/opt/cb/Old");
  viewer.FindErrorLogExecute();
  EXPECT_EQ(view.shown, (std::vector<std::string>{
                            "/opt/cb/errorlog/dadivovaerr20244.log",
                            "/opt/cb/dadivovaerr20245.log",
                        }));
}

TEST_F(LogViewerTest, PickerOkListsTerminalLogsCancelChangesNothing) {
  viewer.FindErrorLogExecute();
  const auto before = view.shown;
  view.pickerFolder = "/pos";
  viewer.OpenErrorLogDirExecute();  // Cancel
  EXPECT_EQ(view.pickerShows, 1);
  // Cancel leaves both the shown list and the viewer's own list unchanged.
  EXPECT_EQ(view.shown, before);
  EXPECT_EQ(viewer.Files().Count(), 3u);

  view.pickerOk = true;
  viewer.OpenErrorLogDirExecute();
  // The chosen folder replaces the server logs and is searched with the terminal mask, so
  // DaDivOvaErr20245.log under /pos/logs is not listed.
  EXPECT_EQ(view.shown, (std::vector<std::string>{"/pos/logs/vdposerr0517.log"}));

  view.pickerFolder = "";  // OK before any folder was chosen
  viewer.OpenErrorLogDirExecute();
  // An empty folder adds nothing, so the list is shown empty.
  EXPECT_TRUE(view.shown.empty());
}

TEST_F(LogViewerTest, ViewLogShowsTheSelectedFileAsText) {
  viewer.FindErrorLogExecute();
  // Index 1 is /opt/cb/dadivovaerr20245.log, the only file with content.
  view.selected = 1;
  viewer.ViewLogExecute();
  EXPECT_EQ(view.text, "时间:a 描述:一\n二\n");
  EXPECT_EQ(view.pickerShows, 0);
}

TEST_F(LogViewerTest, ViewLogOffersThePickerWhenNothingToShow) {
  // The picker opens when the list is empty, when nothing is selected and when the selected file
  // has gone.
  viewer.ViewLogExecute();  // empty list
  EXPECT_EQ(view.pickerShows, 1);
  viewer.FindErrorLogExecute();
  view.selected = -1;  // nothing selected
  viewer.ViewLogExecute();
  EXPECT_EQ(view.pickerShows, 2);
  view.selected = 1;
  fs.Remove("/opt/cb/DaDivOvaErr20245.log");  // gone since the search
  viewer.ViewLogExecute();
  EXPECT_EQ(view.pickerShows, 3);
  EXPECT_EQ(view.text, "(untouched)");
  EXPECT_EQ(view.shown.size(), 3u);  // every picker was cancelled
}

TEST_F(LogViewerTest, UnreadableFileLeavesThePaneAsItWas) {
  // An unreadable file that exists neither changes the text nor opens the picker, unlike a missing
  // one.
  fs.MakeUnreadable("/opt/cb/DaDivOvaErr20245.log");
  viewer.FindErrorLogExecute();
  view.selected = 1;
  viewer.ViewLogExecute();
  EXPECT_EQ(view.text, "(untouched)");
  EXPECT_EQ(view.pickerShows, 0);
}

TEST(LogFileText, DecodesGbkAndJoinsCrLf) {
  // Only the CR LF pair becomes LF; a lone CR stays.
  EXPECT_EQ(cb::console::LogFileText(cb::platform::Utf8ToGbk("写卡成功！\r\nb\rc\n")),
            "写卡成功！\nb\rc\n");
  // A byte that does not decode shows as '?'.
  EXPECT_EQ(cb::console::LogFileText("\xff"), "?");
}

TEST(IsFindTxtKey, CtrlFWhateverShiftAndAlt) {
  // The second argument is the Ctrl state; only 'F' with Ctrl held is the find key.
  EXPECT_TRUE(cb::console::IsFindTxtKey('F', true));
  EXPECT_FALSE(cb::console::IsFindTxtKey('F', false));
  EXPECT_FALSE(cb::console::IsFindTxtKey('G', true));
}

TEST(FindNextInText, SearchesOnCaseSensitiveAndStartsOverAfterAMiss) {
  using cb::console::TextSelection;
  // Positions count UTF-16 units, so the two Chinese characters take 12 and 13 and the last "abc"
  // starts at 14.
  const std::u16string text = u"abc ABC abc 中文abc";
  const struct {
    const char16_t* what;
    TextSelection current, expected;
  } cases[] = {
      {u"abc", {0, 0}, {0, 3}},    // nothing selected: from the top
      {u"abc", {5, 0}, {0, 3}},    // a caret without a selection counts as none
      {u"abc", {0, 3}, {8, 3}},    // on after the selection
      {u"ABC", {0, 0}, {4, 3}},    // capital letters match only capital letters
      {u"abc", {8, 3}, {14, 3}},   // after Chinese text (UTF-16 positions)
      {u"abc", {14, 3}, {14, 0}},  // no further match: collapsed at its start
      {u"中文", {0, 0}, {12, 2}}, {u"bc A", {0, 0}, {1, 4}},  // inside words
      {u"xyz", {4, 3}, {4, 0}},   {u"", {4, 3}, {4, 0}},
  };
  for (const auto& c : cases) {
    const TextSelection got = cb::console::FindNextInText(text, c.what, c.current);
    EXPECT_EQ(got, c.expected) << "from " << c.current.start << "+" << c.current.length;
  }
  // After a miss, the next search starts at the top again.
  const TextSelection miss = cb::console::FindNextInText(text, u"abc", {14, 3});
  // The collapsed selection from a miss has no length, so the search restarts from 0 and finds {0,
  // 3}.
  EXPECT_EQ(cb::console::FindNextInText(text, u"abc", miss), (TextSelection{0, 3}));
}

TEST(FolderChoice, FoldersAreChosenTrimmedOtherItemsChangeNothing) {
  cb::console::FolderChoice choice;
  // Nothing is chosen at first.
  EXPECT_EQ(choice.SelectedDir(), "");
  choice.TreeChanged(" /srv/pos logs \t", true);
  EXPECT_EQ(choice.EditText(), " /srv/pos logs \t");
  // The edit shows the text as given, while the chosen folder has spaces and tabs trimmed from
  // both ends.
  EXPECT_EQ(choice.SelectedDir(), "/srv/pos logs");
  // These names, though flagged as folders, change nothing, and neither does an empty one.
  for (const char* item : {"我的电脑", "控制面板", ""}) choice.TreeChanged(item, true);
  // An item not flagged as a folder changes nothing either.
  choice.TreeChanged("/srv/a.log", false);
  EXPECT_EQ(choice.SelectedDir(), "/srv/pos logs");
  EXPECT_EQ(choice.EditText(), " /srv/pos logs \t");
}

}  // namespace
