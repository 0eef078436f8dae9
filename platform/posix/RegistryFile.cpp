#include "platform/posix/RegistryFile.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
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

RegistryFile::Loaded* RegistryFile::Load() {
  // A file changed within the clock's granularity of its last change could
  // keep its state; its content is trusted only once it is older than that.
  constexpr int64_t kSettleNs = 1'000'000'000;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    const FileState state{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                          static_cast<uint64_t>(st.st_size),
                          st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec,
                          st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec};
    if (loaded_ && loaded_->settled && loaded_->state == state) return &*loaded_;
    loaded_.reset();
    const auto content = ReadWholeFile(path_);
    if (!content) return nullptr;
    RegFileStyle style;
    auto tree = RegistryTree::Parse(*content, &style);
    if (!tree) return nullptr;
    const int64_t read_at = now.tv_sec * 1'000'000'000 + now.tv_nsec;
    const bool settled = std::max(state.modified_ns, state.changed_ns) + kSettleNs < read_at;
    loaded_.emplace(Loaded{std::move(*tree), style, state, settled});
    return &*loaded_;
  }
  loaded_.reset();
  // Only a missing file is an empty registry; one that cannot be read must
  // not be rewritten from nothing.
  if (!IsMissing(path_)) return nullptr;
  loaded_.emplace();
  return &*loaded_;
}

template <typename Change>
bool RegistryFile::Modify(Change change) {
  std::lock_guard lock(mutex_);
  Loaded* loaded = Load();
  if (!loaded) return false;  // never overwrite a file that is not ours to read
  if (!change(loaded->tree)) return true;
  const std::string bytes = loaded->tree.Serialize(loaded->style);
  // The file is read again at the next call: its new state is too young to
  // be trusted, and after a failure the tree no longer matches the file.
  loaded_.reset();
  return MakeParentFolders(path_) && ReplaceFile(path_, bytes);
}

std::optional<RegValue> RegistryFile::ReadValue(RegRoot root, const std::string& key,
                                                const std::string& name) {
  std::lock_guard lock(mutex_);
  const Loaded* loaded = Load();
  if (!loaded) return std::nullopt;
  const RegValue* v = loaded->tree.Find(root, key, name);
  return v ? std::optional<RegValue>(*v) : std::nullopt;
}

bool RegistryFile::KeyExists(RegRoot root, const std::string& key) {
  std::lock_guard lock(mutex_);
  const Loaded* loaded = Load();
  return loaded && loaded->tree.HasKey(root, key);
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
