/*
 * Builds cardbridge's error texts; Format measures a printf pattern's output first, then writes it
 * into a string of exactly that size.
 */
#include "cardbridge/common/Error.h"

#include <cstdarg>
#include <cstdio>

namespace cb {

EListError::EListError(int index) : Exception(Format("List index out of bounds (%d)", index)) {}

std::string Format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  va_list copy;
  // The measuring pass consumes its va_list, so the writing pass needs this copy.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, pattern, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, pattern, args);
  }
  va_end(args);
  return out;
}

}  // namespace cb
