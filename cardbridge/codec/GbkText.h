// Text limits measured in the system code page. Text is UTF-8 inside, but column
// sizes count bytes of its GBK form, as the terminals and the database see it.
#pragma once

#include <cstddef>
#include <string_view>

namespace cb {

// The longest leading part of `utf8` whose GBK form takes at most `max_bytes`
// bytes, ending at a whole character: a character is never split, so a value cut
// to fit stays valid text in both encodings. A character that GBK lacks counts
// as one byte (it would be written as "?").
std::string_view FitGbkBytes(std::string_view utf8, size_t max_bytes);

}  // namespace cb
