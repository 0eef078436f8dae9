// Registry port on Linux: one text file in the registry export format (see
// platform/RegistryTree.h) holds every root. The file is read again only when
// it has changed since it was last read; each change rewrites it as a whole
// in the form it was read (a new file: version 5 header, UTF-8, CR LF),
// through a symbolic link to the file it names.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/Registry.h"
#include "platform/RegistryTree.h"

namespace cb::platform {

class RegistryFile : public Registry {
 public:
  explicit RegistryFile(std::string path) : path_(std::move(path)) {}

  // The file that the process uses: the environment variable
  // CARDBRIDGE_REGISTRY when set and not empty, else
  // $XDG_CONFIG_HOME/cardbridge/registry.reg, else
  // $HOME/.config/cardbridge/registry.reg.
  static std::string DefaultPath();

  const std::string& path() const { return path_; }

  std::optional<RegValue> ReadValue(RegRoot root, const std::string& key,
                                    const std::string& name) override;
  bool KeyExists(RegRoot root, const std::string& key) override;
  bool CreateKey(RegRoot root, const std::string& key) override;
  bool WriteValue(RegRoot root, const std::string& key, const std::string& name,
                  const RegValue& value) override;
  bool DeleteValue(RegRoot root, const std::string& key, const std::string& name) override;
  bool DeleteKey(RegRoot root, const std::string& key) override;

 private:
  // What tells one state of the file from another.
  struct FileState {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified_ns = 0, changed_ns = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
  };
  struct Loaded {
    RegistryTree tree;
    RegFileStyle style;
    std::optional<FileState> state;  // nothing: the file did not exist
    bool settled = false;            // a later change of the file changes its state
  };
  // The tree and its form, read again unless the file is as it was; a missing
  // file is an empty tree, a file that cannot be read or is not a registry
  // file gives nothing.
  Loaded* Load();
  // Loads, lets change() alter the tree and saves when it reports a change.
  template <typename Change>
  bool Modify(Change change);

  std::string path_;
  std::mutex mutex_;
  std::optional<Loaded> loaded_;  // guarded by mutex_
};

}  // namespace cb::platform
