#include "scalelink/DecimalMask.h"

#include <cstdlib>

namespace scalelink {

std::string DecimalMask(std::int32_t value, std::string_view mask) {
  // Widened first, so that the magnitude of the smallest 32-bit value is representable.
  const std::int64_t wide = value;
  std::string digits = std::to_string(std::llabs(wide));
  if (digits.size() < mask.size()) digits.insert(0, mask.size() - digits.size(), '0');
  return wide < 0 ? "-" + digits : digits;
}

}  // namespace scalelink
