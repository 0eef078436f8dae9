#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scalelink {

// Writes value in decimal through a mask of zeros ("0", "00", "000000"...): at least as many
// digits as the mask has zeros, zero-filled on the left; a longer number is written whole,
// never cut; a negative number gets a minus sign before its digits (-5 through "00" is "-05").
std::string DecimalMask(std::int32_t value, std::string_view mask);

}  // namespace scalelink
