// The registry's keys and values held in memory, and their text form: the
// registry export format ("Windows Registry Editor Version 5.00" or
// "REGEDIT4"). Shared by the registry file adapter and the tests' fake; no
// system calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

namespace cb::platform {

// How a registry file was written, so that a rewrite keeps its form.
struct RegFileStyle {
  bool utf16 = false;     // UTF-16LE with a byte-order mark (else UTF-8)
  bool crlf = true;       // CR LF line ends (else LF)
  bool regedit4 = false;  // "REGEDIT4": 8-bit texts in hex values (else version 5, UTF-16LE)
};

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
  // name; lines that cannot be read are skipped. Nothing when the header line
  // is missing (not a registry file).
  static std::optional<RegistryTree> Parse(std::string_view bytes, RegFileStyle* style);
  // The file's bytes in the given style.
  std::string Serialize(const RegFileStyle& style) const;

 private:
  struct Key {
    std::string path;  // full path with the root's name, as first spelled
    std::vector<std::pair<std::string, RegValue>> values;
  };
  Key* FindKey(std::string_view full_path);
  const Key* FindKey(std::string_view full_path) const;
  Key& MakeKey(std::string_view full_path);
  void RemoveKeyPath(std::string_view full_path);
  static std::string FullPath(RegRoot root, std::string_view key);

  std::vector<Key> keys_;  // in the order they were made
};

}  // namespace cb::platform
