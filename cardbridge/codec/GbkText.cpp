#include "cardbridge/codec/GbkText.h"

#include "cardbridge/common/Utf.h"
#include "platform/CodePage.h"

namespace cb {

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
