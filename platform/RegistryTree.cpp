// The registry export format, read and written without system calls.
#include "platform/RegistryTree.h"

#include <algorithm>
#include <cstdio>

#include "cardbridge/common/Utf.h"
#include "platform/CodePage.h"
#include "platform/Utf16Le.h"

namespace cb::platform {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

struct RootInfo {
  RegRoot root;
  const char* name;
};
constexpr RootInfo kRoots[] = {
    {RegRoot::ClassesRoot, "HKEY_CLASSES_ROOT"},     {RegRoot::CurrentUser, "HKEY_CURRENT_USER"},
    {RegRoot::LocalMachine, "HKEY_LOCAL_MACHINE"},   {RegRoot::Users, "HKEY_USERS"},
    {RegRoot::CurrentConfig, "HKEY_CURRENT_CONFIG"},
};

// Removes leading and trailing "\" of a key path.
std::string_view TrimSeparators(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key;
}

// Texts of string kinds travel in hex values as UTF-16LE (version 5) or in the
// 8-bit code page (REGEDIT4), with a terminating NUL.
std::string DecodeHexText(const std::vector<uint8_t>& bytes, bool regedit4) {
  std::string text;
  if (regedit4) {
    std::string raw(bytes.begin(), bytes.end());
    if (!raw.empty() && raw.back() == '\0') raw.pop_back();
    text = GbkToUtf8(raw);
  } else {
    std::u16string wide;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      wide.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    if (!wide.empty() && wide.back() == u'\0') wide.pop_back();
    text = Utf16ToUtf8(wide);
  }
  return text;
}

std::vector<uint8_t> EncodeHexText(const std::string& text, bool regedit4) {
  std::vector<uint8_t> bytes;
  if (regedit4) {
    const std::string raw = Utf8ToGbk(text);
    bytes.assign(raw.begin(), raw.end());
    bytes.push_back(0);
  } else {
    for (char16_t c : Utf8ToUtf16(text)) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
  }
  return bytes;
}

// Reads a quoted text starting at s[pos] == '"'; "\\" and "\"" are escapes.
// Leaves pos after the closing quote; false when there is none.
bool ReadQuoted(std::string_view s, size_t& pos, std::string& out) {
  out.clear();
  for (++pos; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) {
      out.push_back(s[++pos]);
    } else {
      out.push_back(c);
    }
  }
  return false;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks only, when out is null.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t>* out) {
  // Comma-separated pairs of hex digits; blanks around them are allowed.
  s = TrimView(s);
  if (s.empty()) return true;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string_view::npos) end = s.size();
    const std::string_view pair = TrimView(s.substr(start, end - start));
    if (pair.empty() || pair.size() > 2) return false;
    int value = 0;
    for (char c : pair) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      value = value * 16 + d;
    }
    if (out) out->push_back(static_cast<uint8_t>(value));
    start = end + 1;
  }
  return true;
}

// Where a quoted text that was left open on an earlier line closes: the
// position after the first quote that no "\" escapes, or npos.
size_t QuoteClose(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
    } else if (line[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Parses the data after "=" (not "-", a removal) into out, or only checks it
// when out is null.
bool ParseData(std::string_view data, bool regedit4, std::optional<RegValue>* out) {
  data = TrimView(data);
  if (!data.empty() && data.front() == '"') {
    if (!out) {
      const size_t close = QuoteClose(data.substr(1));
      return close != std::string_view::npos && TrimView(data.substr(1 + close)).empty();
    }
    size_t pos = 0;
    std::string text;
    if (!ReadQuoted(data, pos, text) || !TrimView(data.substr(pos)).empty()) return false;
    *out = RegValue::String(std::move(text));
    return true;
  }
  if (data.size() > 6 && SameTextAscii(data.substr(0, 6), "dword:")) {
    uint32_t v = 0;
    const std::string_view digits = data.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    if (out) *out = RegValue::Dword(v);
    return true;
  }
  if (data.size() >= 4 && SameTextAscii(data.substr(0, 3), "hex")) {
    uint32_t kind = kRegBinary;
    size_t pos = 3;
    if (data[pos] == '(') {
      const size_t close = data.find(')', pos);
      if (close == std::string_view::npos || close == pos + 1) return false;
      kind = 0;
      for (size_t i = pos + 1; i < close; ++i) {
        const int d = HexDigit(data[i]);
        if (d < 0) return false;
        kind = kind * 16 + static_cast<uint32_t>(d);
      }
      pos = close + 1;
    }
    if (pos >= data.size() || data[pos] != ':') return false;
    if (!out) return ParseHexBytes(data.substr(pos + 1), nullptr);
    std::vector<uint8_t> bytes;
    if (!ParseHexBytes(data.substr(pos + 1), &bytes)) return false;
    RegValue value;
    value.kind = kind;
    if (value.IsText())
      value.text = DecodeHexText(bytes, regedit4);
    else
      value.data = std::move(bytes);
    *out = std::move(value);
    return true;
  }
  return false;
}

// A value's data as read, from after "=" to the end of its last line, as one
// line: hex data goes on over lines that end in "\".
std::string JoinData(std::string_view data) {
  size_t nl = data.find('\n');
  std::string joined(TrimView(data.substr(0, nl)));
  while (nl != std::string_view::npos && !joined.empty() && joined.back() == '\\') {
    const size_t start = nl + 1;
    nl = data.find('\n', start);
    joined.pop_back();
    joined += TrimView(data.substr(start, nl == std::string_view::npos ? nl : nl - start));
  }
  return joined;
}

void AppendHex(std::string& out, const std::string& prefix, const std::vector<uint8_t>& bytes,
               const std::string& eol) {
  // Lines of the export format wrap before 80 columns with ",\".
  std::string line = prefix;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    if (line.size() + 3 > 77 && i + 1 < bytes.size()) {
      out += line + "\\" + eol;
      line = "  ";
    }
    line += hex;
    if (i + 1 < bytes.size()) line += ",";
  }
  out += line + eol;
}

}  // namespace

