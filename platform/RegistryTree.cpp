// The registry export format, read and written without system calls.
#include "platform/RegistryTree.h"

#include <algorithm>
#include <cstdio>

#include "cardbridge/common/Utf.h"
#include "platform/CodePage.h"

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

bool IsUnder(std::string_view path, std::string_view parent) {
  return path.size() > parent.size() && path[parent.size()] == '\\' &&
         SameTextAscii(path.substr(0, parent.size()), parent);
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

bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
  // Comma-separated pairs of hex digits; blanks around them are allowed.
  out.clear();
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
    out.push_back(static_cast<uint8_t>(value));
    start = end + 1;
  }
  return true;
}

// Parses the data after "=": nothing for "-" (a removal), else the value.
bool ParseData(std::string_view data, bool regedit4, std::optional<RegValue>& out) {
  data = TrimView(data);
  if (data == "-") {
    out.reset();
    return true;
  }
  if (!data.empty() && data.front() == '"') {
    size_t pos = 0;
    std::string text;
    if (!ReadQuoted(data, pos, text) || !TrimView(data.substr(pos)).empty()) return false;
    out = RegValue::String(std::move(text));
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
    out = RegValue::Dword(v);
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
    std::vector<uint8_t> bytes;
    if (!ParseHexBytes(data.substr(pos + 1), bytes)) return false;
    RegValue value;
    value.kind = kind;
    if (value.IsText())
      value.text = DecodeHexText(bytes, regedit4);
    else
      value.data = std::move(bytes);
    out = std::move(value);
    return true;
  }
  return false;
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

RegistryTree::Key* RegistryTree::FindKey(std::string_view full_path) {
  for (auto& k : keys_)
    if (SameTextAscii(k.path, full_path)) return &k;
  return nullptr;
}

const RegistryTree::Key* RegistryTree::FindKey(std::string_view full_path) const {
  return const_cast<RegistryTree*>(this)->FindKey(full_path);
}

RegistryTree::Key& RegistryTree::MakeKey(std::string_view full_path) {
  // Parents first, so that every key below a root has its ancestors.
  size_t pos = full_path.find('\\');
  while (pos != std::string_view::npos) {
    pos = full_path.find('\\', pos + 1);
    const std::string_view part = full_path.substr(0, pos);
    if (!FindKey(part)) keys_.push_back(Key{std::string(part), {}});
  }
  return *FindKey(full_path);
}

void RegistryTree::RemoveKeyPath(std::string_view full_path) {
  std::erase_if(keys_, [&](const Key& k) {
    return SameTextAscii(k.path, full_path) || IsUnder(k.path, full_path);
  });
}

const RegValue* RegistryTree::Find(RegRoot root, std::string_view key,
                                   std::string_view name) const {
  const Key* k = FindKey(FullPath(root, key));
  if (!k) return nullptr;
  for (const auto& [n, v] : k->values)
    if (SameTextAscii(n, name)) return &v;
  return nullptr;
}

bool RegistryTree::HasKey(RegRoot root, std::string_view key) const {
  return FindKey(FullPath(root, key)) != nullptr;
}

void RegistryTree::AddKey(RegRoot root, std::string_view key) {
  if (!TrimSeparators(key).empty()) MakeKey(FullPath(root, key));
}

bool RegistryTree::Set(RegRoot root, std::string_view key, std::string_view name, RegValue value) {
  // A root alone is no key of the tree (the file format has no section for it).
  if (TrimSeparators(key).empty()) return false;
  Key& k = MakeKey(FullPath(root, key));
  for (auto& [n, v] : k.values) {
    if (SameTextAscii(n, name)) {
      v = std::move(value);
      return true;
    }
  }
  k.values.emplace_back(std::string(name), std::move(value));
  return true;
}

void RegistryTree::RemoveValue(RegRoot root, std::string_view key, std::string_view name) {
  if (Key* k = FindKey(FullPath(root, key)))
    std::erase_if(k->values, [&](const auto& nv) { return SameTextAscii(nv.first, name); });
}

void RegistryTree::RemoveKey(RegRoot root, std::string_view key) {
  if (!TrimSeparators(key).empty()) RemoveKeyPath(FullPath(root, key));
}

std::optional<RegistryTree> RegistryTree::Parse(std::string_view bytes, RegFileStyle* style) {
  RegFileStyle found;
  std::string text;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xFE) {
    found.utf16 = true;
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                           (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    text = Utf16ToUtf8(wide);
  } else {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    text.assign(bytes);
  }
  found.crlf = text.find("\r\n") != std::string::npos || text.find('\n') == std::string::npos;

  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }

  RegistryTree tree;
  bool header = false;
  Key* current = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line(TrimView(lines[i]));
    if (line.empty() || line.front() == ';') continue;
    if (!header) {
      if (line == kHeader5) {
        header = true;
      } else if (line == kHeader4) {
        header = true;
        found.regedit4 = true;
      } else {
        return std::nullopt;
      }
      continue;
    }
    if (line.front() == '[') {
      const size_t close = line.rfind(']');
      current = nullptr;
      if (close == std::string::npos) continue;
      const bool remove = line.size() > 1 && line[1] == '-';
      std::string path(TrimSeparators(line.substr(remove ? 2 : 1, close - (remove ? 2 : 1))));
      const std::string root = path.substr(0, path.find('\\'));
      const bool known = std::any_of(std::begin(kRoots), std::end(kRoots), [&](const RootInfo& r) {
        return SameTextAscii(r.name, root);
      });
      if (!known || path.find('\\') == std::string::npos) continue;
      if (remove)
        tree.RemoveKeyPath(path);
      else
        current = &tree.MakeKey(path);
      continue;
    }
    if (!current) continue;
    // Name: "@" or a quoted text; then "=" and the data.
    std::string name;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (line.front() != '"' || !ReadQuoted(line, pos, name)) {
      continue;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') continue;
    std::string data = line.substr(pos + 1);
    // Hex data goes on over lines that end in "\".
    if (SameTextAscii(std::string(TrimView(data)).substr(0, 3), "hex")) {
      while (!data.empty() && data.back() == '\\' && i + 1 < lines.size()) {
        data.pop_back();
        data += TrimView(lines[++i]);
      }
    }
    std::optional<RegValue> value;
    if (!ParseData(data, found.regedit4, value)) continue;
    Key* key = current;
    if (value) {
      bool replaced = false;
      for (auto& [n, v] : key->values)
        if (SameTextAscii(n, name)) {
          v = std::move(*value);
          replaced = true;
          break;
        }
      if (!replaced) key->values.emplace_back(std::move(name), std::move(*value));
    } else {
      std::erase_if(key->values, [&](const auto& nv) { return SameTextAscii(nv.first, name); });
    }
  }
  if (!header) return std::nullopt;
  if (style) *style = found;
  return tree;
}

std::string RegistryTree::Serialize(const RegFileStyle& style) const {
  const std::string eol = style.crlf ? "\r\n" : "\n";
  std::string out(style.regedit4 ? kHeader4 : kHeader5);
  out += eol + eol;
  for (const Key& k : keys_) {
    out += "[" + k.path + "]" + eol;
    for (const auto& [name, v] : k.values) {
      const std::string lhs = (name.empty() ? std::string("@") : Quote(name)) + "=";
      const bool plain_text =
          v.kind == kRegSz && std::none_of(v.text.begin(), v.text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
          });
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
        AppendHex(out, lhs + kind, v.IsText() ? EncodeHexText(v.text, style.regedit4) : v.data,
                  eol);
      }
    }
    out += eol;
  }
  if (!style.utf16) return out;
  std::string wide = "\xFF\xFE";
  for (char16_t c : Utf8ToUtf16(out)) {
    wide.push_back(static_cast<char>(c & 0xFF));
    wide.push_back(static_cast<char>(c >> 8));
  }
  return wide;
}

}  // namespace cb::platform
