#include "platform/posix/RegistryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Utf16Le.h"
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

// The text of a registry file in UTF-8; from_utf16 tells whether it began
// with the UTF-16LE byte-order mark. A UTF-16 file is converted while it is
// read, so that its bytes never sit in memory whole beside the text. Nothing
// when it is no regular file or cannot be read.
std::optional<std::string> ReadText(const std::string& path, bool& from_utf16) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::vector<char> buf(size_t{1} << 20);
  size_t have = 0;  // bytes read and not yet used, at the front of buf
  size_t skip = 0;  // the byte-order mark
  bool known = false;
  from_utf16 = false;
  std::string text;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data() + have, buf.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    have += static_cast<size_t>(n);
    const bool end = n == 0;
    if (!known) {
      if (have < 2 && !end) continue;
      known = true;
      from_utf16 =
          have >= 2 && static_cast<uint8_t>(buf[0]) == 0xFF && static_cast<uint8_t>(buf[1]) == 0xFE;
      skip = from_utf16 ? 2 : 0;
      const auto size = static_cast<size_t>(st.st_size);
      text.reserve(from_utf16 ? size / 2 + size / 8 : size);
    }
    size_t use = have - skip;
    if (from_utf16) {
      // Whole units only, and never the first half of a surrogate pair.
      if (!end) {
        use -= use % 2;
        const auto last = use >= 2 ? static_cast<uint8_t>(buf[skip + use - 1]) : 0;
        if (last >= 0xD8 && last <= 0xDB) use -= 2;
      }
      AppendUtf8FromUtf16Le(std::string_view(buf.data() + skip, use), text);
    } else {
      text.append(buf.data() + skip, use);
    }
    have -= skip + use;
    std::memmove(buf.data(), buf.data() + skip + use, have);
    skip = 0;
    if (end) return text;
  }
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
    bool from_utf16 = false;
    auto text = ReadText(path_, from_utf16);
    if (!text) return nullptr;
    RegFileStyle style;
    auto tree = RegistryTree::ParseText(std::move(*text), from_utf16, &style);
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
  loaded_.emplace(Loaded{});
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
