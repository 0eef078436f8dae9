#include "platform/posix/RegistryFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/FileIo.h"

namespace cb::platform {
namespace {

// Creates the file's folder and its missing parents.
bool MakeParentFolders(const std::string& path) {
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    const std::string dir = path.substr(0, pos);
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string RegistryFile::DefaultPath() {
  if (const char* env = std::getenv("CARDBRIDGE_REGISTRY"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/cardbridge/registry.reg";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/cardbridge/registry.reg";
}

std::optional<RegistryTree> RegistryFile::Load(RegFileStyle& style) const {
  style = RegFileStyle{};
  const auto content = ReadWholeFile(path_);
  // Only a missing file is an empty registry; one that cannot be read must
  // not be rewritten from nothing.
  if (!content)
    return IsMissing(path_) ? std::optional<RegistryTree>(RegistryTree{}) : std::nullopt;
  return RegistryTree::Parse(*content, &style);
}

template <typename Change>
bool RegistryFile::Modify(Change change) {
  std::lock_guard lock(mutex_);
  RegFileStyle style;
  auto tree = Load(style);
  if (!tree) return false;  // never overwrite a file that is not ours to read
  if (!change(*tree)) return true;
  return MakeParentFolders(path_) && ReplaceFile(path_, tree->Serialize(style));
}

std::optional<RegValue> RegistryFile::ReadValue(RegRoot root, const std::string& key,
                                                const std::string& name) {
  std::lock_guard lock(mutex_);
  RegFileStyle style;
  const auto tree = Load(style);
  if (!tree) return std::nullopt;
  const RegValue* v = tree->Find(root, key, name);
  return v ? std::optional<RegValue>(*v) : std::nullopt;
}

bool RegistryFile::KeyExists(RegRoot root, const std::string& key) {
  std::lock_guard lock(mutex_);
  RegFileStyle style;
  const auto tree = Load(style);
  return tree && tree->HasKey(root, key);
}

bool RegistryFile::CreateKey(RegRoot root, const std::string& key) {
  return Modify([&](RegistryTree& t) {
    if (t.HasKey(root, key)) return false;
    t.AddKey(root, key);
    return true;
  });
}

bool RegistryFile::WriteValue(RegRoot root, const std::string& key, const std::string& name,
                              const RegValue& value) {
  bool refused = false;
  const bool saved = Modify([&](RegistryTree& t) {
    const RegValue* old = t.Find(root, key, name);
    if (old && *old == value) return false;
    refused = !t.Set(root, key, name, value);
    return !refused;
  });
  return saved && !refused;
}

bool RegistryFile::DeleteValue(RegRoot root, const std::string& key, const std::string& name) {
  return Modify([&](RegistryTree& t) {
    if (!t.Find(root, key, name)) return false;
    t.RemoveValue(root, key, name);
    return true;
  });
}

bool RegistryFile::DeleteKey(RegRoot root, const std::string& key) {
  return Modify([&](RegistryTree& t) {
    if (!t.HasKey(root, key)) return false;
    t.RemoveKey(root, key);
    return true;
  });
}

}  // namespace cb::platform
