#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  // A random name that nobody holds yet: create_directory claims it or tells it is taken.
  TempFolder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "scalelink-%012llx",
                    static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
      if (std::filesystem::create_directory(base / name)) {
        path_ = base / name;
        return;
      }
    }
    throw std::runtime_error("no temporary folder");
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  // The folder as the exports take it: a prefix ending with the separator.
  std::string Dir() const { return path_.string() + "/"; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Has(const std::string& name) const { return std::filesystem::exists(path_ / name); }
  bool Empty() const { return std::filesystem::is_empty(path_); }
  // The names in the folder as the file system keeps them.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // True when the folder's file system tells names apart by letter case (Linux does,
  // Windows does not).
  bool CaseSensitive() const {
    Write("case-probe", "");
    const bool sensitive = !std::filesystem::exists(path_ / "CASE-PROBE");
    std::filesystem::remove(path_ / "case-probe");
    return sensitive;
  }

 private:
  std::filesystem::path path_;
};
