// The units in which both code-page adapters cut a text that they cannot
// convert whole, so that a faulty or unconvertible input gives the same "?"s
// on every platform. No system calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cb::platform {

// Bytes of the UTF-8 character that starts at p (1 to 4): the length its lead
// byte announces, cut short at the first byte that is no continuation byte or
// at the end of the input. A stray continuation byte is a unit of its own.
inline size_t Utf8UnitLength(const unsigned char* p, size_t left) {
  size_t len = 1;
  if ((p[0] >> 5) == 0x6)
    len = 2;
  else if ((p[0] >> 4) == 0xE)
    len = 3;
  else if ((p[0] >> 3) == 0x1E)
    len = 4;
  for (size_t k = 1; k < len; ++k)
    if (k >= left || (p[k] & 0xC0) != 0x80) return k;
  return len;
}

// Bytes of the GBK unit that starts at p: 2 for a lead byte (0x81-0xFE)
// followed by a trail byte (0x40-0xFE, not 0x7F), else 1.
inline size_t GbkUnitLength(const unsigned char* p, size_t left) {
  if (p[0] >= 0x81 && p[0] <= 0xFE && left >= 2 && p[1] >= 0x40 && p[1] != 0x7F && p[1] != 0xFF)
    return 2;
  return 1;
}

// Windows' code page 936 maps GBK's user-defined areas to private-use
// characters (U+E000-U+F8FF), which mean something else on every machine;
// iconv's GBK knows neither. Both adapters refuse them in both directions.
inline bool IsPrivateUse(uint32_t code_point) {
  return code_point >= 0xE000 && code_point <= 0xF8FF;
}

}  // namespace cb::platform
