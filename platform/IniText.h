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

}  // namespace cb::platform
