/*
 * Checks that a text is UTF-8 made only of XML 1.0 characters, and escapes it for writing.
 * FindNonXmlChar walks the text, decoding only non-ASCII and control bytes, and reports the first
 * offending place. IsXmlText and CheckXmlText answer from it. XmlEscape checks first, so it throws
 * before producing any output.
 */
#include "cardbridge/common/XmlText.h"

#include <cstdio>

namespace cb {

bool NextUtf8CodePoint(std::string_view s, size_t& i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t cp;
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07;
  } else {
    return false;
  }
  // A sequence cut off by the end of the text fails without reading past it.
  if (i + len > s.size()) return false;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest value each length may encode, indexed by length; anything smaller is an overlong
  // form, such as C0 80 for U+0000.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  out = cp;
  i += len;
  return true;
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

namespace {

// Where the text first holds what XML cannot carry (npos when nowhere); `c`
// gets that character, `decoded` false for bytes that are not UTF-8.
size_t FindNonXmlChar(std::string_view text, char32_t& c, bool& decoded) {
  for (size_t i = 0; i < text.size();) {
    // Plain ASCII text, the usual case, needs no decoding.
    const auto b = static_cast<unsigned char>(text[i]);
    // Bytes below 0x20 take the slow path so that tab, LF and CR pass IsXmlChar while other
    // controls are caught.
    if (b >= 0x20 && b < 0x80) {
      ++i;
      continue;
    }
    const size_t at = i;
    decoded = NextUtf8CodePoint(text, i, c);
    if (!decoded || !IsXmlChar(c)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

bool IsXmlText(std::string_view text) {
  char32_t c;
  bool decoded;
  return FindNonXmlChar(text, c, decoded) == std::string_view::npos;
}

void CheckXmlText(std::string_view text, std::string_view what) {
  char32_t c = 0;
  bool decoded = false;
  if (FindNonXmlChar(text, c, decoded) == std::string_view::npos) return;
  char character[32];
  if (!decoded)
    std::snprintf(character, sizeof character, "bytes that are not UTF-8");
  else
    std::snprintf(character, sizeof character, "the %scharacter U+%04X", c < 0x20 ? "control " : "",
                  static_cast<unsigned>(c));
  throw EXmlText(Format("%.*s holds %s, which XML cannot carry", static_cast<int>(what.size()),
                        what.data(), character));
}

std::string XmlEscape(std::string_view text, bool attribute, std::string_view what) {
  CheckXmlText(text, what);
  std::string out;
  out.reserve(text.size());
  // Escaping works byte by byte; every byte of a multibyte UTF-8 character is 0x80 or above and
  // passes through unchanged.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // The apostrophe is not escaped, so attribute values written with this need double quotes.
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      case '\n':
        out += attribute ? "&#xA;" : "\n";
        break;
      case '\t':
        out += attribute ? "&#x9;" : "\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace cb