RegValue RegValue::Dword(uint32_t value) {
  RegValue v;
  v.kind = kRegDword;
  for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return v;
}

const char* RegistryTree::RootName(RegRoot root) {
  for (const auto& r : kRoots)
    if (r.root == root) return r.name;
  return "";
}

std::string RegistryTree::FullPath(RegRoot root, std::string_view key) {
  std::string path = RootName(root);
  key = TrimSeparators(key);
  if (!key.empty()) path += "\\" + std::string(key);
  return path;
}

namespace {

uint64_t PathHash(std::string_view path) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the lower-cased bytes
  for (char c : path) {
    hash ^= static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

RegistryTree::Item& RegistryTree::Item::operator=(const Item& other) {
  if (this != &other) {
    kind = other.kind;
    name = other.name;
    raw = other.raw;
    data = other.data;
    value = other.value ? std::make_unique<RegValue>(*other.value) : nullptr;
  }
  return *this;
}

const RegValue* RegistryTree::ValueOf(const Item& item) const {
  if (!item.value && !item.raw.empty()) {
    std::optional<RegValue> value;
    if (ParseData(JoinData(std::string_view(text_).substr(item.data, item.raw.end - item.data)),
                  head_regedit4_, &value) &&
        value)
      item.value = std::make_unique<RegValue>(std::move(*value));
  }
  return item.value.get();
}

size_t RegistryTree::FindKey(std::string_view full_path) const {
  const auto [first, last] = index_.equal_range(PathHash(full_path));
  for (auto it = first; it != last; ++it)
    if (SameTextAscii(keys_[it->second].path, full_path)) return it->second;
  return kNone;
}

size_t RegistryTree::MakeKey(std::string_view full_path, bool named) {
  if (const size_t found = FindKey(full_path); found != kNone) {
    if (named) keys_[found].implied = false;
    return found;
  }
  // Parents first, so that every key below a root has its ancestors.
  size_t parent = kNone;
  const size_t slash = full_path.rfind('\\');
  if (slash != std::string_view::npos &&
      full_path.substr(0, slash).find('\\') != std::string_view::npos)
    parent = MakeKey(full_path.substr(0, slash), false);
  Key key;
  key.path.assign(full_path);
  key.implied = !named;
  keys_.push_back(std::move(key));
  const size_t index = keys_.size() - 1;
  index_.emplace(PathHash(full_path), index);
  if (parent != kNone) keys_[parent].children.push_back(index);
  return index;
}

void RegistryTree::RemoveKeyPath(std::string_view full_path) {
  const size_t first = FindKey(full_path);
  if (first == kNone) return;
  std::vector<size_t> pending{first};
  while (!pending.empty()) {
    const size_t index = pending.back();
    pending.pop_back();
    Key& key = keys_[index];
    if (key.removed) continue;
    key.removed = true;
    key.items.clear();
    const auto [from, to] = index_.equal_range(PathHash(key.path));
    for (auto it = from; it != to; ++it) {
      if (it->second == index) {
        index_.erase(it);
        break;
      }
    }
    pending.insert(pending.end(), key.children.begin(), key.children.end());
  }
}

const RegValue* RegistryTree::Find(RegRoot root, std::string_view key,
                                   std::string_view name) const {
  const size_t k = FindKey(FullPath(root, key));
  if (k == kNone) return nullptr;
  for (const Item& item : keys_[k].items)
    if (item.kind == Item::kValue && SameTextAscii(item.name, name)) return ValueOf(item);
  return nullptr;
}

bool RegistryTree::HasKey(RegRoot root, std::string_view key) const {
  return FindKey(FullPath(root, key)) != kNone;
}

void RegistryTree::AddKey(RegRoot root, std::string_view key) {
  if (!TrimSeparators(key).empty()) MakeKey(FullPath(root, key), true);
}

bool RegistryTree::Set(RegRoot root, std::string_view key, std::string_view name, RegValue value) {
  // A root alone is no key of the tree (the file format has no section for it).
  if (TrimSeparators(key).empty()) return false;
  std::vector<Item>& items = keys_[MakeKey(FullPath(root, key), true)].items;
  for (Item& item : items) {
    if (item.kind == Item::kValue && SameTextAscii(item.name, name)) {
      item.value = std::make_unique<RegValue>(std::move(value));
      item.raw = {};  // written anew
      return true;
    }
  }
  // A new value goes after the key's last value, before the blank line and
  // whatever else follows it in the section.
  auto at = items.begin();
  for (auto it = items.begin(); it != items.end(); ++it)
    if (it->kind == Item::kValue) at = it + 1;
  Item item;
  item.kind = Item::kValue;
  item.name.assign(name);
  item.value = std::make_unique<RegValue>(std::move(value));
  items.insert(at, std::move(item));
  return true;
}

void RegistryTree::RemoveValue(RegRoot root, std::string_view key, std::string_view name) {
  const size_t k = FindKey(FullPath(root, key));
  if (k == kNone) return;
  std::erase_if(keys_[k].items, [&](const Item& item) {
    return item.kind == Item::kValue && SameTextAscii(item.name, name);
  });
}

void RegistryTree::RemoveKey(RegRoot root, std::string_view key) {
  if (!TrimSeparators(key).empty()) RemoveKeyPath(FullPath(root, key));
}

namespace {

// The lines of the text, without their line ends (a CR before LF is part of
// the line end). A text that ends with a line end has no empty last line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

bool IsKnownRoot(std::string_view name) {
  return std::any_of(std::begin(kRoots), std::end(kRoots),
                     [&](const RootInfo& r) { return SameTextAscii(r.name, name); });
}

}  // namespace

// Later lines for a value replace earlier ones in the earlier one's place,
// "name"=- lines remove it; both are settled once the whole file is read, by
// name, so that a key with many values costs no more than its lines.
void RegistryTree::SettleValues(std::vector<Item>& items) {
  constexpr size_t kScanLimit = 16;  // below this many values a plain scan is cheaper
  size_t count = 0;
  for (const Item& item : items)
    if (item.kind == Item::kValue || item.kind == Item::kRemoval) ++count;
  if (count == 0) return;
  std::unordered_map<std::string, size_t> by_name;
  std::vector<size_t> live;  // values seen so far, for the plain scan
  auto find = [&](const std::string& name) -> size_t {
    if (count > kScanLimit) {
      const auto it = by_name.find(AsciiLower(name));
      return it == by_name.end() ? kNone : it->second;
    }
    for (size_t i : live)
      if (items[i].kind == Item::kValue && SameTextAscii(items[i].name, name)) return i;
    return kNone;
  };
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (item.kind != Item::kValue && item.kind != Item::kRemoval) continue;
    const size_t earlier = find(item.name);
    if (item.kind == Item::kRemoval) {
      item.kind = Item::kGone;
      if (earlier != kNone) {
        items[earlier].kind = Item::kGone;
        if (count > kScanLimit) by_name.erase(AsciiLower(item.name));
      }
    } else if (earlier != kNone) {
      items[earlier].raw = item.raw;
      items[earlier].data = item.data;
      item.kind = Item::kGone;
    } else if (count > kScanLimit) {
      by_name.emplace(AsciiLower(item.name), i);
    } else {
      live.push_back(i);
    }
  }
  std::erase_if(items, [](const Item& item) { return item.kind == Item::kGone; });
}

std::optional<RegistryTree> RegistryTree::Parse(std::string_view bytes, RegFileStyle* style) {
  std::string text;
  const bool utf16 = bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
                     static_cast<uint8_t>(bytes[1]) == 0xFE;
  if (utf16)
    AppendUtf8FromUtf16Le(bytes.substr(2), text);
  else
    text.assign(bytes);
  return ParseText(std::move(text), utf16, style);
}

std::optional<RegistryTree> RegistryTree::ParseText(std::string utf8, bool from_utf16,
                                                    RegFileStyle* style) {
  RegFileStyle found;
  found.utf16 = from_utf16;
  RegistryTree tree;
  std::string& text = tree.text_;
  text = std::move(utf8);
  if (!from_utf16 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  found.crlf = text.find("\r\n") != std::string::npos || text.find('\n') == std::string::npos;
  const std::vector<std::string_view> lines = SplitLines(text);
  size_t sections = 0;
  for (std::string_view line : lines)
    if (!line.empty() && line.front() == '[') ++sections;
  tree.keys_.reserve(sections + 1);
  tree.index_.reserve(sections + 1);
  // The part of the text from the first line's start to the last line's end.
  auto span = [&](size_t first, size_t last) {
    return Span{static_cast<size_t>(lines[first].data() - text.data()),
                static_cast<size_t>(lines[last].data() + lines[last].size() - text.data())};
  };

  size_t i = 0;
  // Blank and comment lines, then the header.
  for (;; ++i) {
    if (i == lines.size()) return std::nullopt;
    tree.head_ = span(0, i);
    const std::string_view line = TrimView(lines[i]);
    if (line.empty() || line.front() == ';') continue;
    if (line == kHeader4) found.regedit4 = true;
    if (line == kHeader5 || line == kHeader4) break;
    return std::nullopt;
  }
  tree.head_regedit4_ = found.regedit4;

  size_t current = kNone;  // the section that takes the lines that follow
  auto keep = [&](size_t first, size_t last) {
    if (current == kNone) {
      tree.keys_.emplace_back();
      current = tree.keys_.size() - 1;
    }
    Item item;
    item.raw = span(first, last);
    tree.keys_[current].items.push_back(std::move(item));
  };
  for (++i; i < lines.size(); ++i) {
    const std::string_view line = TrimView(lines[i]);
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.rfind(']');
      const bool remove = line.size() > 1 && line[1] == '-';
      const size_t from = remove ? 2 : 1;
      const std::string_view path = close == std::string_view::npos || close < from
                                        ? std::string_view()
                                        : TrimSeparators(line.substr(from, close - from));
      const size_t slash = path.find('\\');
      if (slash == std::string_view::npos || !IsKnownRoot(path.substr(0, slash))) {
        // No key of a root this registry holds: the section stays as it is.
        Key kept;
        kept.has_header = true;
        kept.header = span(i, i);
        tree.keys_.push_back(std::move(kept));
        current = tree.keys_.size() - 1;
      } else if (remove) {
        tree.RemoveKeyPath(path);
        current = kNone;
      } else {
        current = tree.MakeKey(path, true);
        Key& key = tree.keys_[current];
        if (!key.has_header) {
          key.has_header = true;
          key.header = span(i, i);
        }
      }
      continue;
    }
    if (current == kNone || tree.keys_[current].path.empty() || line.empty() ||
        line.front() == ';') {
      keep(i, i);
      continue;
    }
    // Name: "@" or a quoted text; then "=" and the data.
    std::string name;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (line.front() != '"' || !ReadQuoted(line, pos, name)) {
      keep(i, i);
      continue;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') {
      keep(i, i);
      continue;
    }
    std::string_view data = line.substr(pos + 1);
    std::string joined;  // hex data from several lines
    size_t last = i;     // the value's last line
    const std::string_view start = TrimView(data);
    if (SameTextAscii(start.substr(0, std::min<size_t>(3, start.size())), "hex")) {
      // Hex data goes on over lines that end in "\".
      if (!data.empty() && data.back() == '\\' && last + 1 < lines.size()) {
        joined.assign(data);
        while (!joined.empty() && joined.back() == '\\' && last + 1 < lines.size()) {
          joined.pop_back();
          joined += TrimView(lines[++last]);
        }
        data = joined;
      }
    } else if (!start.empty() && start.front() == '"') {
      if (QuoteClose(start.substr(1)) == std::string_view::npos) {
        // A text that goes on over lines (a line break in it written as is)
        // is not read, but kept whole: up to the line where its quote closes
        // with nothing after it. Without such a line only this one is kept.
        size_t j = i + 1;
        while (j < lines.size() && QuoteClose(lines[j]) == std::string_view::npos) ++j;
        const bool closes =
            j < lines.size() && TrimView(lines[j].substr(QuoteClose(lines[j]))).empty();
        keep(i, closes ? j : i);
        if (closes) i = j;
        continue;
      }
    }
    // Values are only checked here; each is read when first asked for.
    const bool removal = TrimView(data) == "-";
    if (!removal && !ParseData(data, found.regedit4, nullptr)) {
      keep(i, last);
      i = last;
      continue;
    }
    Item item;
    item.kind = removal ? Item::kRemoval : Item::kValue;
    item.name = std::move(name);
    item.raw = span(i, last);
    item.data = static_cast<size_t>(line.data() + pos + 1 - text.data());
    tree.keys_[current].items.push_back(std::move(item));
    i = last;
  }
  for (Key& key : tree.keys_)
    if (!key.path.empty() && !key.removed) SettleValues(key.items);
  if (style) *style = found;
  return tree;
}

namespace {

// Lines as read, each ended with eol.
void AppendRaw(std::string& out, std::string_view raw, const std::string& eol) {
  size_t start = 0;
  for (size_t nl = raw.find('\n'); nl != std::string_view::npos; nl = raw.find('\n', start)) {
    std::string_view line = raw.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.append(line).append(eol);
    start = nl + 1;
  }
  out.append(raw.substr(start)).append(eol);
}

void AppendValue(std::string& out, const std::string& name, const RegValue& v, bool regedit4,
                 const std::string& eol) {
  const std::string lhs = (name.empty() ? std::string("@") : Quote(name)) + "=";
  const bool plain_text =
      v.kind == kRegSz && std::none_of(v.text.begin(), v.text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  if (plain_text) {
    out += lhs + Quote(v.text) + eol;
  } else if (v.kind == kRegDword && v.data.size() == 4) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%02x%02x%02x%02x", v.data[3], v.data[2], v.data[1],
                  v.data[0]);
    out += lhs + buf + eol;
  } else {
    char kind[16];
    if (v.kind == kRegBinary)
      std::snprintf(kind, sizeof kind, "hex:");
    else
      std::snprintf(kind, sizeof kind, "hex(%x):", static_cast<unsigned>(v.kind));
    AppendHex(out, lhs + kind, v.IsText() ? EncodeHexText(v.text, regedit4) : v.data, eol);
  }
}

}  // namespace

