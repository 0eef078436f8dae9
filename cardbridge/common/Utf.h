// UTF-8 inside, UTF-16 (the platform's wide text, BSTR) at the edges that need it.
#pragma once

#include <string>
#include <string_view>

namespace cb {

// Invalid input becomes U+FFFD; never throws.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Bytes of the UTF-8 character that starts at s[i]: 1 to 4, or 1 for a byte that
// starts no complete, well-formed sequence. `i` must be below s.size().
size_t Utf8CharLength(std::string_view s, size_t i);

// ASCII-only case folding: A-Z become a-z, every other byte stays.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);

// Removes leading and trailing blanks and control characters (bytes <= 0x20).
std::string Trim(std::string_view text);
// The same, as a view into the text.
std::string_view TrimView(std::string_view text);

}  // namespace cb
