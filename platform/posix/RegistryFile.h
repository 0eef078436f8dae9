// Registry port on Linux: one text file in the registry export format (see
// platform/RegistryTree.h) holds every root. Each call reads the file; each
// change rewrites it as a whole in the form it was read (a new file: version
// 5 header, UTF-8, CR LF).
#pragma once

#include <mutex>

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
  // The tree and its form; a missing file is an empty tree, a file that
  // cannot be read or is not a registry file gives nothing.
  std::optional<RegistryTree> Load(RegFileStyle& style) const;
  // Loads, lets change() alter the tree and saves when it reports a change.
  template <typename Change>
  bool Modify(Change change);

  std::string path_;
  std::mutex mutex_;
};

}  // namespace cb::platform
