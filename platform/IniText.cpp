// INI text rules of the profile service: case-insensitive names, the first of
// equal sections or keys counts, blanks around names and values ignored.
#include "platform/IniText.h"

#include <vector>

#include "cardbridge/common/Utf.h"
#include "platform/CodePage.h"
#include "platform/Utf16Le.h"

namespace cb::platform {
namespace {

struct Line {
  std::string_view text;  // without its line end
  size_t end;             // offset just after the line end in the whole text
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(start, (nl == std::string_view::npos ? end : nl) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({line, end});
    start = end;
  }
  return lines;
}

// The section name of a "[name]" line, or nothing for other lines.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimView(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return TrimView(line.substr(1, close - 1));
}

// The key name of a "key=value" line, or nothing for other lines.
std::optional<std::string_view> KeyName(std::string_view line) {
  const std::string_view t = TrimView(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return TrimView(t.substr(0, eq));
}

struct Place {
  int section = -1;     // index of the "[section]" line
  int key = -1;         // index of the key's line
  int last_entry = -1;  // index of the section's last non-blank line
};

Place Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Place place;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      if (inside) break;  // the section ends at the next one
      if (SameTextAscii(*name, TrimView(section))) {
        inside = true;
        place.section = place.last_entry = static_cast<int>(i);
      }
      continue;
    }
    if (!inside) continue;
    if (!TrimView(lines[i].text).empty()) place.last_entry = static_cast<int>(i);
    if (place.key < 0) {
      auto name = KeyName(lines[i].text);
      if (name && SameTextAscii(*name, TrimView(key))) place.key = static_cast<int>(i);
    }
  }
  return place;
}

constexpr std::string_view kUtf16Mark = "\xFF\xFE";

bool IsUtf16(std::string_view bytes) {
  return bytes.substr(0, 2) == kUtf16Mark;
}

std::string FromUtf16(std::string_view bytes) {
  std::string text;
  AppendUtf8FromUtf16Le(bytes.substr(kUtf16Mark.size()), text);
  return text;
}

std::string ToUtf16(std::string_view text) {
  std::string bytes(kUtf16Mark);
  AppendUtf16LeFromUtf8(text, bytes);
  return bytes;
}

}  // namespace

std::optional<std::string> IniLookup(std::string_view text, std::string_view section,
                                     std::string_view key) {
  const auto lines = SplitLines(text);
  const Place place = Locate(lines, section, key);
  if (place.key < 0) return std::nullopt;
  const std::string_view line = lines[static_cast<size_t>(place.key)].text;
  std::string_view value = TrimView(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

std::string IniAssign(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  const auto lines = SplitLines(text);
  const Place place = Locate(lines, section, key);
  const std::string entry = std::string(TrimView(key)) + "=" + std::string(value);
  auto offset_of = [&](int index) { return index < 0 ? size_t{0} : lines[size_t(index)].end; };
  std::string out;
  if (place.key >= 0) {
    // Replace the key's line, keeping its line end and, as Windows does, the
    // key's first spelling.
    const size_t begin = offset_of(place.key - 1);
    const std::string_view line = lines[size_t(place.key)].text;
    const std::string_view spelled = TrimView(line.substr(0, line.find('=')));
    out.append(text.substr(0, begin));
    out.append(spelled).append("=").append(value);
    out.append(text.substr(begin + line.size()));
    return out;
  }
  if (place.section >= 0) {
    // Add the key after the section's last entry.
    const size_t at = offset_of(place.last_entry);
    out.append(text.substr(0, at));
    if (!out.empty() && out.back() != '\n') out.append("\r\n");
    out.append(entry).append("\r\n");
    out.append(text.substr(at));
    return out;
  }
  out.assign(text);
  if (!out.empty() && out.back() != '\n') out.append("\r\n");
  out.append("[").append(TrimView(section)).append("]\r\n");
  out.append(entry).append("\r\n");
  return out;
}

// Names and texts are turned into the file's encoding, not the file into
// UTF-8, where the file is 8-bit: so bytes of other lines are never rewritten.
std::optional<std::string> IniFileLookup(std::string_view bytes, std::string_view section,
                                         std::string_view key) {
  if (IsUtf16(bytes)) return IniLookup(FromUtf16(bytes), section, key);
  const auto value = IniLookup(bytes, Utf8ToGbk(section), Utf8ToGbk(key));
  return value ? std::optional<std::string>(GbkToUtf8(*value)) : std::nullopt;
}

std::string IniFileAssign(std::string_view bytes, std::string_view section, std::string_view key,
                          std::string_view value) {
  if (IsUtf16(bytes)) return ToUtf16(IniAssign(FromUtf16(bytes), section, key, value));
  return IniAssign(bytes, Utf8ToGbk(section), Utf8ToGbk(key), Utf8ToGbk(value));
}

}  // namespace cb::platform
