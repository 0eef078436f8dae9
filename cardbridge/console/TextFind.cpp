/*
 * Finds the next case-sensitive occurrence of a UTF-16 string after the current selection, or
 * collapses the selection on a miss.
 */
#include "cardbridge/console/TextFind.h"

namespace cb::console {

TextSelection FindNextInText(std::u16string_view text, std::u16string_view what,
                             TextSelection current) {
  // With nothing selected the search starts at 0; a selection {5,3} resumes at 8.
  const int start = current.length == 0 ? 0 : current.start + current.length;
  const TextSelection miss{current.start, 0};
  if (what.empty() || start < 0 || static_cast<std::size_t>(start) > text.size()) return miss;
  const std::size_t p = text.find(what, static_cast<std::size_t>(start));
  if (p == std::u16string_view::npos) return miss;
  return {static_cast<int>(p), static_cast<int>(what.size())};
}

}  // namespace cb::console
