/*
 * Turns a tree selection into the edit's text and the trimmed chosen folder, and ignores anything
 * that is no folder.
 */
#include "cardbridge/console/FolderChoice.h"

#include "cardbridge/common/Utf.h"

namespace cb::console {

void FolderChoice::TreeChanged(std::string_view path, bool isFolder) {
  if (!isFolder || path.empty() || path == "我的电脑" || path == "控制面板") return;
  editText_ = std::string(path);
  selectedDir_ = Trim(editText_);
}

}  // namespace cb::console
