// Port: the system registry. Keys are named by a root and a path of names
// separated by "\" (a leading or trailing "\" is ignored); key and value names
// match without regard to ASCII letter case. Value name "" is the key's
// default value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cb::platform {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// The registry's value kinds, numbered as the registry numbers them.
enum RegKind : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};

struct RegValue {
  uint32_t kind = kRegSz;
  // kRegSz and kRegExpandSz: the text as stored (UTF-8, not expanded; it may
  // hold NUL characters, the terminating one excluded).
  std::string text;
  // Every other kind: the bytes as stored.
  std::vector<uint8_t> data;

  static RegValue String(std::string text) { return {kRegSz, std::move(text), {}}; }
  static RegValue ExpandString(std::string text) { return {kRegExpandSz, std::move(text), {}}; }
  static RegValue Dword(uint32_t value);
  bool IsText() const { return kind == kRegSz || kind == kRegExpandSz; }
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // The value, or nothing when the key or the value does not exist (or the
  // registry cannot be read). Any thread; never throws.
  virtual std::optional<RegValue> ReadValue(RegRoot root, const std::string& key,
                                            const std::string& name) = 0;

  // True when the key exists. Any thread; never throws.
  virtual bool KeyExists(RegRoot root, const std::string& key) = 0;

  // Creates the key and its missing parents; true when it exists afterwards,
  // false when the registry refuses the write. Any thread; never throws.
  virtual bool CreateKey(RegRoot root, const std::string& key) = 0;

  // Sets the value, creating the key as needed; false when the registry
  // refuses the write, also for a key path that names only the root. Any
  // thread; never throws.
  virtual bool WriteValue(RegRoot root, const std::string& key, const std::string& name,
                          const RegValue& value) = 0;

  // Removes the value; true when it is gone afterwards (also when it was not
  // there). Any thread; never throws.
  virtual bool DeleteValue(RegRoot root, const std::string& key, const std::string& name) = 0;

  // Removes the key with all its values and subkeys; true when it is gone
  // afterwards (also when it was not there). Any thread; never throws.
  virtual bool DeleteKey(RegRoot root, const std::string& key) = 0;
};

}  // namespace cb::platform
