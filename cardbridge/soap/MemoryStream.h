// A growable byte stream in memory with a position, the form in which the SOAP
// client hands a request and a response to its hooks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cb::soap {

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  size_t Size() const { return bytes_.size(); }
  size_t Position() const { return position_; }
  // Any position is allowed; past the end, reads give nothing and a write
  // first fills the gap with zero bytes.
  void SetPosition(size_t position) { position_ = position; }
  // Cuts or extends (with zero bytes) the content; the position stays unless
  // it would lie past the new end.
  void SetSize(size_t size);
  void Clear() { bytes_.clear(), position_ = 0; }

  // Copies up to count bytes from the position on and advances it; answers the
  // number copied.
  size_t Read(char* out, size_t count);
  // Writes at the position, overwriting and growing as needed, and advances it.
  void Write(std::string_view data);

  // The whole content, from position 0 to the size, whatever the position.
  std::string_view Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

}  // namespace cb::soap
