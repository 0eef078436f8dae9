#include "cardbridge/codec/GbkText.h"

#include "platform/CodePage.h"

namespace cb {
namespace {

// Bytes of the UTF-8 character starting at p (1 for a stray byte).
size_t Utf8CharLength(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = 1;
  if ((c >> 5) == 0x6)
    len = 2;
  else if ((c >> 4) == 0xE)
    len = 3;
  else if ((c >> 3) == 0x1E)
    len = 4;
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

}  // namespace

std::string_view FitGbkBytes(std::string_view utf8, size_t max_bytes) {
  // No character takes more bytes in GBK than in UTF-8, so short text fits as is;
  // this keeps the code page converter off the common path.
  if (utf8.size() <= max_bytes) return utf8;
  if (platform::Utf8ToGbk(utf8).size() <= max_bytes) return utf8;
  size_t used = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t len = Utf8CharLength(utf8, i);
    const size_t cost = len == 1 ? 1 : platform::Utf8ToGbk(utf8.substr(i, len)).size();
    if (used + cost > max_bytes) break;
    used += cost;
    i += len;
  }
  return utf8.substr(0, i);
}

}  // namespace cb
