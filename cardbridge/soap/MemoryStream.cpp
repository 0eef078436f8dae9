/*
 * Keeps the bytes in a string with a separate position. Read copies from the position and never
 * grows the content. Write grows it with zero bytes, so a position past the end is filled before
 * the data lands.
 */
#include "cardbridge/soap/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace cb::soap {

void TMemoryStream::SetSize(size_t size) {
  bytes_.resize(size, '\0');
  position_ = std::min(position_, size);
}

size_t TMemoryStream::Read(char* out, size_t count) {
  if (position_ >= bytes_.size()) return 0;
  size_t n = std::min(count, bytes_.size() - position_);
  std::memcpy(out, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void TMemoryStream::Write(std::string_view data) {
  // Growing to position plus length also covers a position past the current end; the gap between
  // them stays zero bytes.
  if (position_ + data.size() > bytes_.size()) bytes_.resize(position_ + data.size(), '\0');
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
  position_ += data.size();
}

}  // namespace cb::soap
