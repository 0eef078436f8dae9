// Text for XML documents that we write: every character checked against what
// XML 1.0 can carry, then escaped. Shared by every writer of XML (request
// envelopes, data packets, diffgrams, the head-office simulator).
#pragma once

#include <string>
#include <string_view>

#include "cardbridge/common/Error.h"

namespace cb {

// Decodes one UTF-8 character at s[i] and advances past it; false (i unchanged)
// for a malformed, truncated, overlong or surrogate sequence.
bool NextUtf8CodePoint(std::string_view s, size_t& i, char32_t& out);

// True for a character of XML 1.0's Char production: tab, LF, CR, U+0020 to
// U+D7FF, U+E000 to U+FFFD, U+10000 to U+10FFFF.
bool IsXmlChar(char32_t c);

// A text holding what XML 1.0 cannot carry: a control character other than tab,
// LF and CR (U+0000 included), U+FFFE, U+FFFF, or bytes that are not UTF-8.
class EXmlText : public Exception {
 public:
  using Exception::Exception;
};

// True when XML 1.0 can carry every character of the text.
bool IsXmlText(std::string_view text);

// Throws EXmlText "<what> holds the control character U+0001, which XML cannot
// carry" (or "the character U+FFFE", or "bytes that are not UTF-8") for the
// first such place of the text; returns normally otherwise.
void CheckXmlText(std::string_view text, std::string_view what = "A text");

// The text checked (CheckXmlText) and escaped for element content and attribute
// values: & < > " and CR (as a character reference, so that a reader does not
// fold CR LF into LF). `attribute` also writes tabs and line feeds as
// references, so that they survive the normalisation of attribute values.
std::string XmlEscape(std::string_view text, bool attribute = false,
                      std::string_view what = "A text");

}  // namespace cb
