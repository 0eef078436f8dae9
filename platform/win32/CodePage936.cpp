// CodePage port over Windows' code page 936. Text is cut into the units both
// adapters share (CodePageUnits.h) and each unit converted strictly, so a
// unit that GBK lacks, a user-defined (private-use) character and faulty
// input become one "?" each, as with the iconv adapter. Best-fit
// substitutions are off: a character without its own GBK form is "?".
#include <windows.h>

#include <cstdint>

#include "platform/CodePage.h"
#include "platform/CodePageUnits.h"

namespace cb::platform {
namespace {

constexpr UINT kGbk = 936;

// The code point of a well-formed UTF-8 unit, or -1 (overlong, surrogate,
// beyond U+10FFFF, cut short).
int32_t DecodeUtf8(const unsigned char* p, size_t len) {
  if (len == 1) return p[0] < 0x80 ? p[0] : -1;
  uint32_t cp;
  uint32_t min;
  if (len == 2 && (p[0] >> 5) == 0x6) {
    cp = p[0] & 0x1F;
    min = 0x80;
  } else if (len == 3 && (p[0] >> 4) == 0xE) {
    cp = p[0] & 0x0F;
    min = 0x800;
  } else if (len == 4 && (p[0] >> 3) == 0x1E) {
    cp = p[0] & 0x07;
    min = 0x10000;
  } else {
    return -1;
  }
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return static_cast<int32_t>(cp);
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t left = utf8.size();
  while (left > 0) {
    if (p[0] < 0x80) {
      out += static_cast<char>(p[0]);
      ++p;
      --left;
      continue;
    }
    const size_t len = Utf8UnitLength(p, left);
    const int32_t cp = DecodeUtf8(p, len);
    p += len;
    left -= len;
    // GBK has no character beyond the BMP.
    if (cp < 0 || cp > 0xFFFF || IsPrivateUse(static_cast<uint32_t>(cp))) {
      out += '?';
      continue;
    }
    const wchar_t w = static_cast<wchar_t>(cp);
    char bytes[4];
    BOOL defaulted = FALSE;
    const int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, &w, 1, bytes, sizeof bytes,
                                      nullptr, &defaulted);
    if (n <= 0 || defaulted)
      out += '?';
    else
      out.append(bytes, static_cast<size_t>(n));
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
  size_t left = gbk.size();
  while (left > 0) {
    if (p[0] < 0x80) {
      out += static_cast<char>(p[0]);
      ++p;
      --left;
      continue;
    }
    const size_t len = GbkUnitLength(p, left);
    wchar_t w[2];
    const int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p),
                                      static_cast<int>(len), w, 2);
    p += len;
    left -= len;
    if (n != 1 || (w[0] >= 0xD800 && w[0] <= 0xDFFF) || IsPrivateUse(w[0]))
      out += '?';
    else
      AppendUtf8(out, w[0]);
  }
  return out;
}

}  // namespace cb::platform
