// What the log viewer does, apart from drawing: it keeps the list of found log
// files, searches for them, loads the chosen one and offers the folder picker.
// The window implements LogViewerView and forwards its events here.
#pragma once

#include <string>
#include <string_view>

#include "cardbridge/console/LogFinder.h"
#include "platform/DirectoryListing.h"

namespace cb::console {

// The mask of cardbridge's own monthly logs and that of the terminal program's
// error logs.
inline constexpr std::string_view kServerLogMask = "DaDivOva*.log";
inline constexpr std::string_view kTerminalLogMask = "vdposerr*.log";
// The subfolder of the program folder that is searched first.
inline constexpr std::string_view kErrorLogFolder = "ErrorLog";

// The window's side. All calls come from the main thread.
class LogViewerView {
 public:
  virtual ~LogViewerView() = default;
  // Shows `list` in the list box, replacing what it showed.
  virtual void ShowLogList(const LogFileList& list) = 0;
  // The index of the selected list entry, or -1 when none is selected.
  virtual int SelectedLogIndex() const = 0;
  // Shows `utf8` in the text pane, replacing what it showed.
  virtual void ShowLogText(const std::string& utf8) = 0;
  // Shows the folder picker modally. On OK answers true and sets `folder` to the
  // picker's chosen folder; on any other end answers false.
  virtual bool PickLogFolder(std::string& folder) = 0;
};

class LogViewer {
 public:
  // `appPath` is the program's folder with its trailing separator.
  LogViewer(const platform::DirectoryListing& fs, LogViewerView& view, std::string appPath);

  // Lists the server logs: those below the folder "ErrorLog" of the program folder
  // first, then those below the program folder itself, each file once.
  void FindErrorLogExecute();
  // Offers the folder picker; on OK lists the terminal program's error logs below
  // the chosen folder, otherwise leaves the list as it is.
  void OpenErrorLogDirExecute();
  // Loads the selected entry's file into the text pane; with nothing selected or a
  // file that is gone, offers the folder picker instead.
  void ViewLogExecute();

  const LogFileList& Files() const { return files_; }

 private:
  const platform::DirectoryListing& fs_;
  LogViewerView& view_;
  std::string appPath_;
  LogFileList files_;
};

// A log file's bytes (GBK, CR LF line ends) as UTF-8 text with LF line ends.
std::string LogFileText(std::string_view gbk);

// True for the key that opens the find dialog: F with Ctrl held, whatever Shift
// and Alt do. `key` is the key's virtual code ('F' for F).
bool IsFindTxtKey(int key, bool ctrlHeld);

}  // namespace cb::console
