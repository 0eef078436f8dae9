// Files of many megabytes pass here: both directions write through a small
// buffer instead of growing the text one byte at a time.
#include "platform/Utf16Le.h"

#include <cstdint>

#include "cardbridge/common/Utf.h"

namespace cb::platform {

// Decodes pairs of bytes, low byte first, into UTF-8 appended to out; a trailing odd byte is never
// read, since the loop needs two bytes per unit.
void AppendUtf8FromUtf16Le(std::string_view bytes, std::string& out) {
  // Reserves about five eighths of the input size, e.g. 625 more bytes for 1000 input bytes.
  out.reserve(out.size() + bytes.size() / 2 + bytes.size() / 8);
  char buf[4096];
  size_t used = 0;
  auto unit = [&](size_t i) {
    return static_cast<char32_t>(static_cast<uint8_t>(bytes[i]) |
                                 (static_cast<uint8_t>(bytes[i + 1]) << 8));
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // One code point writes at most four bytes, so the buffer is flushed once fewer than four
    // places are left.
    if (used > sizeof buf - 4) {
      out.append(buf, used);
      used = 0;
    }
    char32_t cp = unit(i);
    if (cp < 0x80) {
      buf[used++] = static_cast<char>(cp);
      continue;
    }
    // A high surrogate directly followed by a low one joins into one code point, e.g. D83D DE00
    // gives 0x10000 + 0xF400 + 0x200 = 0x1F600; any other surrogate goes on as a three-byte
    // sequence.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    }
    if (cp < 0x800) {
      buf[used++] = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      buf[used++] = static_cast<char>(0xE0 | (cp >> 12));
      buf[used++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      buf[used++] = static_cast<char>(0xF0 | (cp >> 18));
      buf[used++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buf[used++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    buf[used++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.append(buf, used);
}

// Each UTF-8 byte gives at most two output bytes, so reserving twice the text length covers the
// whole output.
void AppendUtf16LeFromUtf8(std::string_view text, std::string& out) {
  out.reserve(out.size() + 2 * text.size());
  char buf[4096];
  size_t used = 0;
  auto put = [&](char32_t unit) {
    buf[used++] = static_cast<char>(unit & 0xFF);
    buf[used++] = static_cast<char>(unit >> 8);
  };
  for (size_t i = 0; i < text.size();) {
    if (used > sizeof buf - 4) {
      out.append(buf, used);
      used = 0;
    }
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      put(lead);
      ++i;
      continue;
    }
    const size_t len = Utf8CharLength(text, i);
    // A length of 1 for a byte at or above 0x80 is written as U+FFFD.
    char32_t cp = len == 1 ? 0xFFFD : lead & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    if (cp > 0x10FFFF) cp = 0xFFFD;
    // Code points above 0xFFFF become a surrogate pair, e.g. 0x1F600 gives D83D then DE00.
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
    i += len;
  }
  out.append(buf, used);
}

}  // namespace cb::platform
