// The text of an INI file, read and changed with the profile service's rules
// (see Profile.h). Shared by the profile file adapter and the tests' fake; no
// system calls. Texts here are as stored in the file's lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cb::platform {

// The key's text in the section, or nothing when the section or the key is
// missing.
std::optional<std::string> IniLookup(std::string_view text, std::string_view section,
                                     std::string_view key);

// The text with the key set to the value; lines are ended with CR LF where
// new ones are added.
std::string IniAssign(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

// The same on a whole INI file's bytes, with names and texts in UTF-8: a file
// that begins with the UTF-16LE byte-order mark (Notepad's "Unicode") is read
// and written in UTF-16LE, any other in the system's 8-bit code page (GBK).
// Lines that are not changed keep their bytes.
std::optional<std::string> IniFileLookup(std::string_view bytes, std::string_view section,
                                         std::string_view key);
std::string IniFileAssign(std::string_view bytes, std::string_view section, std::string_view key,
                          std::string_view value);

}  // namespace cb::platform
