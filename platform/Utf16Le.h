// UTF-16LE text of files that Windows tools save as "Unicode", to and from the
// UTF-8 used inside, without loss: a unit of a broken surrogate pair travels
// as the three bytes UTF-8 would give it alone, and comes back as that unit.
// No byte-order mark is read or written here. No system calls; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace cb::platform {

// Appends the UTF-16LE units of bytes as UTF-8 (a last odd byte is no unit and
// is left out).
void AppendUtf8FromUtf16Le(std::string_view bytes, std::string& out);

// Appends the UTF-8 text as UTF-16LE units; a byte that starts no character
// becomes U+FFFD.
void AppendUtf16LeFromUtf8(std::string_view text, std::string& out);

}  // namespace cb::platform