std::string RegistryTree::Serialize(const RegFileStyle& style) const {
  const std::string eol = style.crlf ? "\r\n" : "\n";
  // Lines as read hold texts in the form of the header they were read under.
  const bool as_read = !head_.empty() && head_regedit4_ == style.regedit4;
  auto raw = [&](Span s) { return std::string_view(text_).substr(s.begin, s.end - s.begin); };
  std::string out;
  out.reserve(text_.size() + text_.size() / 8);
  if (as_read) {
    AppendRaw(out, raw(head_), eol);
  } else {
    out.append(style.regedit4 ? kHeader4 : kHeader5).append(eol).append(eol);
  }
  for (const Key& key : keys_) {
    if (key.removed) continue;
    const bool has_values = std::any_of(key.items.begin(), key.items.end(),
                                        [](const Item& item) { return item.kind == Item::kValue; });
    const bool has_subkeys = std::any_of(key.children.begin(), key.children.end(),
                                         [&](size_t child) { return !keys_[child].removed; });
    if (key.implied && !has_values && has_subkeys) continue;
    const bool made_here = !key.has_header && !key.path.empty();
    if (key.has_header) {
      AppendRaw(out, raw(key.header), eol);
    } else if (made_here) {
      // A new section begins after a blank line.
      if (out.size() < 2 * eol.size() ||
          out.compare(out.size() - 2 * eol.size(), std::string::npos, eol + eol) != 0)
        out.append(eol);
      out.append("[").append(key.path).append("]").append(eol);
    }
    for (const Item& item : key.items) {
      const RegValue* value = item.kind == Item::kValue ? ValueOf(item) : nullptr;
      if (value && (item.raw.empty() || !as_read))
        AppendValue(out, item.name, *value, style.regedit4, eol);
      else
        AppendRaw(out, raw(item.raw), eol);
    }
    if (made_here) out.append(eol);
  }
  if (!style.utf16) return out;
  std::string wide = "\xFF\xFE";
  AppendUtf16LeFromUtf8(out, wide);
  return wide;
}

}  // namespace cb::platform
