#include "cardbridge/console/LogFinder.h"

#include "cardbridge/common/Utf.h"

namespace cb::console {

bool LogFileList::Add(std::string path) {
  std::string display = AsciiLower(path);
  // Displays are lower-cased already, so an exact set lookup is the
  // case-insensitive comparison.
  if (!displays_.insert(display).second) return false;
  entries_.push_back({std::move(display), std::move(path)});
  return true;
}

void LogFileList::Clear() {
  entries_.clear();
  displays_.clear();
}

std::string AddPathDelimiter(std::string_view folder) {
  std::string out(folder);
  if (out.empty() || out.back() == kPathDelimiter || out.back() == '/') return out;
  // A folder written with the other separator only keeps to it.
  const bool slashesOnly =
      out.find('/') != std::string::npos && out.find(kPathDelimiter) == std::string::npos;
  out += slashesOnly ? '/' : kPathDelimiter;
  return out;
}

bool IsDotDir(std::string_view name) {
  return name == "." || name == "..";
}

namespace {

char Fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  // Iterative wildcard match with one backtrack point: linear in practice and
  // never recursive, whatever the mask.
  std::size_t n = 0, m = 0;
  std::size_t starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || Fold(mask[m]) == Fold(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

void FindLogFiles(const platform::DirectoryListing& fs, std::string_view folder,
                  std::string_view mask, LogFileList& list) {
  const std::string dir = AddPathDelimiter(folder);
  if (dir.empty()) return;
  const std::vector<platform::DirectoryEntry> entries = fs.List(dir);
  for (const auto& e : entries) {
    if (!e.folder && MatchesMask(e.name, mask)) list.Add(dir + e.name);
  }
  for (const auto& e : entries) {
    // A folder link is not entered: a link back up the tree would list the same
    // files again and again under ever longer paths.
    if (e.folder && !e.hidden && !e.link && !IsDotDir(e.name)) {
      FindLogFiles(fs, dir + e.name, mask, list);
    }
  }
}

}  // namespace cb::console
