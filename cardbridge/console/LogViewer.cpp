#include "cardbridge/console/LogViewer.h"

#include "platform/CodePage.h"

namespace cb::console {

LogViewer::LogViewer(const platform::DirectoryListing& fs, LogViewerView& view, std::string appPath)
    : fs_(fs), view_(view), appPath_(std::move(appPath)) {}

// The three handlers drop every error: the operator simply sees no (further)
// entries or no new text. Whatever was listed before the error stays listed.
void LogViewer::FindErrorLogExecute() {
  try {
    files_.Clear();
    FindLogFiles(fs_, AddPathDelimiter(appPath_ + std::string(kErrorLogFolder)), kServerLogMask,
                 files_);
    FindLogFiles(fs_, appPath_, kServerLogMask, files_);
  } catch (...) {
  }
  view_.ShowLogList(files_);
}

void LogViewer::OpenErrorLogDirExecute() {
  try {
    std::string folder;
    if (!view_.PickLogFolder(folder)) return;
    files_.Clear();
    FindLogFiles(fs_, folder, kTerminalLogMask, files_);
  } catch (...) {
  }
  view_.ShowLogList(files_);
}

void LogViewer::ViewLogExecute() {
  try {
    const int i = view_.SelectedLogIndex();
    if (!files_.Empty() && i >= 0 && static_cast<std::size_t>(i) < files_.Count() &&
        fs_.FileExists(files_[i].path)) {
      // A file that exists but cannot be read leaves the pane as it was.
      if (auto bytes = fs_.ReadWholeFile(files_[i].path)) view_.ShowLogText(LogFileText(*bytes));
      return;
    }
    OpenErrorLogDirExecute();
  } catch (...) {
  }
}

std::string LogFileText(std::string_view gbk) {
  const std::string utf8 = platform::GbkToUtf8(gbk);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    out += utf8[i];
  }
  return out;
}

bool IsFindTxtKey(int key, bool ctrlHeld) {
  return ctrlHeld && key == 'F';
}

}  // namespace cb::console
