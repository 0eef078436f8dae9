// In-memory DirectoryListing: a tree of folders and files kept in the order they
// were added, which stands for the file system's order. Names that begin with "."
// are hidden, as on Linux.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/DirectoryListing.h"

namespace cb::fakes {

class FakeDirectoryListing : public platform::DirectoryListing {
 public:
  // Paths are absolute, "/"-separated, without a trailing separator; parent
  // folders are created as needed.
  void AddFolder(const std::string& path) { Add(path, true, false); }
  void AddFile(const std::string& path, std::string content = {}) {
    Add(path, false, false);
    files_[path] = std::move(content);
  }
  // A file with the hidden (or system) attribute whatever its name.
  void AddHiddenFile(const std::string& path, std::string content = {}) {
    AddFile(path, std::move(content));
    MakeHidden(path);
  }
  void MakeHidden(const std::string& path) {
    for (auto& e : folders_[Parent(path)]) {
      if (e.name == Name(path)) e.hidden = true;
    }
  }
  // A link at `path` that leads to a folder.
  void AddFolderLink(const std::string& path) { Add(path, true, true); }
  // The file stays listed and existing but cannot be read.
  void MakeUnreadable(const std::string& path) { files_[path] = std::nullopt; }
  void Remove(const std::string& path) {
    files_.erase(path);
    auto& siblings = folders_[Parent(path)];
    std::erase_if(siblings, [&](const auto& e) { return e.name == Name(path); });
  }
  // Listing `folder` throws, as an unexpected failure inside a search would.
  void ThrowOnList(const std::string& folder) { throwing_.insert(folder); }

  std::vector<platform::DirectoryEntry> List(const std::string& folder) const override {
    const std::string key = Strip(folder);
    if (throwing_.count(key)) throw std::runtime_error("listing failed");
    auto it = folders_.find(key);
    return it == folders_.end() ? std::vector<platform::DirectoryEntry>{} : it->second;
  }
  bool FileExists(const std::string& path) const override { return files_.count(path) > 0; }
  std::optional<std::string> ReadWholeFile(const std::string& path) const override {
    auto it = files_.find(path);
    return it == files_.end() ? std::nullopt : it->second;
  }

 private:
  static std::string Strip(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  }
  static std::string Parent(const std::string& p) {
    const auto slash = p.rfind('/');
    return slash == 0 ? "/" : p.substr(0, slash);
  }
  static std::string Name(const std::string& p) { return p.substr(p.rfind('/') + 1); }

  void Add(const std::string& path, bool folder, bool link) {
    if (path == "/" || path.empty()) return;
    const std::string parent = Parent(path);
    if (parent != "/" && !folders_.count(parent)) Add(parent, true, false);
    auto& siblings = folders_[parent];
    for (const auto& e : siblings) {
      if (e.name == Name(path)) return;
    }
    const std::string name = Name(path);
    siblings.push_back({name, folder, name[0] == '.', link});
    if (folder) folders_[path];
  }

  std::map<std::string, std::vector<platform::DirectoryEntry>> folders_;
  std::map<std::string, std::optional<std::string>> files_;
  std::set<std::string> throwing_;
};

}  // namespace cb::fakes
