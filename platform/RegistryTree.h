// The registry's keys and values held in memory, and their text form: the
// registry export format ("Windows Registry Editor Version 5.00" or
// "REGEDIT4"). Shared by the registry file adapter and the tests' fake; no
// system calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Registry.h"

namespace cb::platform {

// How a registry file was written, so that a rewrite keeps its form.
struct RegFileStyle {
  bool utf16 = false;     // UTF-16LE with a byte-order mark (else UTF-8)
  bool crlf = true;       // CR LF line ends (else LF)
  bool regedit4 = false;  // "REGEDIT4": 8-bit texts in hex values (else version 5, UTF-16LE)
};

// Not safe for calls at the same time on one tree, const ones included (values
// are read from the text when first asked for).
class RegistryTree {
 public:
  // "HKEY_LOCAL_MACHINE" and so on.
  static const char* RootName(RegRoot root);

  const RegValue* Find(RegRoot root, std::string_view key, std::string_view name) const;
  bool HasKey(RegRoot root, std::string_view key) const;
  void AddKey(RegRoot root, std::string_view key);
  // Sets the value, making the key and its parents as needed. False, with
  // nothing changed, for a key path that names only the root: values live in
  // keys below a root.
  bool Set(RegRoot root, std::string_view key, std::string_view name, RegValue value);
  void RemoveValue(RegRoot root, std::string_view key, std::string_view name);
  void RemoveKey(RegRoot root, std::string_view key);

  // Reads a registry file's bytes: a UTF-16LE byte-order mark selects UTF-16LE,
  // else UTF-8; CR LF or LF. "[-key]" and "name"=- lines remove what they
  // name. Lines that are not understood (comments, keys under other roots, a
  // quoted text that goes on over lines) are kept and written back where they
  // stood. Nothing when the header line is missing (not a registry file).
  // Linear in the size of the file.
  static std::optional<RegistryTree> Parse(std::string_view bytes, RegFileStyle* style);
  // The same for a file's text already in UTF-8 (from_utf16: it was read as
  // UTF-16LE, which the style records; else a UTF-8 byte-order mark is
  // skipped).
  static std::optional<RegistryTree> ParseText(std::string utf8, bool from_utf16,
                                               RegFileStyle* style);
  // The file's bytes in the given style. Lines read and not changed since are
  // written as they were read. A key made only as the parent of others is
  // written only when it holds values or has no subkey left (reading its
  // subkeys makes it again).
  std::string Serialize(const RegFileStyle& style) const;

 private:
  // A part of text_: lines as read, with their line ends inside.
  struct Span {
    size_t begin = 0;
    size_t end = 0;
    bool empty() const { return begin == end; }
  };
  // One line of a key's section, or the lines that belong together (a hex
  // value with its continuation lines), in file order.
  struct Item {
    enum Kind : uint8_t {
      kKept,     // not understood: written back as read
      kValue,    // a value
      kRemoval,  // "name"=- while the file is read
      kGone,     // dropped while the file is read
    };
    Item() = default;
    Item(Item&&) = default;
    Item& operator=(Item&&) = default;
    Item(const Item& other) { *this = other; }
    Item& operator=(const Item& other);

    Kind kind = kKept;
    std::string name;  // kValue, kRemoval: the value name ("" is the default value)
    Span raw;          // the lines as read; empty for a value set here
    size_t data = 0;   // kValue read from the file: where its data begins in text_
    // kValue: the value; for one read from the file made from its data when
    // first asked for, since most values of a large file are never asked for.
    mutable std::unique_ptr<RegValue> value;
  };
  // A section: a key below a known root, or (path empty) a section kept as
  // read (an unknown root, a line that names no key) or the lines before the
  // first section.
  struct Key {
    std::string path;  // full path with the root's name, as first spelled
    bool has_header = false;
    Span header;  // the "[...]" line as read; without it written from path
    std::vector<Item> items;
    std::vector<size_t> children;  // subkeys, as indexes into keys_
    bool removed = false;
    bool implied = false;  // made only as the parent of another key
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  const RegValue* ValueOf(const Item& item) const;
  size_t FindKey(std::string_view full_path) const;
  size_t MakeKey(std::string_view full_path, bool named);
  void RemoveKeyPath(std::string_view full_path);
  static void SettleValues(std::vector<Item>& items);
  static std::string FullPath(RegRoot root, std::string_view key);

  std::string text_;            // the text read, in UTF-8
  Span head_;                   // lines up to the header line, as read
  bool head_regedit4_ = false;  // the header read was "REGEDIT4"
  std::vector<Key> keys_;       // in file order, then in the order they were made
  // Live keys by a hash of their lower-cased path.
  std::unordered_multimap<uint64_t, size_t> index_;
};

}  // namespace cb::platform
