// What the folder picker keeps: the path its edit shows and the chosen folder.
#pragma once

#include <string>
#include <string_view>

namespace cb::console {

class FolderChoice {
 public:
  // The tree's selection changed to `path`. Items that are no folders (the tree's
  // virtual items, such as "我的电脑" or "控制面板") change nothing; a folder is
  // shown in the edit and becomes the chosen folder.
  void TreeChanged(std::string_view path, bool isFolder);

  // The text that the path edit shows.
  const std::string& EditText() const { return editText_; }
  // The chosen folder without leading and trailing blanks and control characters;
  // empty until a folder has been chosen.
  const std::string& SelectedDir() const { return selectedDir_; }

 private:
  std::string editText_;
  std::string selectedDir_;
};

}  // namespace cb::console
